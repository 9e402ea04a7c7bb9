/*
 * Turns files dropped on the pill into one new note: pictures are embedded in its html, other
 * files are copied beside it and linked. handle_drop keeps the panel open while a drag hovers,
 * then hands the drop to a worker that calls drop_files and posts the result back to open the
 * note. drop_files first sorts out what may be taken, creates the note, embeds or copies file
 * after file, and saves the html last; a failure in between removes the note again. The picture
 * part (decode, Lanczos scaling, encode) works on 8-bit RGBA in memory and shares one size budget
 * over the whole drop. The store's lock is taken only for creating, saving and removing, not
 * during the slow file work.
 */
#include "integration/pill_drop.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <numbers>

#include "base/encoding.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "integration/pill.hpp"
#include "marking/capture.hpp"
#include "notes/notes_store.hpp"
#include "store/changes.hpp"

namespace pill {
namespace {

namespace fs = std::filesystem;
using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::pill";

std::string lower_ascii(std::string s) {
  // tolower is undefined for negative values, so each char goes through unsigned char first; bytes
  // of UTF-8 text would otherwise be negative where char is signed.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The extension without its dot, as written; empty when there is none.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot or a trailing one does not start an extension: ".profile" and "a." have none,
  // "a.tar.gz" has "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot + 1));
}

// Uses the same test as extension_of, so stem, dot and extension always add up to the name again:
// "a.tar.gz" gives "a.tar", ".profile" stays whole.
std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
  return std::string(name.substr(0, dot));
}

// At most `bytes` bytes of UTF-8 text, never cutting a character.
std::string cut_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // text[at] is the first byte to be dropped. While it is a continuation byte the cut would split
  // a character, so it moves back to that character's lead byte: "aé" is three bytes, and cut at 2
  // it becomes "a".
  std::size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return std::string(text.substr(0, at));
}

// Goes by the name alone and only decides whether embedding is tried; decode_picture looks at the
// content itself.
bool is_picture_name(std::string_view name) {
  const auto ext = lower_ascii(extension_of(name));
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// None when the file cannot be opened or holds more than `limit` bytes. The limit is checked while
// reading, so a file that grows after its size was asked still cannot fill the memory.
std::optional<std::string> read_all(const fs::path& path, std::uintmax_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  // The last block is usually short and makes read() fail, yet its bytes count; gcount() keeps the
  // loop going for that block and ends it on the next, empty one.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) return std::nullopt;
  }
  return bytes;
}

// ---- PNG in and out ----------------------------------------------------------------------

struct PngSource {
  // Only a view: the caller's bytes must outlive the decoding.
  std::string_view bytes;
  // Never beyond bytes.size(), so the subtraction in read_png_bytes cannot wrap.
  std::size_t at = 0;
  // png_fail cannot return its message, so it leaves it here for decode_png to pick up after the
  // jump.
  std::string error;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < length) png_error(png, "the picture ends early");
  std::memcpy(out, src->bytes.data() + src->at, length);
  src->at += length;
}

// libpng requires that an error handler does not return; this one stores the message and jumps to
// the setjmp in decode_png.
void png_fail(png_structp png, png_const_charp message) {
  static_cast<PngSource*>(png_get_error_ptr(png))->error = message ? message : "PNG error";
  png_longjmp(png, 1);
}
// Warnings are dropped; the picture is still decoded.
void png_quiet(png_structp, png_const_charp) {}

