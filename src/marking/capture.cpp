/*
 * Turns a stroke drawn over a display into a small inked PNG, a grey signature and a thumbnail.
 * take_display copies the screen and finish makes that copy a shared picture; cut_out then leads a
 * picture through crop_for_stroke, cut, ink_stroke, scale_for, resize and encode_png. Geometry
 * starts in view points and becomes picture pixels through one factor, pixels_per_point. The
 * signature and the thumbnail are made from the plain cut-out on a second thread, so those pixels
 * must not change once that thread has started. Failures travel as text in std::expected.
 */
#include "marking/capture.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <future>
#include <limits>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace capture {
namespace {

constexpr double kGrow = 6;         // points around the stroke's box
constexpr double kPadShare = 0.45;  // of the grown box, each side
// Least margins in points: they win while the grown box is narrower than about 156 points (70 /
// 0.45) or lower than about 133 (60 / 0.45).
constexpr double kMinPadX = 70, kMinPadY = 60;
constexpr double kMinWidth = 460, kMinHeight = 320;
// Most cells along either side of the signature grid: the middle 600 × 600 pixels with 3-pixel
// cells, 1200 × 1200 with 6-pixel cells.
constexpr std::uint32_t kSignatureCells = 200;

// A double as a whole number within the range of int64; not-a-number counts as 0.
std::int64_t whole(double v) {
  // std::clamp would let a NaN through, and casting one to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Just under 2^63 (about 9.22e18), so the cast cannot overflow; infinities end at the limit too.
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Half away from zero, as std::round does.
std::int64_t round_whole(double v) { return whole(std::round(v)); }

// The weights add up to 1000, so white gives 255 and the result fits a byte. The division drops
// the fraction: pure red is 76.245, stored as 76. Alpha is not read.
std::uint8_t grey(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
}

// ---- PNG --------------------------------------------------------------------------------

void png_write_to_bytes(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the Bytes that encode_png_into registered; libpng calls this many times and
  // the pieces are appended in order.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

// A vector needs no flushing, but libpng must be given a function: with none it falls back on its
// own, which takes the io pointer for a FILE.
void png_flush_nothing(png_structp) {}

// An error handler of libpng must not return. This one keeps the text in encode_png_into's string,
// then jumps to the setjmp in write_png.
void png_keep_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message ? message : "";
  png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

// Everything that libpng may jump out of lives here, with nothing to destroy on the way.
bool write_png(png_structp png, png_infop info, const platform::Picture& picture) {
  // setjmp gives 0 at first and 1 after png_keep_error's jump, so a libpng error in the calls
  // below becomes a false return.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  // Each row takes the best of the None, Sub and Up filters: screen pictures gain little
  // from Average and Paeth, which cost about a third of the encoding time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FAST_FILTERS);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{picture.width} * 4;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png, picture.rgba.data() + y * stride);
  // Writes the rest of the compressed data and the closing chunk; without it the PNG is
  // incomplete.
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// ---- Display ----------------------------------------------------------------------------

std::expected<std::uint32_t, std::string> display_at_frame_center(const Frame& frame,
                                                                  double scale) {
  // Zero, a negative scale and NaN all fail the comparison and count as 1, so the divisions below
  // have a usable divisor.
  const double s = scale > 0 ? scale : 1.0;
  // The centre is later rounded to a whole point before it goes back to pixels: a frame at x 0,
  // 1921 wide, at scale 2 has its centre at 480.25 points and is looked up at pixel 960.
  const double cx = (frame.x + frame.width / 2.0) / s;
  const double cy = (frame.y + frame.height / 2.0) / s;
  auto fail = [&](const std::string& why) {
    return std::unexpected(fmt::format("no screen at {},{}: {}", cx, cy, why));
  };
  auto bounds = platform::screen()->bounds();
  if (!bounds) return fail(bounds.error());
  // The desktop's pixels are its global coordinates; the centre is looked up there.
  const double x = std::round(cx) * s;
  const double y = std::round(cy) * s;
  // The left and top edges belong to the desktop, the right and bottom ones do not. The sums are
  // done in double, so they cannot overflow an integer.
  if (x < bounds->x || y < bounds->y || x >= double(bounds->x) + bounds->width ||
      y >= double(bounds->y) + bounds->height)
    return fail("Monitor not found");
  // The desktop counts as one display, so success gives index 0; take_display looks only at
  // whether the lookup succeeded.
  return 0u;
}

// The result carries the screen along with the raw copy, because finish later hands the pixel
// buffer back to that same screen.
std::expected<TakenDisplay, std::string> take_display(const Frame& frame, double scale) {
  auto display = display_at_frame_center(frame, scale);
  if (!display) return std::unexpected(display.error());
  auto screen = platform::screen();
  auto raw = screen->capture_raw({frame.x, frame.y, frame.width, frame.height});
  if (!raw) return std::unexpected(fmt::format("screen picture failed: {}", raw.error()));
  return TakenDisplay{std::move(screen), std::move(*raw), frame, scale};
}

DisplayPicture finish(TakenDisplay taken) {
  auto* made = new platform::Picture(taken.raw->picture());
  taken.raw.reset();  // the screen's memory is free for the next capture
  // When the last holder lets the picture go, its pixels go back to the screen for the next
  // capture to fill.
  std::shared_ptr<const platform::Picture> shared(
      made, [screen = std::move(taken.screen)](const platform::Picture* done) {
        auto* owned = const_cast<platform::Picture*>(done);  // made non-const just above
        // The deleter's own reference has kept the screen alive until now, on whichever thread the
        // last holder lets go. The pixels must be moved out before the picture is deleted.
        screen->recycle(std::move(owned->rgba));
        delete owned;
      });
  return DisplayPicture{std::move(shared), taken.frame, taken.scale};
}

// Runs both steps back to back on the calling thread.
std::expected<DisplayPicture, std::string> capture_display(const Frame& frame, double scale) {
  auto taken = take_display(frame, scale);
  if (!taken) return std::unexpected(taken.error());
  return finish(std::move(*taken));
}

// ---- Cut-out ----------------------------------------------------------------------------

std::expected<Crop, std::string> crop_for_stroke(std::span<const framework::Point> points,
                                                 ViewSize view, std::uint32_t picture_width,
                                                 std::uint32_t picture_height) {
  if (points.empty()) return std::unexpected("nothing marked");
  double min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
  for (const auto& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // For a stroke from (300, 300) to (500, 340) the grown box is 212 × 52 at 294, 294. Margins of
  // 95.4 and 60 make it 402.8 × 172 at 198.6, 234, and the least size makes it 460 × 320 at 170,
  // 160.
  double x0 = min_x - kGrow, y0 = min_y - kGrow;
  double w = max_x - min_x + 2 * kGrow, h = max_y - min_y + 2 * kGrow;
  const double pad_x = std::max(kPadShare * w, kMinPadX);
  const double pad_y = std::max(kPadShare * h, kMinPadY);
  x0 -= pad_x;
  w += 2 * pad_x;
  y0 -= pad_y;
  h += 2 * pad_y;
  // What is missing is split between both sides, so the box keeps its centre.
  if (w < kMinWidth) {
    x0 -= (kMinWidth - w) / 2;
    w = kMinWidth;
  }
  if (h < kMinHeight) {
    y0 -= (kMinHeight - h) / 2;
    h = kMinHeight;
  }
  // Slides the rectangle onto the view before anything is cut off: in a view 800 wide, a start of
  // 500 with width 460 becomes 340. If the view is narrower than the rectangle, it starts at 0 and
  // loses its right part below.
  double x = std::max(x0, 0.0);
  if (x + w > view.width) x = std::max(view.width - w, 0.0);
  double y = std::max(y0, 0.0);
  if (y + h > view.height) y = std::max(view.height - h, 0.0);

  Crop crop;
  // Edges are rounded outwards, so whole points still cover the fractional rectangle: 10.4 to
  // 470.4 becomes 10 to 471, 461 wide.
  crop.left = std::floor(x);
  crop.top = std::floor(y);
  const double right = std::ceil(std::min(x + w, view.width));
  const double bottom = std::ceil(std::min(y + h, view.height));
  crop.width = std::max(right - crop.left, 0.0);
  crop.height = std::max(bottom - crop.top, 0.0);

  // The widths alone give the factor, and it serves both axes: 2880 pixels over 1440 points is 2.
  // The floor of 1 avoids dividing by a view without width.
  const double p = picture_width / std::max(view.width, 1.0);
  crop.pixels_per_point = p;
  const std::int64_t px = std::max<std::int64_t>(round_whole(crop.left * p), 0);
  const std::int64_t py = std::max<std::int64_t>(round_whole(crop.top * p), 0);
  // The subtraction is done in int64: an origin past the picture's edge gives a negative number,
  // taken as 0, and so ends in the error below instead of wrapping to a huge size.
  const std::int64_t pw = std::clamp<std::int64_t>(round_whole(crop.width * p), 0,
                                                   std::max<std::int64_t>(picture_width - px, 0));
  const std::int64_t ph = std::clamp<std::int64_t>(round_whole(crop.height * p), 0,
                                                   std::max<std::int64_t>(picture_height - py, 0));
  if (pw == 0 || ph == 0) return std::unexpected("the mark is off the screen");
  // With pw and ph above 0, px and py lie inside the picture, so these casts lose nothing.
  crop.px = static_cast<std::uint32_t>(px);
  crop.py = static_cast<std::uint32_t>(py);
  crop.pw = static_cast<std::uint32_t>(pw);
  crop.ph = static_cast<std::uint32_t>(ph);
  return crop;
}

platform::Picture cut(const platform::Picture& picture, std::uint32_t x, std::uint32_t y,
                      std::uint32_t width, std::uint32_t height) {
  // The origin is limited first, so the subtractions below cannot wrap under zero. In a picture
  // 100 wide, 50 pixels from x 90 become 10, and from x 120 none.
  x = std::min(x, picture.width);
  y = std::min(y, picture.height);
  width = std::min(width, picture.width - x);
  height = std::min(height, picture.height - y);
  platform::Picture out{width, height, Bytes(std::size_t{width} * height * 4)};
  const std::size_t src_stride = std::size_t{picture.width} * 4;
  const std::size_t dst_stride = std::size_t{width} * 4;
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(out.rgba.data() + row * dst_stride,
                picture.rgba.data() + (y + row) * src_stride + std::size_t{x} * 4, dst_stride);
  return out;
}

// Measures from each pixel's centre to the nearest point of the segment and turns that distance
// into coverage. `mask` must hold width × height cells.
void draw_capsule(std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                  double ax, double ay, double bx, double by, double radius) {
  if (width == 0 || height == 0) return;
  const double max_col = width - 1.0, max_row = height - 1.0;
  // A capsule outside the mask is clamped to the edge column or row; there the distance gives
  // coverage 0 and the old values stay.
  const auto col0 = whole(std::clamp(std::floor(std::min(ax, bx) - radius), 0.0, max_col));
  const auto col1 = whole(std::clamp(std::ceil(std::max(ax, bx) + radius), 0.0, max_col));
  const auto row0 = whole(std::clamp(std::floor(std::min(ay, by) - radius), 0.0, max_row));
  const auto row1 = whole(std::clamp(std::ceil(std::max(ay, by) + radius), 0.0, max_row));
  if (col0 > col1 || row0 > row1) return;
  const double dx = bx - ax, dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  for (auto j = row0; j <= row1; ++j) {
    for (auto i = col0; i <= col1; ++i) {
      const double cx = i + 0.5, cy = j + 0.5;
      double u = 0;
      // `u` is the place of the nearest point along the segment, 0 at a and 1 at b; the clamp
      // makes the round ends. When a and b coincide it stays 0, which avoids dividing by zero and
      // draws a disc.
      if (length2 > 0) u = std::clamp(((cx - ax) * dx + (cy - ay) * dy) / length2, 0.0, 1.0);
      const double ex = cx - (ax + u * dx), ey = cy - (ay + u * dy);
      // The edge fades over one pixel: with radius 5, a distance of 4.5 gives 1, 5 gives 0.5 and
      // 5.5 gives 0.
      const double coverage = std::clamp(radius + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
      const auto value = static_cast<std::uint8_t>(std::min(std::floor(coverage * 255), 255.0));
      auto& cell = mask[static_cast<std::size_t>(j) * width + static_cast<std::size_t>(i)];
      // Taking the larger value, not the sum, keeps the joints between segments from looking
      // heavier than the line.
      cell = std::max(cell, value);
    }
  }
}

void ink_stroke(platform::Picture& picture, std::span<const framework::Point> points,
                double radius) {
  if (points.empty() || picture.empty()) return;
  // The whole stroke is gathered here before any blending, so a pixel crossed by several segments
  // is tinted once.
  std::vector<std::uint8_t> mask(std::size_t{picture.width} * picture.height, 0);
  // One point makes no segment, so a capsule with equal ends paints it as a dot.
  if (points.size() == 1) {
    draw_capsule(mask, picture.width, picture.height, points[0].x, points[0].y, points[0].x,
                 points[0].y, radius);
  } else {
    for (std::size_t i = 1; i < points.size(); ++i)
      draw_capsule(mask, picture.width, picture.height, points[i - 1].x, points[i - 1].y,
                   points[i].x, points[i].y, radius);
  }
  constexpr double ink[3] = {kInkRed, kInkGreen, kInkBlue};
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const std::uint8_t m = mask[i];
    if (m == 0) continue;
    // Full coverage gives 148 / 255, about 0.58: the red of a white pixel becomes 0.58 × 108 +
    // 0.42 × 255, stored as 170.
    const double t = (m / 255.0) * (kInkStrength / 255.0);
    std::uint8_t* px = picture.rgba.data() + i * 4;
    for (int c = 0; c < 3; ++c)
      px[c] = static_cast<std::uint8_t>(std::min(std::round(t * ink[c] + (1 - t) * px[c]), 255.0));
    px[3] = 255;
  }
}

double scale_for(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return 1.0;
  const double w = width, h = height;
  // For 2000 × 1000 the long side allows 0.784 and the area about 0.758; the smaller wins and the
  // picture becomes 1516 × 758.
  return std::min({kMaxLongSide / std::max(w, h), 1.0, std::sqrt(kMaxPixels / (w * h))});
}

platform::Picture resize(const platform::Picture& picture, std::uint32_t width,
                         std::uint32_t height, bool triangle) {
  platform::Picture out{width, height, Bytes(std::size_t{width} * height * 4)};
  // A source or target without pixels gives back the zero-filled buffer, and the resizer is not
  // called.
  if (picture.empty() || width == 0 || height == 0) return out;
  const auto filter = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_CATMULLROM;
  // All four channels are filtered alike, none marked as alpha, and the linear setting averages
  // the stored bytes without an sRGB conversion.
  stbir_resize(picture.rgba.data(), static_cast<int>(picture.width),
               static_cast<int>(picture.height), static_cast<int>(picture.width * 4),
               out.rgba.data(), static_cast<int>(width), static_cast<int>(height),
               static_cast<int>(width * 4), STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
               STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, filter, filter, STBIR_COLORSPACE_LINEAR,
               nullptr);
  return out;
}

std::expected<void, std::string> encode_png_into(const platform::Picture& picture, Bytes& out) {
  // write_png reads rows straight from the vector by width and height, so a short buffer would be
  // read past its end.
  if (picture.rgba.size() < std::size_t{picture.width} * picture.height * 4)
    return std::unexpected("the picture is shorter than its size says");
  // The error handler writes here through a pointer, so the string must outlive `png`.
  std::string message;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_keep_error, png_ignore_warning);
  if (!png) return std::unexpected("the PNG encoder could not start");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("the PNG encoder could not start");
  }
  out.clear();
  // A first guess of one byte a pixel, a quarter of the raw size; longer output just grows the
  // vector.
  out.reserve(std::size_t{picture.width} * picture.height + 1024);
  png_set_write_fn(png, &out, png_write_to_bytes, png_flush_nothing);
  const bool ok = write_png(png, info, picture);
  // Reached after a libpng error too, since the jump lands inside write_png; both structs are
  // freed either way.
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    // Drops the half-written PNG, so that a caller's buffer does not keep a broken one.
    out.clear();
    return std::unexpected(message.empty() ? std::string("PNG encoding failed") : message);
  }
  return {};
}

std::expected<Bytes, std::string> encode_png(const platform::Picture& picture) {
  Bytes out;
  auto done = encode_png_into(picture, out);
  if (!done) return std::unexpected(done.error());
  return out;
}

// ---- Signature and thumbnail ------------------------------------------------------------

std::vector<double> blur_5tap(const std::vector<double>& grid, std::uint32_t columns,
                              std::uint32_t rows) {
  constexpr double kWeights[5] = {1, 4, 6, 4, 1};
  if (columns == 0 || rows == 0 || grid.size() < std::size_t{columns} * rows) return grid;
  // Repeats the edge cells: in a row of 10, index -1 reads cell 0 and index 11 reads cell 9.
  auto at = [](std::int64_t i, std::uint32_t n) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1));
  };
  // Each pass writes to a new grid, because in place a cell would mix neighbours already blurred
  // with ones not yet done.
  std::vector<double> across(grid.size());
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) {
      double sum = 0;
      for (int k = 0; k < 5; ++k)
        sum += kWeights[k] * grid[std::size_t{r} * columns + at(std::int64_t{c} + k - 2, columns)];
      // The weights add up to 16, so an even grid stays as it is; a lone 16 spreads to 1 4 6 4 1
      // along its row.
      across[std::size_t{r} * columns + c] = sum / 16;
    }
  std::vector<double> out(grid.size());
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) {
      double sum = 0;
      for (int k = 0; k < 5; ++k)
        sum += kWeights[k] * across[at(std::int64_t{r} + k - 2, rows) * columns + c];
      out[std::size_t{r} * columns + c] = sum / 16;
    }
  return out;
}

