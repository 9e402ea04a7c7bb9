// The export task: from the card's "download" to a file in the Downloads folder.
#include "library/export.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "asking/card.hpp"
#include "framework/log.hpp"
#include "library/export_video.hpp"
#include "platform/paths.hpp"
#include "server/device.hpp"

namespace export_ {
namespace {

using framework::Json;

constexpr double kDefaultWidth = 600, kDefaultHeight = 560;
constexpr double kMinSide = 200, kMaxSide = 2400;
constexpr double kScale = 2;
constexpr double kDefaultStepMs = 3000, kMinStepMs = 800, kMaxStepMs = 20000;
constexpr std::uint32_t kEndFrames = 18;
constexpr std::uint64_t kProgressEvery = 6;
constexpr double kVideoShare = 0.97;
// H.264 players are made for at most 4K: a longer side is scaled down to this.
constexpr double kMaxVideoSide = 3840;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Whether the text holds anything but Unicode white space.
bool has_content(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!is_unicode_space(b)) return true;
      ++i;
      continue;
    }
    // The lead byte's top bits give the length. For E3 80 80 the length is 3 and the code point
    // grows from 3 to 0xC0 to 0x3000, the ideographic space, which counts as blank. A byte that
    // can start no sequence becomes 0xFFFD and so counts as content.
    std::size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : len == 4 ? (b & 0x07) : 0xFFFD;
    // The second bound keeps a sequence cut off at the end of the text from being read past it.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (!is_unicode_space(cp)) return true;
    i += len;
  }
  return false;
}

double round_half_away(double v) { return std::round(v); }

// A missing or non-numeric value takes the fallback, a number out of range takes the nearest
// limit: 5000 gives 2400. The result is always a whole number, so doubling it later gives whole
// pixels.
double side_or(const Json& reply, const char* key, double fallback) {
  auto it = reply.find(key);
  double v = (it != reply.end() && it->is_number()) ? it->get<double>() : fallback;
  // Has to come before the clamp, which would let NaN through.
  if (!std::isfinite(v)) v = fallback;
  return round_half_away(std::clamp(v, kMinSide, kMaxSide));
}

// Frames of a step from the "step" reply: its "duration" in ms, clamped, at 30 per second.
std::uint32_t frames_for(const Json& reply) {
  double d = kDefaultStepMs;
  if (reply.is_object()) {
    auto it = reply.find("duration");
    if (it != reply.end() && it->is_number()) d = it->get<double>();
  }
  if (!std::isfinite(d)) d = kDefaultStepMs;
  d = std::clamp(d, kMinStepMs, kMaxStepMs);
  // Rounded up so that a step is never shorter than asked: 1010 ms is 30.3 frames and gives 31.
  // The tiny subtraction keeps floating-point noise just above a whole number from adding a frame.
  // After the clamp the count lies between 24 and 600.
  auto frames = static_cast<std::uint32_t>(std::ceil(d / 1000.0 * kFrameRate - 1e-9));
  return std::max<std::uint32_t>(1, frames);
}

void send_card(framework::App& app, std::string_view fn, Json args) {
  card::send(app, fn, std::move(args));
}

// The format is copied out under the lock and the message sent after it is released, as the mutex
// must not be held while other code runs. A fraction that is not finite goes out as null.
void send_progress(framework::App& app, double fraction) {
  ExportFormat running;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    running = st.running;
  }
  Json value = std::isfinite(fraction) ? Json(fraction) : Json(nullptr);
  send_card(app, "exporting", Json::array({value, std::string(progress_label(running))}));
}

// Where the card says the file went: "Downloads" for the Downloads folder, else the folder
// itself, so that nobody looks for the file in the wrong place.
std::string folder_words(const std::filesystem::path& folder) {
  std::error_code ec;
  auto downloads = platform::paths::downloads_dir();
  // `equivalent` compares the real folders, so a path through a symbolic link is recognised too.
  // It fails when a folder does not exist; the error code swallows that and the plain comparison
  // below decides.
  if (!downloads.empty() && std::filesystem::equivalent(folder, downloads, ec)) return "Downloads";
  if (folder == downloads) return "Downloads";
  return folder.string();
}