std::expected<platform::Picture, std::string> decode_png(std::string_view bytes) {
  PngSource src{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_fail, png_quiet);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  platform::Picture out;
  std::vector<png_bytep> rows;
  // Every png_error from here on comes back to this branch, which frees the libpng structs once
  // and returns the stored message. A failed info struct takes the same way out, hence the null
  // check.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::unexpected(src.error.empty() ? std::string("not a PNG picture") : src.error);
  }
  png_set_read_fn(png, &src, read_png_bytes);
  png_read_info(png, info);
  const auto w = png_get_image_width(png, info);
  const auto h = png_get_image_height(png, info);
  // Checked from the header, before any pixel memory is asked for. png_error is used so that the
  // cleanup above also serves this case.
  if (std::uint64_t(w) * h * 4 > kMaxDecodeBytes) png_error(png, "the picture is too large");
  // These transforms bring every PNG to four bytes a pixel: palettes, low bit depths and
  // transparency entries are expanded, 16 bits become 8, grey becomes RGB, and pictures without
  // alpha get an opaque one. The buffer size and row step below rely on it.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transforms and precede the reading, so that libpng puts out rows in the new
  // layout.
  png_read_update_info(png, info);
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t(w) * h * 4);
  rows.resize(h);
  // The row pointers lead into out.rgba, which must not be resized until the picture is read.
  for (std::uint32_t y = 0; y < h; ++y) rows[y] = out.rgba.data() + std::size_t(y) * w * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// ---- The Lanczos filter ------------------------------------------------------------------

double lanczos3(double x) {
  x = std::abs(x);
  // At zero the formula below would be 0/0; its limit is 1.
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// weights[i][k] belongs to source sample first[i] + k, for destination sample i.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<float>> weights;
};

// The source samples and their weights for every destination sample along one axis.
Taps taps_for(std::uint32_t from, std::uint32_t to) {
  Taps t;
  t.first.resize(to);
  t.weights.resize(to);
  const double scale = double(from) / double(to);
  // When shrinking, the filter is widened by the scale so that every source sample has a say; when
  // enlarging it keeps its radius of 3. From 4 samples to 2 the scale is 2 and the radius 6.
  const double support = 3.0 * std::max(1.0, scale);
  const double stretch = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < to; ++i) {
    // Sample centres lie at half positions. From 4 to 2, destination 0 has its centre at 1.0,
    // midway between source samples 0 and 1, whose centres are 0.5 and 1.5.
    const double centre = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(centre - support));
    int hi = static_cast<int>(std::ceil(centre + support));
    // Taps beyond the picture's edge are left out, which keeps every index from first[i] on within
    // the source.
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int>(from));
    std::vector<float> w;
    double sum = 0;
    for (int s = lo; s < hi; ++s) {
      const double v = lanczos3((s + 0.5 - centre) / stretch);
      w.push_back(static_cast<float>(v));
      sum += v;
    }
    // Brings the weights to a sum of 1, also where the edge cut taps off; without it brightness
    // would drift and borders would darken.
    if (sum != 0)
      for (auto& v : w) v = static_cast<float>(v / sum);
    t.first[i] = lo;
    t.weights[i] = std::move(w);
  }
  return t;
}

// Lanczos has negative lobes, so sums next to hard edges can fall below 0 or rise above 255; a
// bare cast would wrap them.
std::uint8_t clamp_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