Signature signature(const platform::Picture& cut_out, double scale) {
  // A cell covers 3 × 3 points on both kinds of display.
  const std::uint32_t block = scale >= 1.5 ? 6 : 3;
  const std::uint32_t side = kSignatureCells * block;
  const std::uint32_t rw = std::min(cut_out.width, side), rh = std::min(cut_out.height, side);
  const std::uint32_t ox = (cut_out.width - rw) / 2, oy = (cut_out.height - rh) / 2;
  // A 1000 × 700 cut-out with 6-pixel blocks gives 166 × 116 cells; the 4 pixels left over at the
  // right and the bottom are not read.
  const std::uint32_t columns = std::max(rw / block, 1u), rows = std::max(rh / block, 1u);
  // A side shorter than one block still makes one cell, averaged over the pixels there are.
  const std::uint32_t bw = std::min(block, rw), bh = std::min(block, rh);

  std::vector<double> grid(std::size_t{columns} * rows, 0);
  // An empty cut-out skips this and yields a single cell of 0, with no division by zero.
  if (bw > 0 && bh > 0) {
    const std::size_t stride = std::size_t{cut_out.width} * 4;
    for (std::uint32_t r = 0; r < rows; ++r)
      for (std::uint32_t c = 0; c < columns; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t j = 0; j < bh; ++j) {
          const std::uint8_t* row =
              cut_out.rgba.data() + (oy + r * block + j) * stride + std::size_t{ox + c * block} * 4;
          for (std::uint32_t i = 0; i < bw; ++i) sum += grey(row + i * 4);
        }
        grid[std::size_t{r} * columns + c] =
            static_cast<double>(sum) / (static_cast<double>(bw) * bh);
      }
  }
  // Two passes let a cell draw on neighbours up to four cells away in each direction.
  grid = blur_5tap(blur_5tap(grid, columns, rows), columns, rows);

  Signature out;
  out.columns = columns;
  out.rows = rows;
  out.width = cut_out.width;
  out.height = cut_out.height;
  out.cells.reserve(grid.size());
  for (double v : grid)
    out.cells.push_back(static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)));
  return out;
}