struct Success {
  std::filesystem::path path;
};
using TaskResult = std::expected<Success, std::string>;

// Turns the camera's callback into a blocking call with a time limit. The web view camera answers
// through work posted to the app's loop, so calling this on the thread that runs the loop would
// hold up the very answer it waits for.
PictureResult take_picture(framework::App& app, double w, double h) {
  auto& st = get_state(app);
  Camera camera;
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(st.mutex);
    // Copied under the lock and called after it, so that the mutex is not held during the wait and
    // a camera that answers at once may use the state.
    camera = st.camera;
    limit = st.limits.picture;
  }
  // Shared with the callback, because that can run after this function has returned.
  auto slot = std::make_shared<std::promise<PictureResult>>();
  auto result = slot->get_future();
  // The camera may answer late, after the wait below gave up; a second answer, or one
  // nobody waits for, is dropped.
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  camera.snapshot(app, w, h, kScale, [slot, delivered](PictureResult r) {
    if (!delivered->exchange(true)) slot->set_value(std::move(r));
  });
  if (result.wait_for(limit) != std::future_status::ready)
    return std::unexpected(std::string("the web view did not finish the picture"));
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("the web view did not finish the picture"));
  }
}

PdfResult take_pdf_page(framework::App& app, double w, double h) {
  auto& st = get_state(app);
  Camera camera;
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(st.mutex);
    camera = st.camera;
    limit = st.limits.picture;
  }
  // Same arrangement as in take_picture: the callback owns a share of the promise, and the flag
  // lets only the first answer through, since setting a promise twice throws.
  auto slot = std::make_shared<std::promise<PdfResult>>();
  auto result = slot->get_future();
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  camera.create_pdf(app, w, h, [slot, delivered](PdfResult r) {
    if (!delivered->exchange(true)) slot->set_value(std::move(r));
  });
  if (result.wait_for(limit) != std::future_status::ready)
    return std::unexpected(std::string("the web view did not finish the PDF page"));
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("the web view did not finish the PDF page"));
  }
}

SharedPicture as_shared(Picture p) { return std::make_shared<const Picture>(std::move(p)); }

TaskResult png_road(framework::App& app, std::uint64_t steps, std::uint64_t index, double w,
                    double h, const std::filesystem::path& folder, const std::string& title) {
  // An index past the end means the last step: 7 of 3 steps gives 2, and the file is named with "
  // - step 3". export_task has made sure that there is at least one step, so the subtraction
  // cannot wrap.
  const std::uint64_t i = std::min(index, steps - 1);
  if (auto r = call_page(app, "step", Json::array({i, false})); !r) return std::unexpected(r.error());
  auto picture = take_picture(app, w, h);
  if (!picture) return std::unexpected(picture.error());
  // The camera may deliver another pixel size than asked, so the picture is brought to exactly
  // twice the page's points before encoding.
  auto fitted = fit_picture(std::move(*picture), static_cast<std::uint32_t>(kScale * w),
                            static_cast<std::uint32_t>(kScale * h));
  auto png = encode_png(fitted);
  if (!png) return std::unexpected(png.error());
  std::string suffix = steps >= 2 ? fmt::format(" - step {}", i + 1) : std::string();
  auto written = write_new_file(folder, title, suffix, "png", *png);
  if (!written) return std::unexpected(written.error());
  return Success{*written};
}

TaskResult pdf_road(framework::App& app, std::uint64_t steps, double w, double h,
                    const std::filesystem::path& folder, const std::string& title) {
  // All pages are kept in memory and merged at the end, so a step that fails leaves no partial
  // file in the folder.
  std::vector<std::string> pages;
  for (std::uint64_t i = 0; i < steps; ++i) {
    if (auto r = call_page(app, "step", Json::array({i, false})); !r) return std::unexpected(r.error());
    auto page = take_pdf_page(app, w, h);
    if (!page)
      return std::unexpected(fmt::format("Page {} of the PDF could not be made: {}", i + 1, page.error()));
    pages.push_back(std::move(*page));
    send_progress(app, double(i + 1) / double(steps));
  }
  auto merged = merge_pdfs(pages, title);
  if (!merged) return std::unexpected(merged.error());
  Bytes bytes(merged->begin(), merged->end());
  auto written = write_new_file(folder, title, "", "pdf", bytes);
  if (!written) return std::unexpected(written.error());
  return Success{*written};
}