std::string escape_html(std::string_view text) {
  // The single quote is left as it is, so attribute values built with this must stand in double
  // quotes, as those in drop_files do.
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Percent-encodes byte by byte, so a space becomes %20 and "é" its two UTF-8 bytes, %C3%A9.
std::string link_name(std::string_view name) {
  std::string out;
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
      out += static_cast<char>(ch);
    else
      out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// Gives a name that is free in `folder` at this moment: unwanted characters go, the length is
// limited, and a number is added when the name is taken, "a.txt" becoming "a 2.txt". It reserves
// nothing, so the copy has to follow before the next name is asked for.
std::string stored_name(std::string_view file_name, const fs::path& folder) {
  std::string clean;
  for (unsigned char ch : framework::utf8::repair(file_name)) {
    if (ch == '/' || ch == ':' || ch == '\\' || ch < 0x20 || ch == 0x7F) continue;
    clean += static_cast<char>(ch);
  }
  // Blank names and dot files get "file" in front: ".profile" is stored as "file.profile", so it
  // is not hidden.
  if (framework::utf8::trim(clean).empty() || clean.front() == '.') clean = "file" + clean;
  std::string ext = extension_of(clean);
  std::string stem = stem_of(clean);
  // Room for " 999" and the extension within the length a file system takes.
  const std::size_t ext_bytes = ext.empty() ? 0 : ext.size() + 1;
  // An "extension" this long is more likely part of the name, and would eat the room for the stem;
  // the whole name then counts as stem and may be cut.
  if (ext_bytes > 40) {
    ext.clear();
    stem = clean;
  }
  const std::size_t room = kMaxStoredNameBytes - (ext.empty() ? 0 : ext.size() + 1) - 4;
  stem = cut_bytes(stem, room);
  const std::string dot_ext = ext.empty() ? std::string() : "." + ext;
  std::string name = stem + dot_ext;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  if (!fs::exists(fs::symlink_status(folder / name, ec))) return name;
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = fmt::format("{} {}{}", stem, n, dot_ext);
    if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return candidate;
  }
  return fmt::format("{} {}{}", stem, 1000, dot_ext);
}

// ---- Pictures ------------------------------------------------------------------------------

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t side) {
  // Pictures are never enlarged.
  if (w <= side && h <= side) return {w, h};
  if (w >= h) {
    // The longer side becomes `side` and the other keeps the proportion: 3000 × 2000 within 1500
    // gives 1500 × 1000. Very narrow pictures keep at least one pixel, since a zero side would
    // make resize_lanczos3 return an empty picture.
    const auto nh = static_cast<std::uint32_t>(std::lround(double(h) * side / w));
    return {side, std::max<std::uint32_t>(1, nh)};
  }
  const auto nw = static_cast<std::uint32_t>(std::lround(double(w) * side / h));
  return {std::max<std::uint32_t>(1, nw), side};
}

// The filter is separable, so two passes along one axis each replace a full two-dimensional sum
// for every pixel. An empty input or a zero side gives an empty picture.
platform::Picture resize_lanczos3(const platform::Picture& in, std::uint32_t width,
                                  std::uint32_t height) {
  if (in.empty() || width == 0 || height == 0) return {};
  const auto tx = taps_for(in.width, width);
  const auto ty = taps_for(in.height, height);
  // Across first, into floats, then down.
  std::vector<float> mid(std::size_t(width) * in.height * 4);
  // The middle picture has the new width but still the old height. Its values stay unrounded and
  // may leave 0 to 255; they are clamped only after the second pass.
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const auto* row = in.rgba.data() + std::size_t(y) * in.width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const auto& w = tx.weights[x];
      for (std::size_t k = 0; k < w.size(); ++k) {
        const auto* p = row + std::size_t(tx.first[x] + static_cast<int>(k)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::copy(acc, acc + 4, mid.begin() + (std::size_t(y) * width + x) * 4);
    }
  }
  platform::Picture out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& w = ty.weights[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < w.size(); ++k) {
        const auto* p = mid.data() + (std::size_t(ty.first[y] + static_cast<int>(k)) * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      auto* o = out.rgba.data() + (std::size_t(y) * width + x) * 4;
      for (int c = 0; c < 4; ++c) o[c] = clamp_byte(acc[c]);
    }
  }
  return out;
}

// The leading bytes decide, not the name, so a JPEG called "x.png" is decoded too. The result is
// RGBA either way.
std::expected<platform::Picture, std::string> decode_picture(std::string_view bytes) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
    return decode_png(bytes);
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::unexpected(std::string("out of memory"));
    int w = 0, h = 0, sub = 0, space = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(tj, data, size, &w, &h, &sub, &space) != 0 || w <= 0 || h <= 0) {
      std::string e = tjGetErrorStr2(tj);
      tjDestroy(tj);
      return std::unexpected(e);
    }
    // Width and height come from the header alone, so an oversized picture is turned away before
    // its buffer is allocated.
    if (std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxDecodeBytes) {
      tjDestroy(tj);
      return std::unexpected(std::string("the picture is too large"));
    }
    platform::Picture out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.rgba.resize(std::size_t(w) * h * 4);
    const int done = tjDecompress2(tj, data, size, out.rgba.data(), w, 0, h, TJPF_RGBA, 0);
    // The message is copied while the handle still exists; it belongs to the handle.
    std::string e = done != 0 ? tjGetErrorStr2(tj) : "";
    tjDestroy(tj);
    if (done != 0) return std::unexpected(e);
    return out;
  }
  return std::unexpected(std::string("not a PNG or JPEG picture"));
}

