// The download checks, driving the card's "download" as its buttons do and measuring each
// file with readers that did not write it: libpng's decoder for the picture, qpdf for the
// PDF's pages, page size and title (and pdftotext, when installed, for its words), and the
// MP4's own boxes for the video.
#define POINTERHOLDER_TRANSITION 4
#include "selftest/checks_download.hpp"

#include <png.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "asking/card.hpp"
#include "library/export.hpp"

namespace selftest {
namespace {

using framework::Json;
using Clock = std::chrono::steady_clock;

// Reads four bytes, most significant first, as MP4 stores its numbers: 00 00 00 18 gives 24. A
// read that would run past the end gives 0 instead, so callers see a short field as zero.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Joins two 32-bit halves, high half first. The bounds test covers the full eight bytes, so a
// half-present number gives 0 and not a wrong value.
std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 8 > b.size()) return 0;
  return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4);
}

// The pointer points into `boxes`, so that vector must stay alive and unchanged while the result
// is used. With duplicates the earliest box wins.
const Mp4Box* first(const std::vector<Mp4Box>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// Words of page 1 as pdftotext finds them; none when the tool is missing or fails.
std::optional<std::size_t> words_with_pdftotext(const std::filesystem::path& pdf) {
  // The child writes its text into this pipe and the parent counts words from the other end, so no
  // temporary file is needed.
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // Once the pipe is the child's standard output, both original descriptors are surplus and are
    // closed before the tool starts.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // `argv` keeps a bare pointer into this string, so it must live until execvp. The "-" argument
    // sends the text to standard output, and "-f 1 -l 1" limits it to the first page.
    const std::string path = pdf.string();
    const char* argv[] = {"pdftotext", "-q", "-enc", "UTF-8", "-f", "1", "-l", "1", path.c_str(), "-", nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    // Reached when execvp could not start the tool. _exit skips the exit handlers and stdio
    // buffers copied from the parent, and the nonzero code makes the parent return none.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never see the end of the output. Reading
  // also comes before waitpid, because a child blocked on a full pipe would never exit.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  // A word is counted where a non-space byte follows a space or the start, so "a  bc\f" gives 2.
  // UTF-8 bytes above 127 count as parts of words.
  std::size_t words = 0;
  bool in_word = false;
  for (unsigned char ch : out) {
    const bool space = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// `format` goes into the download event and picks the measuring function, `row` names the report
// row, `copy` is the file name kept in the report folder, and `limit_s` is the wait in seconds.
struct Download {
  std::string_view format;
  std::string_view row;
  std::string_view copy;
  int limit_s;
};

// The picture must come before the video, because its measured size is what the video is compared
// with.
constexpr Download kDownloads[] = {
    {"png", "Download: picture of a step", "download-step.png", 60},
    {"pdf", "Download: PDF", "download.pdf", 60},
    {"mp4", "Download: video", "download.mp4", 160},
};

}  // namespace

// The payloads are views into `bytes`, not copies, so the caller's buffer must outlive the result.
// Nested boxes are read by calling this again on a payload. A malformed box ends the walk, and the
// boxes found before it are still returned.
std::vector<Mp4Box> mp4_boxes(std::span<const std::uint8_t> bytes) {
  std::vector<Mp4Box> out;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    // The size counts the header too: a box of size 24 has 16 payload bytes, and the next box
    // starts 24 bytes on. Size 0 means the box runs to the end, and size 1 means the real size is
    // a 64-bit number after the type.
    std::uint64_t size = be32(bytes, at);
    std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    std::size_t header = 8;
    if (size == 0) {
      size = bytes.size() - at;
    } else if (size == 1) {
      if (bytes.size() - at < 16) break;
      size = be64(bytes, at + 8);
      header = 16;
    }
    // A size below the header would make the payload length wrap around, and size 0 is already
    // replaced above. The upper test keeps `at` within the buffer, so the subtraction in the loop
    // condition cannot wrap.
    if (size < header || size > bytes.size() - at) break;
    out.push_back({std::move(type), bytes.subspan(at + header, std::size_t(size) - header)});
    at += std::size_t(size);
  }
  return out;
}

std::expected<std::pair<std::string, PictureSize>, std::string> measure_picture(
    std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return std::unexpected(std::string(image.message));
  // Asking for RGBA makes libpng convert whatever the file holds to four bytes per pixel, which
  // the offset arithmetic below relies on.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    return std::unexpected(std::string(image.message));
  const std::uint32_t w = image.width, h = image.height;
  if (w < 400 || h < 300) return std::unexpected(fmt::format("only {}\u00d7{}", w, h));
  // Samples every seventh pixel both ways and keeps the top five bits of red, green and blue, so
  // slight shading does not count as new colours. For example (255, 120, 8) becomes 31, 15, 1, key
  // 32225.
  std::set<unsigned> keys;
  for (std::uint32_t y = 0; y < h; y += 7)
    for (std::uint32_t x = 0; x < w; x += 7) {
      const auto* p = rgba.data() + (std::size_t(y) * w + x) * 4;
      keys.insert((unsigned(p[0] >> 3) << 10) | (unsigned(p[1] >> 3) << 5) | unsigned(p[2] >> 3));
    }
  if (keys.size() < 12)
    return std::unexpected(fmt::format("{}\u00d7{} but nearly blank ({} colours)", w, h, keys.size()));
  return std::pair{fmt::format("{}\u00d7{}, {} colours", w, h, keys.size()), PictureSize{w, h}};
}

CheckResult measure_pdf(std::span<const std::uint8_t> pdf, std::optional<std::size_t> words_on_page_1) {
  // qpdf reports damaged files by throwing, and the handler turns that into a failed row, so the
  // run goes on.
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so `pdf` must stay valid while `q` is in
    // use. The name serves only in its messages.
    q.processMemoryFile("download.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    if (pages.empty()) return std::unexpected(std::string("no pages"));
    auto box = pages.front().getObjectHandle().getKey("/MediaBox");
    if (!box.isArray()) return std::unexpected(std::string("no page size: no MediaBox on the first page"));
    // A missing or non-numeric entry counts as 0. The box holds two opposite corners, so [0 0 595
    // 842] gives 595 by 842 points.
    auto element = [&](int i) -> float {
      if (i >= box.getArrayNItems()) return 0;
      auto e = box.getArrayItem(i);
      return e.isNumber() ? float(e.getNumericValue()) : 0.0f;
    };
    const float width = element(2) - element(0);
    const float height = element(3) - element(1);
    std::string title;
    auto info = q.getTrailer().getKey("/Info");
    if (info.isDictionary() && info.getKey("/Title").isString()) title = info.getKey("/Title").getUTF8Value();
    if (pages.size() < 2) return std::unexpected(fmt::format("{} page(s)", pages.size()));
    // The title and word count are reported but not judged: an absent title shows as empty, and a
    // missing pdftotext shows as 0 words.
    return fmt::format("{} pages of {:.0f}\u00d7{:.0f} pt, title \"{}\", words on page 1: {}", pages.size(),
                       width, height, title, words_on_page_1.value_or(0));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

CheckResult measure_video(std::span<const std::uint8_t> mp4, std::optional<PictureSize> step) {
  auto top = mp4_boxes(mp4);
  if (top.empty() || top.front().type != "ftyp") return std::unexpected(std::string("not an MP4 (no ftyp)"));
  const Mp4Box* moov = first(top, "moov");
  if (!moov) return std::unexpected(std::string("no moov box (the video was not finished)"));
  auto inner = mp4_boxes(moov->payload);
  const Mp4Box* mvhd = first(inner, "mvhd");
  if (!mvhd) return std::unexpected(std::string("no mvhd"));
  const auto p = mvhd->payload;
  std::uint64_t scale = 0, duration = 0;
  // The first payload byte is the version. Version 1 has 64-bit times, which push the timescale
  // from offset 12 to 20 and the duration from 16 to 24. A header too short leaves zeros, which
  // fail the length test below.
  if (!p.empty() && p[0] == 1) {
    scale = p.size() >= 24 ? be32(p, 20) : 0;
    duration = p.size() >= 32 ? be64(p, 24) : 0;
  } else if (!p.empty()) {
    scale = p.size() >= 16 ? be32(p, 12) : 0;
    duration = p.size() >= 20 ? be32(p, 16) : 0;
  }
  // The duration is in timescale units: 8500 at a scale of 1000 is 8.5 seconds. A scale of 0 is
  // treated as 1 to avoid dividing by zero.
  const double seconds = double(duration) / double(scale <= 1 ? 1 : scale);
  std::uint32_t vw = 0, vh = 0;
  for (const auto& trak : inner) {
    if (trak.type != "trak") continue;
    auto parts = mp4_boxes(trak.payload);
    const Mp4Box* tkhd = first(parts, "tkhd");
    if (!tkhd) continue;
    // Width and height close the track header, 12 bytes later in version 1. They are 16.16 fixed
    // point, so the shift keeps the whole pixels. Tracks of zero width, such as sound, are passed
    // over.
    const std::size_t at = !tkhd->payload.empty() && tkhd->payload[0] == 1 ? 88 : 76;
    const std::uint32_t w = be32(tkhd->payload, at) >> 16;
    const std::uint32_t h = be32(tkhd->payload, at + 4) >> 16;
    if (w != 0) vw = w, vh = h;
  }
  if (seconds < 1) return std::unexpected(fmt::format("only {:.2f} s long", seconds));
  // Allows two pixels of difference per side. Without a measured step picture the size is reported
  // unchecked.
  if (step && (std::abs(double(vw) - step->width) > 2 || std::abs(double(vh) - step->height) > 2))
    return std::unexpected(fmt::format("{}\u00d7{} but the step picture is {}\u00d7{}", vw, vh, step->width, step->height));
  return fmt::format("{:.1f} s, {}\u00d7{}", seconds, vw, vh);
}

Flow download_rows(CheckContext& c) {
  auto& app = c.app;
  const auto downloads = c.report.folder / "downloads";
  std::error_code ec;
  std::filesystem::create_directories(downloads, ec);
  export_::set_destination(app, downloads);

  std::string scene, title;
  if (auto sample = card::find_sample("f35")) scene = std::string(sample->script);
  // The search text is 9 characters long, so the title starts at start + 9 and runs to the next
  // quote.
  if (auto start = scene.find("\"title\":\""); start != std::string::npos) {
    auto end = scene.find('"', start + 9);
    title = scene.substr(start + 9, end - start - 9);
  }

  std::optional<PictureSize> step;
  for (const auto& d : kDownloads) {
    // Any earlier result is taken away before the event is sent, so the polling below cannot
    // mistake it for this download's.
    const auto start = Clock::now();
    (void)export_::take_result(app);
    Json event = Json::object();
    event["type"] = "download";
    event["format"] = d.format;
    event["index"] = 1;
    event["scene"] = scene;
    event["question"] = kMarkQuestion;
    event["title"] = title;
    card::handle_event(app, event);
    const auto deadline = start + std::chrono::seconds(d.limit_s);
    std::optional<export_::ExportOutcome> outcome;
    while (!(outcome = export_::take_result(app)) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One last look, for a result that arrived between the final poll and the deadline test.
    if (!outcome) outcome = export_::take_result(app);
    auto fail = [&](std::string detail) { push_row(c.report, std::string(d.row), "fail", std::move(detail), start); };
    if (!outcome) {
      fail(fmt::format("not finished after {} s", d.limit_s));
      continue;
    }
    if (!outcome->ok) {
      fail(outcome->message);
      continue;
    }
    std::ifstream in(outcome->path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      fail(fmt::format("{}: {}", outcome->path.string(), std::generic_category().message(errno)));
      continue;
    }
    // The copy is written before measuring, so a file that fails its check can still be inspected.
    std::ofstream(c.report.folder / d.copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CheckResult measured;
    if (d.format == "png") {
      auto m = measure_picture(bytes);
      if (m) {
        step = m->second;
        measured = m->first;
      } else {
        measured = std::unexpected(m.error());
      }
    } else if (d.format == "pdf") {
      measured = measure_pdf(bytes, words_with_pdftotext(outcome->path));
    } else {
      measured = measure_video(bytes, step);
    }
    if (!measured) {
      fail(measured.error());
      continue;
    }
    push_row(c.report, std::string(d.row), "pass",
             fmt::format("\"{}\", {} KB: {}", outcome->path.filename().string(), bytes.size() / 1024, *measured), start);
  }

  // Index 0 with an empty scene stands for an unfinished answer. The result is read straight after
  // the event, without polling, so the refusal must already be there. A result present beforehand
  // fails the row.
  const auto start = Clock::now();
  CheckResult waits;
  if (auto extra = export_::take_result(app)) {
    waits = std::unexpected(std::string("an extra download was made"));
  } else {
    Json event = Json::object();
    event["type"] = "download";
    event["format"] = "png";
    event["index"] = 0;
    event["scene"] = "";
    event["question"] = kMarkQuestion;
    card::handle_event(app, event);
    auto taken = export_::take_result(app);
    if (taken && !taken->ok && taken->message.find("Wait") != std::string::npos)
      waits = fmt::format("refused: \"{}\"", taken->message);
    else
      waits = std::unexpected(export_::fmt_option_debug(taken));
  }
  record(c.report, "Download waits for a finished answer", start, waits);
  // Undoes the destination set at the start, so later downloads do not land in the report folder.
  export_::set_destination(app, std::nullopt);
  return Flow::Next;
}

}  // namespace selftest