// The video's pixel size for a page of w × h points: twice the points, even, and no side
// longer than H.264 players take.
std::pair<std::uint32_t, std::uint32_t> video_size(double w, double h) {
  // 600 × 560 points give 1200 × 1120 pixels with k at 1. 2400 × 600 points would give 4800 ×
  // 1200, so k becomes 0.8 and the video is 3840 × 960.
  double k = std::min(1.0, kMaxVideoSide / std::max(kScale * w, kScale * h));
  auto even = [&](double side) {
    // Halving, rounding and doubling makes each side even, which H.264 with 4:2:0 colour needs;
    // the inner minimum keeps it at 2 or more.
    return static_cast<std::uint32_t>(2 * std::max(1.0, round_half_away(kScale * side * k * 0.5)));
  };
  return {even(w), even(h)};
}

TaskResult mp4_road(framework::App& app, std::uint64_t steps, double w, double h,
                    const std::filesystem::path& folder, const std::string& title) {
  // A first pass through the steps only collects their lengths, because the progress fraction
  // needs the total before the first frame is drawn. The second pass, frame_pass, runs each step
  // again and takes the pictures.
  std::vector<std::uint32_t> frames;
  for (std::uint64_t i = 0; i < steps; ++i) {
    auto r = call_page(app, "step", Json::array({i, true}));
    if (!r) return std::unexpected(r.error());
    frames.push_back(frames_for(*r));
  }
  std::uint64_t total = kEndFrames;
  for (auto f : frames) total += f;
  const auto [W, H] = video_size(w, h);

  std::error_code ec;
  // Written under a unique name in the temporary folder, so the user's folder never shows a
  // half-made video.
  auto temp = std::filesystem::temp_directory_path(ec) / fmt::format("brisklet-{}.mp4", server::new_uuid());
  auto started = VideoWriter::start(temp, W, H);
  if (!started) return std::unexpected(started.error());
  VideoWriter writer = std::move(*started);

  // Returns at the first failure and leaves the clean-up to the caller below, which stops the
  // writer and removes the temporary file in one place.
  auto frame_pass = [&]() -> std::expected<void, std::string> {
    std::uint64_t done = 0;
    std::chrono::milliseconds retry_wait;
    {
      auto& st = get_state(app);
      std::lock_guard lock(st.mutex);
      retry_wait = st.limits.frame_retry;
    }
    for (std::uint64_t i = 0; i < steps; ++i) {
      if (auto r = call_page(app, "step", Json::array({i, true})); !r) return std::unexpected(r.error());
      // `held` is the newest picture, not yet given to the writer, and `repeats` the number of
      // frames it stands for. It is passed on only when a newer picture replaces it or the step
      // ends, so a still drawing costs one picture however long it lasts.
      SharedPicture held;
      std::uint32_t repeats = 0;
      bool still = false;
      for (std::uint32_t f = 0; f < frames[i]; ++f) {
        // Once the page has answered a seek with true, the rest of the step reuses the held
        // picture. In a step of 90 frames whose third seek says so, the writer gets counts of 1, 1
        // and 88.
        if (!(still && held)) {
          // The time is in milliseconds from the start of the step: at 30 frames a second, frame
          // 15 seeks to 500.
          auto seek = call_page(app, "seek", Json::array({double(f) * 1000.0 / kFrameRate}));
          if (!seek) return std::unexpected(seek.error());
          still = seek->is_boolean() && seek->get<bool>();
          auto picture = take_picture(app, w, h);
          // Recognises the time-out by its wording in take_picture, so changing that text would
          // turn the second try off. The retry happens once per frame; other errors end the export
          // at once.
          if (!picture && picture.error().find("did not finish") != std::string::npos) {
            framework::log::warn(kPlatformLogTarget, "download: a frame was not finished; asking again");
            std::this_thread::sleep_for(retry_wait);
            picture = take_picture(app, w, h);
          }
          if (!picture) return std::unexpected(picture.error());
          if (held)
            if (auto added = writer.add_frame(held, repeats); !added) return added;
          // Scaled before it is held, so every picture the writer gets has the size it was started
          // with.
          held = fit_shared(as_shared(std::move(*picture)), W, H);
          repeats = 1;
        } else {
          repeats += 1;
        }
        done += 1;
        // Frames fill at most 97 percent of the bar; the full 1.0 is sent only after the writer
        // has finished the file.
        if (done % kProgressEvery == 0) send_progress(app, double(done) / double(total) * kVideoShare);
      }
      if (held) {
        // The last picture of the last step stays for 18 more frames, so the video does not end
        // the moment the drawing does. These frames are already part of `total`.
        std::uint32_t count = repeats + (i + 1 == steps ? kEndFrames : 0);
        if (auto added = writer.add_frame(held, count); !added) return added;
      }
    }
    return {};
  };

  if (auto passed = frame_pass(); !passed) {
    // The writer is stopped before its file is removed, so that it is no longer at work on it.
    writer.stop();
    std::filesystem::remove(temp, ec);
    return std::unexpected(passed.error());
  }
  auto finished = writer.finish();
  if (!finished) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(finished.error());
  }
  send_progress(app, 1.0);
  // Only a finished video is moved, under a name that replaces no existing file. If the move
  // fails, the temporary file is removed as well.
  auto moved = move_into_new_file(temp, folder, title, "", "mp4");
  if (!moved) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(
        fmt::format("The video could not be put in {} ({}).", folder_words(folder), moved.error()));
  }
  return Success{*moved};
}