std::expected<std::string, std::string> encode_jpeg(const platform::Picture& p, int quality) {
  // JPEG has no alpha: what is see-through is laid on white.
  std::vector<std::uint8_t> rgb(std::size_t(p.width) * p.height * 3);
  // Each channel is mixed with white by its alpha: black at alpha 128 gives (0 * 128 + 255 * 127)
  // / 255 = 127, and alpha 0 gives 255.
  for (std::size_t i = 0, n = std::size_t(p.width) * p.height; i < n; ++i) {
    const unsigned a = p.rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<std::uint8_t>((p.rgba[i * 4 + c] * a + 255 * (255 - a)) / 255);
  }
  tjhandle tj = tjInitCompress();
  if (!tj) return std::unexpected(std::string("out of memory"));
  // Left null so that TurboJPEG allocates the buffer itself; it must then be given back with
  // tjFree, after the bytes are copied into `out`.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int done = tjCompress2(tj, rgb.data(), static_cast<int>(p.width), 0,
                               static_cast<int>(p.height), TJPF_RGB, &jpeg, &size, TJSAMP_420,
                               quality, 0);
  std::string e = done != 0 ? tjGetErrorStr2(tj) : "";
  std::string out;
  if (done == 0) out.assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  if (done != 0) return std::unexpected(e);
  return out;
}

// ---- The drop ---------------------------------------------------------------------------------

namespace {

// `path` is used to reach the file, `name` for everything shown or stored, as it is repaired to
// valid UTF-8.
struct Taken {
  fs::path path;
  std::string name;  // the last component, as text
};

std::string name_of(const fs::path& path) {
  auto name = path.filename().string();
  // A path that ends in a slash has no last component.
  if (name.empty()) return "file";
  return framework::utf8::repair(name);
}

// Only what the user can read and is a plain file: no links (which could lead anywhere),
// folders, devices or pipes (which could block a read forever).
std::optional<std::string> skip_reason(const fs::path& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would report its target and the link test below could
  // never match.
  if (::lstat(path.c_str(), &st) != 0) return "it is not there";
  if (S_ISLNK(st.st_mode)) return "it is a link";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a plain file";
  // access follows links, so it comes after they are ruled out.
  if (::access(path.c_str(), R_OK) != 0) return "it cannot be read";
  return std::nullopt;
}

struct Picture64 {
  std::string mime;
  std::string base64;
};

// The picture as it goes into the note, or none to keep it as a file.
std::optional<Picture64> embed_picture(const Taken& f, std::size_t& budget) {
  // The note receives re-encoded pixels, not the file's bytes. Any failure here gives none rather
  // than an error, and `budget`, counted in base64 characters, shrinks only when a picture is
  // really returned.
  std::error_code ec;
  const auto size = fs::file_size(f.path, ec);
  if (ec || size > kMaxCopiedBytes) return std::nullopt;
  auto bytes = read_all(f.path, kMaxCopiedBytes);
  if (!bytes) return std::nullopt;
  auto picture = decode_picture(*bytes);
  if (!picture) return std::nullopt;
  const auto [w, h] = fit_within(picture->width, picture->height, kMaxPictureSide);
  if (w != picture->width || h != picture->height) *picture = resize_lanczos3(*picture, w, h);
  // The name chooses the output format: PNG stays PNG as long as it fits, everything else becomes
  // JPEG.
  const bool png = lower_ascii(extension_of(f.name)) == "png";
  Picture64 out;
  if (png) {
    auto encoded = capture::encode_png(*picture);
    if (!encoded) return std::nullopt;
    out = {"image/png", server::base64_encode(std::string_view(
                            reinterpret_cast<const char*>(encoded->data()), encoded->size()))};
    // Base64 turns 3 bytes into 4 characters: with a budget of 1,000,000, a PNG of 900,000 bytes
    // needs 1,200,000 and is tried again as JPEG.
    if (out.base64.size() > budget) {
      // A screenshot as PNG is large; as JPEG it usually fits.
      auto jpeg = encode_jpeg(*picture, 75);
      if (!jpeg) return std::nullopt;
      out = {"image/jpeg", server::base64_encode(*jpeg)};
    }
  } else {
    auto jpeg = encode_jpeg(*picture, 75);
    if (!jpeg) return std::nullopt;
    out = {"image/jpeg", server::base64_encode(*jpeg)};
  }
  if (out.base64.size() > budget) return std::nullopt;
  budget -= out.base64.size();
  return out;
}

// Takes the note out again, with whatever was copied for it.
void remove_half_made(framework::App& app, const std::string& id) {
  // Takes the store's lock itself, so callers must not hold it. A failed removal is only logged,
  // as the caller already has the first error to report.
  auto store = notes::get_state(app).lock();
  if (auto removed = notes::remove_note(*store, id); !removed)
    framework::log::warn(kTarget, "notch: dropped files: {}", removed.error());
}

}  // namespace

