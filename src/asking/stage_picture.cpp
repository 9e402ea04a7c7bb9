// The stage's picture of its 3D card. The page that draws it runs model-written code and
// may answer anything: the JPEG's declared size is checked before any pixel is decoded.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "asking/stage.hpp"
#include "base/encoding.hpp"
#include "framework/log.hpp"

namespace stage {

using framework::Json;

namespace {

constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
// Counted in base64 characters after the prefix. Four characters carry three bytes, so the JPEG
// itself can be about 3,000,000 bytes at most.
constexpr std::size_t kMaxBase64 = 4'000'000;
// Limit on the decoded pixels at three bytes each. 13000x13000 needs 507,000,000 bytes and passes
// under 536,870,912, while 14000x14000 needs 588,000,000 and is refused.
constexpr std::uint64_t kMaxDecodeBytes = 512ull << 20;
constexpr int kMaxWidth = 640;

std::mutex problem_mutex;
// Guarded by problem_mutex. Only a failed take_picture writes it and a success leaves it alone, so
// it holds the latest problem, not the outcome of the latest attempt.
std::optional<std::string> problem_slot;

// Rows run top to bottom with no padding between them, so pixel (x, y) starts at (y * width + x) *
// 3. The codec calls pass a pitch of 0 and shrink indexes by hand, and both depend on this layout.
struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
};

std::string tj_error(tjhandle tj) { return tj ? tjGetErrorStr2(tj) : "out of memory"; }

// Returns nothing on success and the cause on failure. A failure while decoding the pixels leaves
// out already sized, so the caller must drop it whenever an error comes back.
std::optional<std::string> decode(const std::string& bytes, Rgb& out) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return std::string("out of memory");
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, sub = 0, space = 0;
  std::optional<std::string> error;
  if (tjDecompressHeader3(tj, data, size, &w, &h, &sub, &space) != 0) {
    // The message belongs to the handle, so it is copied into a string before tjDestroy.
    error = tj_error(tj);
  } else if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) * 3 > kMaxDecodeBytes) {
    // Checked from the header alone, before a buffer for the pixels exists.
    error = "the declared size " + std::to_string(w) + "x" + std::to_string(h) +
            " is over the decoding limit";
  } else {
    out.width = w;
    out.height = h;
    out.px.resize(std::size_t(w) * std::size_t(h) * 3);
    if (tjDecompress2(tj, data, size, out.px.data(), w, 0, h, TJPF_RGB, 0) != 0)
      error = tj_error(tj);
  }
  tjDestroy(tj);
  return error;
}

// A triangle filter over the source pixels each target pixel covers.
Rgb shrink(const Rgb& in, int width, int height) {
  Rgb out{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
  // Source pixels per target pixel: 1280 wide shrunk to 640 gives sx = 2.
  const double sx = double(in.width) / width, sy = double(in.height) / height;
  // Finds only the window of source pixels to visit, cut off at the picture's edges. Floor and
  // ceil may take in an end pixel of weight zero, which the loops skip.
  auto weights = [](double centre, double radius, int limit, int& lo, int& hi) {
    lo = std::max(0, int(std::floor(centre - radius)));
    hi = std::min(limit - 1, int(std::ceil(centre + radius)));
  };
  for (int y = 0; y < height; ++y) {
    // Pixel centres sit at half steps. With sy = 2, target row 0 maps to source position 0.5,
    // midway between rows 0 and 1.
    const double cy = (y + 0.5) * sy - 0.5;
    // The radius never drops below one source pixel, otherwise a centre between two pixels could
    // find nothing to weigh.
    const double ry = std::max(1.0, sy);
    int y0 = 0, y1 = 0;
    weights(cy, ry, in.height, y0, y1);
    for (int x = 0; x < width; ++x) {
      const double cx = (x + 0.5) * sx - 0.5;
      const double rx = std::max(1.0, sx);
      int x0 = 0, x1 = 0;
      weights(cx, rx, in.width, x0, x1);
      double acc[3] = {0, 0, 0}, total = 0;
      for (int j = y0; j <= y1; ++j) {
        const double wy = std::max(0.0, 1.0 - std::abs(j - cy) / ry);
        if (wy == 0) continue;
        for (int i = x0; i <= x1; ++i) {
          const double wgt = wy * std::max(0.0, 1.0 - std::abs(i - cx) / rx);
          if (wgt == 0) continue;
          const unsigned char* p = &in.px[(std::size_t(j) * in.width + i) * 3];
          for (int c = 0; c < 3; ++c) acc[c] += wgt * p[c];
          total += wgt;
        }
      }
      unsigned char* o = &out.px[(std::size_t(y) * width + x) * 3];
      // Dividing by the summed weights keeps the brightness where the edge cuts the window. At
      // centre 0.5 and radius 2 the weights along one axis are 0.75, 0.75 and 0.25, so an even 200
      // adds up to 350 and 350 / 1.75 is 200 again.
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<unsigned char>(
            std::clamp(std::lround(total > 0 ? acc[c] / total : 0), 0L, 255L));
    }
  }
  return out;
}

std::optional<std::string> encode(const Rgb& in, std::string& out) {
  tjhandle tj = tjInitCompress();
  if (!tj) return std::string("out of memory");
  // Starting from null makes tjCompress2 allocate the buffer, which is why tjFree has to release
  // it, on the failure path too.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::optional<std::string> error;
  if (tjCompress2(tj, in.px.data(), in.width, 0, in.height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                  84, 0) != 0)
    error = tj_error(tj);
  else
    out.assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  return error;
}

// Sets the text and no JPEG. take_picture relies on that pairing when it dereferences the problem
// of a picture without a JPEG.
Picture problem(std::string text) { return Picture{std::nullopt, std::move(text)}; }

}  // namespace

