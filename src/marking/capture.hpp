#pragma once
// The pictures of a marking: the whole display under the pointer, captured when the
// marking starts, and the marked part cut out of it when the stroke ends, with a margin
// around the stroke, the stroke painted in as a soft blue line, scaled down to what a
// model takes and encoded as PNG. From the same cut-out, before the ink, come the picture
// signature (a small grid of blurred greys, by which the history finds the same picture
// again) and a thumbnail.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/geometry.hpp"
#include "platform/screen.hpp"

namespace capture {

using Bytes = std::vector<std::uint8_t>;

// A display: physical pixels of the whole desktop.
struct Frame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Frame&) const = default;
};

struct DisplayPicture {
  std::shared_ptr<const platform::Picture> picture;
  Frame frame;
  double scale = 1.0;  // pixels per point
};

// The display whose centre lies under the centre of `frame`; fails with
// "no screen at {cx},{cy}: {why}", the centre given in points.
std::expected<std::uint32_t, std::string> display_at_frame_center(const Frame& frame, double scale);
// The whole display under `frame`, at its native resolution. A failure of the screen
// facility reads "screen picture failed: {}".
std::expected<DisplayPicture, std::string> capture_display(const Frame& frame, double scale);

// The same capture in two steps: `take_display` has the display copy the screen now (what
// cannot wait), `finish` turns that copy into the picture later, on any thread. Until it
// is finished or dropped, the screen's next capture waits for it.
struct TakenDisplay {
  std::shared_ptr<platform::Screen> screen;
  std::unique_ptr<platform::RawCapture> raw;
  Frame frame;
  double scale = 1.0;
};
std::expected<TakenDisplay, std::string> take_display(const Frame& frame, double scale);
DisplayPicture finish(TakenDisplay taken);

// ---- The cut-out ------------------------------------------------------------------------

// The size of the mark view in points; the view covers the captured display.
struct ViewSize {
  double width = 0;
  double height = 0;
};

inline constexpr double kStrokeWidthPoints = 11;
inline constexpr std::uint8_t kInkRed = 108, kInkGreen = 178, kInkBlue = 255;
inline constexpr std::uint8_t kInkStrength = 148;  // of 255
inline constexpr double kMaxLongSide = 1568;
inline constexpr double kMaxPixels = 1'150'000;
inline constexpr double kThumbnailSide = 240;

// Where the cut-out lies: in view points (whole points, clamped to the view) and in pixels
// of the display picture.
struct Crop {
  double left = 0, top = 0, width = 0, height = 0;  // points
  double pixels_per_point = 1;
  std::uint32_t px = 0, py = 0, pw = 0, ph = 0;  // pixels
  bool operator==(const Crop&) const = default;
};

// The rectangle around the stroke: its box grown by 6 points, a margin of 45 % (at least
// 70 points across and 60 down), at least 460 × 320 points, kept on the view. Fails with
// "nothing marked" without points and "the mark is off the screen" when no pixel of the
// picture is left.
std::expected<Crop, std::string> crop_for_stroke(std::span<const framework::Point> points,
                                                 ViewSize view, std::uint32_t picture_width,
                                                 std::uint32_t picture_height);

// A copy of the rectangle of `picture`, cut at the picture's edges.
platform::Picture cut(const platform::Picture& picture, std::uint32_t x, std::uint32_t y,
                      std::uint32_t width, std::uint32_t height);

// A line of coverage values (0–255) from a to b with round ends: a pixel's value is how
// much of it lies within `radius` of the segment, and the mask keeps the larger of its
// old and new values. Only the segment's bounding box is touched.
void draw_capsule(std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                  double ax, double ay, double bx, double by, double radius);
// Paints the stroke (points in pixels of `picture`) as a line `radius` pixels wide each
// side, in the ink colour at the ink strength; painted pixels become opaque.
void ink_stroke(platform::Picture& picture, std::span<const framework::Point> points,
                double radius);

// The factor that brings w × h within 1568 pixels on the long side and 1.15 million pixels
// in all (never above 1); the scaled size is the floor of each side times it, at least 1.
double scale_for(std::uint32_t width, std::uint32_t height);
// A resized copy: Catmull-Rom, or the triangle filter when `triangle` is set.
platform::Picture resize(const platform::Picture& picture, std::uint32_t width,
                         std::uint32_t height, bool triangle = false);

// 8-bit RGBA PNG with fast compression and adaptive row filtering.
std::expected<Bytes, std::string> encode_png(const platform::Picture& picture);
std::expected<void, std::string> encode_png_into(const platform::Picture& picture, Bytes& out);

// ---- Signature and thumbnail ------------------------------------------------------------

struct Signature {
  Bytes cells;  // one grey a cell, row by row
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t width = 0;  // of the cut-out it was made from
  std::uint32_t height = 0;
  bool operator==(const Signature&) const = default;
};

// The grid blurred along the rows, then along the columns, with the weights 1 4 6 4 1
// over 16; indices beyond an edge take the edge's value.
std::vector<double> blur_5tap(const std::vector<double>& grid, std::uint32_t columns,
                              std::uint32_t rows);

// Mean greys of blocks of 3 × 3 points (3 pixels when `scale` is below 1.5 or not a
// number, else 6) over the centred part of at most 200 × 200 blocks, blurred twice.
Signature signature(const platform::Picture& cut_out, double scale);
// A PNG of at most 240 pixels on the long side (never enlarged); none when it cannot be
// made.
std::optional<Bytes> thumbnail(const platform::Picture& cut_out);

// ---- The marked picture -----------------------------------------------------------------

struct MarkedPicture {
  Bytes png;  // the inked, scaled cut-out
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  framework::Rect crop_px;  // the cut-out in pixels of the display picture
  // The cut-out without ink at display resolution, for text recognition.
  std::shared_ptr<const platform::Picture> cut_out;
  std::optional<Signature> signature;
  std::optional<Bytes> thumbnail;
};

// The whole cut-out of a finished stroke: crop, ink, scale, encode, signature, thumbnail.
// `points` and `view` are in points of the mark view, `scale` is the mark window's scale
// factor. Fails with "nothing marked", "the mark is off the screen", "empty picture" or
// the encoder's message.
std::expected<MarkedPicture, std::string> cut_out(std::span<const framework::Point> points,
                                                  ViewSize view, const platform::Picture& display,
                                                  double scale);

}  // namespace capture