TaskResult export_task(framework::App& app, ExportFormat format, std::uint64_t index,
                       const ExportRequest& request) {
  // The handle lives until this function returns, so the window and its lock are held through
  // loading, drawing and writing, and are released on every early return too.
  auto window = open_window(app);
  if (!window) return std::unexpected(window.error());

  auto loaded = call_page(app, "load", Json::array({request.scene, request.question, true}));
  if (!loaded) return std::unexpected(loaded.error());
  const Json& reply = *loaded;
  std::uint64_t steps = 0;
  if (reply.is_object()) {
    auto it = reply.find("steps");
    if (it != reply.end() && it->is_number()) {
      double s = it->get<double>();
      // Only a whole number from 1 up to below 1e9 counts. 0, 2.5 or a missing value leaves
      // `steps` at 0 and ends in the message below, and the bounds make the conversion to an
      // integer well defined.
      if (std::isfinite(s) && s >= 1 && s == std::floor(s) && s < 1e9) steps = static_cast<std::uint64_t>(s);
    }
  }
  if (steps == 0) return std::unexpected(std::string("This answer has no steps to save."));
  const double w = reply.is_object() ? side_or(reply, "width", kDefaultWidth) : kDefaultWidth;
  const double h = reply.is_object() ? side_or(reply, "height", kDefaultHeight) : kDefaultHeight;
  // The window gets the card's size before the page is asked to paint, so that the first pictures
  // are of the final layout.
  if (auto sized = resize_window(app, w, h); !sized) return std::unexpected(sized.error());
  // Only that the page painted once matters, not what it answers.
  if (auto painted = call_page(app, "frame", Json::array()); !painted)
    return std::unexpected(painted.error());

  // A title of nothing but white space counts as missing, and the question names the file instead.
  const std::string title = has_content(request.title) ? request.title : request.question;
  const auto folder = destination_folder(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when writing

  switch (format) {
    case ExportFormat::Png: return png_road(app, steps, index, w, h, folder, title);
    case ExportFormat::Pdf: return pdf_road(app, steps, w, h, folder, title);
    case ExportFormat::Mp4: return mp4_road(app, steps, w, h, folder, title);
  }
  return std::unexpected(std::string("no such format"));
}

// Clears `busy` however the task ends, so that one export that throws does not refuse
// every later one.
class BusyGuard {
 public:
  explicit BusyGuard(ExportState& st) : st_(st) {}
  ~BusyGuard() {
    std::lock_guard lock(st_.mutex);
    st_.busy = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  ExportState& st_;
};

}  // namespace

PictureResult take_page_picture(framework::App& app, double w, double h) { return take_picture(app, w, h); }

// An exact match in lower case; anything else, such as "PNG", gives nullopt and is refused by
// download_answer.
std::optional<ExportFormat> format_from_text(std::string_view text) {
  if (text == "png") return ExportFormat::Png;
  if (text == "pdf") return ExportFormat::Pdf;
  if (text == "mp4") return ExportFormat::Mp4;
  return std::nullopt;
}

namespace {

// What each format is called: its progress line, the noun of its failure text, its file
// extension.
struct FormatWords {
  std::string_view progress, noun, extension;
};

FormatWords words_of(ExportFormat f) {
  switch (f) {
    case ExportFormat::Png: return {"Making the picture\u2026", "picture", "png"};
    case ExportFormat::Pdf: return {"Making the PDF\u2026", "PDF", "pdf"};
    case ExportFormat::Mp4: return {"Making the video\u2026", "video", "mp4"};
  }
  // Reached only by a value outside the enum, which gives three empty texts. The views point at
  // string literals, so they stay valid for the whole run.
  return {};
}

}  // namespace

std::string_view progress_label(ExportFormat f) { return words_of(f).progress; }
std::string_view failure_noun(ExportFormat f) { return words_of(f).noun; }
std::string_view extension(ExportFormat f) { return words_of(f).extension; }

std::string fmt_option_debug(const std::optional<ExportOutcome>& outcome) {
  if (!outcome) return "None";
  if (outcome->ok) return fmt::format("Some(Ok({:?}))", outcome->path.string());
  return fmt::format("Some(Err({:?}))", outcome->message);
}

ExportState& get_state(framework::App& app) { return app.state<ExportState>(); }

// Both functions only post work to the app and return at once. Every outcome, failures included,
// is reported through `done`.
Camera web_view_camera() {
  Camera c;
  // The scale is not used here: the view is asked for a size in points and answers with its own
  // pixel size, and the export code fits the picture afterwards.
  c.snapshot = [](framework::App& app, double w, double h, double,
                  std::function<void(PictureResult)> done) {
    // Shared because both the posted work and the failure path after the post need it; moving it
    // into the lambda would leave nothing to call when posting fails.
    auto shared = std::make_shared<std::function<void(PictureResult)>>(std::move(done));
    bool posted = app.post([&app, shared, w, h] {
      auto* window = app.backend_window(kWindowLabel);
      if (!window) {
        (*shared)(std::unexpected(std::string("no web view")));
        return;
      }
      window->snapshot_pixels(framework::Size{w, h}, [shared](framework::PixelsResult r) {
        if (!r) {
          (*shared)(std::unexpected(r.error()));
          return;
        }
        if (r->width == 0 || r->height == 0) {
          (*shared)(std::unexpected(std::string("the picture is empty")));
          return;
        }
        // Four bytes per pixel, so 1200 × 1120 must come with 5,376,000 bytes. Later code indexes
        // the buffer by width and height and relies on this.
        if (r->rgba.size() != std::size_t(r->width) * r->height * 4) {
          (*shared)(std::unexpected(std::string("the picture could not be read")));
          return;
        }
        Picture p{r->width, r->height, std::move(r->rgba)};
        // A Picture holds colours that are not premultiplied, so they are converted here, before
        // anyone else sees the pixels.
        if (r->premultiplied) unpremultiply(p.rgba);
        (*shared)(std::move(p));
      });
    });
    if (!posted) (*shared)(std::unexpected(std::string("the main loop has ended")));
  };
  c.create_pdf = [](framework::App& app, double w, double h, std::function<void(PdfResult)> done) {
    auto shared = std::make_shared<std::function<void(PdfResult)>>(std::move(done));
    bool posted = app.post([&app, shared, w, h] {
      auto* window = app.backend_window(kWindowLabel);
      if (!window) {
        (*shared)(std::unexpected(std::string("no web view")));
        return;
      }
      window->pdf_page(framework::Size{w, h}, [shared](framework::PdfBytesResult r) {
        // An empty result without an error would otherwise travel on as a page and only fail in
        // the merge.
        if (r && r->empty()) r = std::unexpected(std::string("no PDF came back"));
        (*shared)(std::move(r));
      });
    });
    if (!posted) (*shared)(std::unexpected(std::string("the main loop has ended")));
  };
  return c;
}

void download_answer(framework::App& app, std::string_view format_text, std::uint64_t index,
                     ExportRequest request) {
  auto format = format_from_text(format_text);
  auto& st = get_state(app);
  // Refused before `busy` is touched, so a bad request never blocks a later one.
  if (!has_content(request.scene) || !format) {
    {
      std::lock_guard lock(st.mutex);
      st.outcome = ExportOutcome{false, {}, kNotFinished};
    }
    send_card(app, "exported", Json::array({false, kNotFinished}));
    return;
  }
  {
    std::lock_guard lock(st.mutex);
    // The test and the setting share one lock, so of two quick requests only one starts. `running`
    // is set with them because send_progress reads it for the label.
    if (st.busy) return;
    st.busy = true;
    st.running = *format;
  }
  try {
    app.runtime().post_blocking([&app, f = *format, index, request = std::move(request)] {
      run_export(app, f, index, request);
    });
  } catch (const std::system_error& e) {
    // The task never started, so no BusyGuard will clear the flag; without this every later
    // download would be dropped.
    std::lock_guard lock(st.mutex);
    st.busy = false;
    framework::log::error(kLogTarget, "download: no thread for the export: {}", e.what());
  }
}

// Turns whatever the task does, exceptions included, into a stored outcome and one "exported"
// message.
void run_export(framework::App& app, ExportFormat format, std::uint64_t index,
                const ExportRequest& request) {
  auto& st = get_state(app);
  TaskResult result = std::unexpected(std::string("the export stopped"));
  {
    // Must be declared before the lock below. Locals go in reverse order, so the mutex is released
    // first and the guard can then take it; the other way round the thread would wait for itself.
    // It also means the outcome is stored before `busy` turns false.
    BusyGuard guard(st);
    try {
      result = export_task(app, format, index, request);
    } catch (const std::exception& e) {
      result = std::unexpected(fmt::format("the export stopped ({})", e.what()));
    } catch (...) {
      result = std::unexpected(std::string("the export stopped"));
    }
    std::lock_guard lock(st.mutex);
    st.outcome = result ? ExportOutcome{true, result->path, {}}
                        : ExportOutcome{false, {}, result.error()};
  }
  const auto name = extension(format);
  if (result) {
    framework::log::info(kLogTarget, "download: {} made", name);
    std::string file = result->path.filename().string();
    {
      std::lock_guard lock(st.mutex);
      // Set on success only, so a failed export leaves the previous file here.
      st.last_file = result->path;
    }
    send_card(app, "exported",
              Json::array({true, fmt::format("Saved to {} \u00B7 {}",
                                             folder_words(result->path.parent_path()), file)}));
  } else {
    framework::log::warn(kLogTarget, "download: {} failed: {}", name, result.error());
    // The road's own error follows the noun, as in: Could not make the PDF. Page 2 of the PDF
    // could not be made: no web view.
    send_card(app, "exported", Json::array({false, fmt::format("Could not make the {}. {}",
                                                              failure_noun(format), result.error())}));
  }
}

void set_destination(framework::App& app, std::optional<std::filesystem::path> folder) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  // nullopt clears a folder set earlier.
  st.destination = std::move(folder);
}

std::optional<ExportOutcome> take_result(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  auto out = std::move(st.outcome);
  // Moving out of an optional leaves it engaged, so it is reset by hand; a second call then gives
  // nullopt until another outcome is stored.
  st.outcome.reset();
  return out;
}

std::optional<std::filesystem::path> last_file(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.last_file;
}

}  // namespace export_