std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Without an overwrite option an existing target is an error, so a file that is already there is
  // never replaced.
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// Fails as a whole or gives one note for all files taken. Refused paths do not stop the others;
// they come back in `skipped` with their reasons.
std::expected<DropResult, std::string> drop_files(framework::App& app,
                                                  const std::vector<fs::path>& paths,
                                                  const DropOptions& options) {
  std::size_t budget = options.picture_budget;
  DropResult result;
  std::vector<Taken> files;
  for (const auto& path : paths) {
    // Only accepted files count towards the limit; paths after the last accepted one are not
    // looked at.
    if (files.size() == kMaxDroppedFiles) break;
    if (auto reason = skip_reason(path)) {
      result.skipped.push_back(fmt::format("{}: {}", name_of(path), *reason));
      continue;
    }
    files.push_back({path, name_of(path)});
  }
  // Also the answer to an empty list; it comes before the note is created, so nothing has to be
  // undone.
  if (files.empty()) return std::unexpected(std::string("Only files can be dropped here."));

  // One file lends the note its name, "report.pdf" giving "report"; several files leave the title
  // empty.
  const std::string title = files.size() == 1 ? stem_of(files.front().name) : std::string();
  std::string id;
  fs::path folder;
  {
    // The block ends the lock before the files are read, so other users of the store do not wait
    // for decoding and copying. The id and folder are copied out for use without it.
    auto store = notes::get_state(app).lock();
    auto made = notes::create_note(*store, std::nullopt, title);
    if (!made) return std::unexpected(made.error());
    id = made->id;
    folder = store->root / id / "files";
  }
  sync_::request_soon();

  std::string html, text;
  std::vector<std::string> attachments;
  // The way out for every error once the note exists.
  auto fail = [&](std::string message) -> std::expected<DropResult, std::string> {
    remove_half_made(app, id);
    return std::unexpected(std::move(message));
  };
  for (const auto& f : files) {
    if (is_picture_name(f.name)) {
      // A picture that cannot be decoded or exceeds the budget falls through and is treated like
      // any other file.
      if (auto picture = embed_picture(f, budget)) {
        html += fmt::format("<p><img src=\"data:{};base64,{}\" alt=\"{}\"></p>", picture->mime,
                            picture->base64, escape_html(f.name));
        text += "\xEF\xBF\xBC\n";
        continue;
      }
    }
    std::error_code ec;
    const auto size = fs::file_size(f.path, ec);
    // Too big to copy: the note only mentions the name, and no attachment is recorded. If the size
    // cannot be read, the copy is tried and reports the error.
    if (!ec && size > kMaxCopiedBytes) {
      html += fmt::format("<p>{} (too big to keep in a note)</p>", escape_html(f.name));
      text += f.name + "\n";
      continue;
    }
    // Made on the first real copy, so embedded pictures alone do not need the folder; an existing
    // folder is no error.
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // Asked after the earlier copies are in place, so two dropped files called "a.txt" become
    // "a.txt" and "a 2.txt".
    const auto stored = stored_name(f.name, folder);
    if (auto copied = options.copy(f.path, folder / stored); !copied)
      return fail(fmt::format("{} could not be copied ({}).", f.name, copied.error()));
    html += fmt::format("<p><a href=\"bl-file:{}/{}\">\xF0\x9F\x93\x8E {}</a></p>", id,
                        escape_html(link_name(stored)), escape_html(stored));
    text += stored + "\n";
    attachments.push_back(stored);
  }
  html += "<p><br></p>";
  {
    auto store = notes::get_state(app).lock();
    notes::Save save;
    save.html = std::move(html);
    save.text = std::move(text);
    save.attachments = std::move(attachments);
    if (auto saved = notes::save_note(*store, id, save); !saved) {
      // `fail` takes this lock again through remove_half_made, so it has to be released first.
      store.unlock();
      return fail(saved.error());
    }
  }
  sync_::request_soon();
  sync_::emit_notes_changed(app, std::nullopt);
  result.note_id = id;
  return result;
}