// Page text ends up in the log, so characters outside the list, line breaks and non-ASCII bytes
// included, are dropped rather than replaced: "a<b>" becomes "ab". The limit of 120 counts kept
// characters.
std::string filter_problem(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == 120) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '.' || c == ',' || c == ':' || c == '\'' || c == '-';
    if (keep) out.push_back(c);
  }
  return out;
}

// A picture is decoded and encoded again even when it already fits, so the page's own bytes are
// never handed on.
Picture read_picture(const std::optional<Json>& answer, long long ms) {
  if (!answer) return problem("no answer from the page in " + std::to_string(ms) + " ms");
  if (answer->is_string()) {
    const std::string& text = answer->get_ref<const std::string&>();
    if (!text.starts_with(kPrefix)) return problem("the page's picture is not a JPEG");
    const std::string_view rest = std::string_view(text).substr(kPrefix.size());
    if (rest.size() > kMaxBase64)
      return problem("the picture is too big (" + std::to_string(rest.size()) + " bytes)");
    // Standard base64 with its "=" padding: the padding goes, the rest must decode.
    std::string_view body = rest;
    // Only a length that is a multiple of four can carry proper padding: "QQ==" becomes "QQ",
    // while "QQ=" goes to the decoder unchanged.
    if (body.size() % 4 == 0)
      for (int i = 0; i < 2 && body.ends_with('='); ++i) body.remove_suffix(1);
    // An empty body skips the base64 step and is then reported as an unreadable JPEG.
    auto bytes = body.empty() ? std::optional<std::string>(std::string())
                              : server::base64_decode(body);
    if (!bytes) return problem("the picture is not base64");
    Rgb rgb;
    if (auto e = decode(*bytes, rgb)) return problem("unreadable JPEG (" + *e + ")");
    if (rgb.width < 8 || rgb.height < 8)
      return problem("the picture is " + std::to_string(rgb.width) + "x" +
                     std::to_string(rgb.height));
    if (rgb.width > kMaxWidth) {
      // Keeps the proportions, rounding down: 1920x1080 becomes 640x360. A strip of 10000x8 would
      // round to 0, hence the minimum of 1. Height alone never causes shrinking.
      const int height = std::max(1, int(std::int64_t(rgb.height) * kMaxWidth / rgb.width));
      rgb = shrink(rgb, kMaxWidth, height);
    }
    std::string jpeg;
    if (auto e = encode(rgb, jpeg)) return problem("JPEG not made (" + *e + ")");
    return Picture{std::move(jpeg), std::nullopt};
  }
  if (answer->is_object() && answer->contains("none")) {
    const Json& v = (*answer)["none"];
    return problem(v.is_string() ? filter_problem(v.get_ref<const std::string&>()) : "?");
  }
  if (answer->is_object() && answer->contains("thrown")) {
    const Json& v = (*answer)["thrown"];
    return problem("the page failed: " +
                   (v.is_string() ? filter_problem(v.get_ref<const std::string&>()) : "?"));
  }
  return problem(std::string("the page answered ") +
                 (answer->is_null() ? "nothing" : "something else"));
}

std::optional<std::string> take_picture(framework::App& app) {
  auto& st = lock_state_ref(app);
  bool shown = false, ready = false, stuck = false;
  {
    // The flags are copied and the lock released before the page is asked, because that call may
    // take up to 8 seconds.
    std::lock_guard lock(st.mutex);
    shown = st.shown;
    ready = st.ready;
    stuck = st.stuck;
  }
  Picture got;
  if (!shown || !ready || stuck) {
    auto word = [](bool b) { return b ? "true" : "false"; };
    got = problem(std::string("stage shown ") + word(shown) + ", ready " + word(ready) +
                  ", stuck " + word(stuck));
  } else {
    const auto t0 = std::chrono::steady_clock::now();
    auto answer = call(app, "picture", Json::array(), std::chrono::milliseconds(8000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count();
    got = read_picture(answer, ms);
  }
  if (got.jpeg) return got.jpeg;
  framework::log::info(kLogTarget, "stage: no picture of the 3D card ({})", *got.problem);
  std::lock_guard lock(problem_mutex);
  problem_slot = got.problem;
  return std::nullopt;
}

std::optional<std::string> last_picture_problem() {
  std::lock_guard lock(problem_mutex);
  return problem_slot;
}

}  // namespace stage