std::optional<Bytes> thumbnail(const platform::Picture& cut_out) {
  if (cut_out.empty()) return std::nullopt;
  const double w = cut_out.width, h = cut_out.height;
  const double t = std::min(kThumbnailSide / std::max(w, h), 1.0);
  // At least one pixel a side: a 3000 × 4 strip scales to 240 × 0.32, which would round to no
  // rows. A 460 × 320 cut-out becomes 240 × 167.
  const auto tw = static_cast<std::uint32_t>(std::max<std::int64_t>(round_whole(t * w), 1));
  const auto th = static_cast<std::uint32_t>(std::max<std::int64_t>(round_whole(t * h), 1));
  Bytes png;
  // A cut-out already small enough is encoded directly, without a resized copy.
  auto done = tw == cut_out.width && th == cut_out.height
                  ? encode_png_into(cut_out, png)
                  : encode_png_into(resize(cut_out, tw, th, true), png);
  if (!done) return std::nullopt;
  return png;
}

// ---- The marked picture -----------------------------------------------------------------

std::expected<MarkedPicture, std::string> cut_out(std::span<const framework::Point> points,
                                                  ViewSize view, const platform::Picture& display,
                                                  double scale) {
  auto crop = crop_for_stroke(points, view, display.width, display.height);
  if (!crop) return std::unexpected(crop.error());
  auto plain =
      std::make_shared<platform::Picture>(cut(display, crop->px, crop->py, crop->pw, crop->ph));
  if (plain->empty()) return std::unexpected("empty picture");

  // The signature and the thumbnail need only the plain cut-out: they are made on a thread
  // of their own while this one inks, scales and encodes the picture.
  struct Side {
    Signature signature;
    std::optional<Bytes> thumbnail;
  };
  // The task holds its own reference to the plain cut-out, read-only, so the pixels live as long
  // as it needs them.
  auto side = std::async(std::launch::async, [plain = std::shared_ptr<const platform::Picture>(plain),
                                               scale] {
    return Side{signature(*plain, scale), thumbnail(*plain)};
  });

  const double p = crop->pixels_per_point;
  std::vector<framework::Point> ink_points;
  ink_points.reserve(points.size());
  // From view points to pixels of the cut-out: at 2 pixels a point and px 340, x 200 lands at 60.
  for (const auto& pt : points) ink_points.push_back({pt.x * p - crop->px, pt.y * p - crop->py});
  // The ink goes on a copy: the other thread may still be reading `plain`, which is also returned
  // without ink.
  platform::Picture inked = *plain;
  // Half the line's width in pixels, 11 at 2 pixels a point, and at least 0.5 so that the line
  // does not vanish at small factors.
  ink_stroke(inked, ink_points, std::max(p * kStrokeWidthPoints * 0.5, 0.5));

  const double s = scale_for(inked.width, inked.height);
  if (s < 1) {
    const auto w = static_cast<std::uint32_t>(std::max(std::floor(s * inked.width), 1.0));
    const auto h = static_cast<std::uint32_t>(std::max(std::floor(s * inked.height), 1.0));
    inked = resize(inked, w, h);
  }

  MarkedPicture out;
  auto png = encode_png(inked);
  // Waits for the other thread and passes on an exception thrown there, before the PNG's own
  // result is looked at.
  Side made = side.get();
  if (!png) return std::unexpected(png.error());
  out.png = std::move(*png);
  out.width = inked.width;
  out.height = inked.height;
  // Takes the size from `plain`, since `inked` may have been scaled down; `plain` must not be
  // moved away before this.
  out.crop_px = {double(crop->px), double(crop->py), double(plain->width), double(plain->height)};
  out.signature = std::move(made.signature);
  out.thumbnail = std::move(made.thumbnail);
  out.cut_out = std::move(plain);
  return out;
}

}  // namespace capture