// `app` is captured by reference in the worker and in the posted step, so it must outlive both.
void handle_drop(framework::App& app, const platform::DropEvent& event) {
  using platform::DropKind;
  switch (event.kind) {
    case DropKind::Over:
      return;
    case DropKind::Enter: {
      // The lock is a temporary that ends with this statement; is_open and open below run without
      // it.
      lock_state()->keep_open = true;
      if (!is_open()) {
        app.emit_to("pill", "pill-command", Json{{"kind", "notes"}});
        open(app);
      }
      app.emit_to("pill", "pill-drop-target", true);
      return;
    }
    case DropKind::Leave:
      lock_state()->keep_open = false;
      app.emit_to("pill", "pill-drop-target", false);
      return;
    case DropKind::Drop:
      break;
  }
  // A drop also ends the hovering, so the same two steps as for Leave come first.
  lock_state()->keep_open = false;
  app.emit_to("pill", "pill-drop-target", false);
  // Reading, scaling and copying files can take long: never on the main thread.
  app.runtime().post_blocking([&app, paths = event.paths] {
    // Works on its own copy of the paths, since `event` may be gone by the time this runs.
    auto made = drop_files(app, paths);
    std::vector<std::string> notices;
    if (made) notices = made->skipped;
    for (const auto& s : notices) framework::log::warn(kTarget, "notch: dropped files: {} skipped", s);
    if (!made) {
      framework::log::warn(kTarget, "notch: dropped files: {}", made.error());
      app.emit_to("pill", "pill-drop-message", Json{{"text", made.error()}});
      return;
    }
    // The note was made, but some paths were refused; the page gets them in one line, such as
    // "Left out: a: it is a link; b: it is a folder".
    if (!notices.empty()) {
      std::string joined;
      for (const auto& s : notices) joined += (joined.empty() ? "" : "; ") + s;
      app.emit_to("pill", "pill-drop-message", Json{{"text", "Left out: " + joined}});
    }
    // Copied because `made` ends with the worker's function, possibly before the posted step runs.
    const auto id = made->note_id;
    (void)app.post([&app, id] {
      // Asked again here, as the panel may have been closed while the files were being copied.
      if (!is_open()) open(app);
      focus_window(app);
      app.emit_to("pill", "pill-command", Json{{"kind", "note"}, {"id", id}});
    });
  });
}

}  // namespace pill
