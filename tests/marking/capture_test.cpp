#include "marking/capture.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <vector>

using capture::Crop;
using capture::ViewSize;
using framework::Point;
using platform::Picture;

namespace {

Picture solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
              std::uint8_t a = 255) {
  Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    p.rgba[i * 4] = r;
    p.rgba[i * 4 + 1] = g;
    p.rgba[i * 4 + 2] = b;
    p.rgba[i * 4 + 3] = a;
  }
  return p;
}

const std::uint8_t* pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
  return p.rgba.data() + (std::size_t{y} * p.width + x) * 4;
}

Picture decode(const capture::Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  Picture out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr));
  return out;
}

// Stands in for the desktop: a fixed size, and pictures of one colour.
class FakeScreen final : public platform::Screen {
 public:
  explicit FakeScreen(platform::ScreenArea bounds, std::string failure = "")
      : bounds_(bounds), failure_(std::move(failure)) {}
  std::expected<platform::ScreenArea, std::string> bounds() override { return bounds_; }
  std::expected<Picture, std::string> capture(const platform::ScreenArea& area) override {
    if (!failure_.empty()) return std::unexpected(failure_);
    return solid(area.width, area.height, 1, 2, 3);
  }

 private:
  platform::ScreenArea bounds_;
  std::string failure_;
};

struct InstalledScreen {
  explicit InstalledScreen(std::shared_ptr<platform::Screen> s) { platform::install_screen(s); }
  ~InstalledScreen() { platform::install_screen(nullptr); }
};

}  // namespace

TEST(CutOutGeometry, Table) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    ViewSize view;
    std::uint32_t pw, ph;  // the display picture
    double left, top, width, height;
    std::uint32_t px, py, cw, ch;
  } cases[] = {
      // One click: the smallest rectangle, centred on the point.
      {"click", {{500, 400}}, {1000, 800}, 1000, 800, 270, 240, 460, 320, 270, 240, 460, 320},
      // At the right edge: shifted left to keep its full width on the view.
      {"right edge", {{990, 400}}, {1000, 800}, 1000, 800, 540, 240, 460, 320, 540, 240, 460, 320},
      {"bottom left corner",
       {{3, 795}},
       {1000, 800},
       1000,
       800,
       0,
       480,
       460,
       320,
       0,
       480,
       460,
       320},
      // A view narrower than the smallest rectangle: from 0, cut at the view's edge.
      {"narrow view", {{150, 400}}, {300, 800}, 300, 800, 0, 240, 300, 320, 0, 240, 300, 320},
      // A long stroke: 45 % margins each side, the left one cut at the view.
      {"long stroke",
       {{100, 100}, {600, 300}},
       {1000, 800},
       1000,
       800,
       0,
       0,
       973,
       403,
       0,
       0,
       973,
       403},
      // Fractional points snap outwards.
      {"snap", {{500.5, 400.25}}, {1000, 800}, 1000, 800, 270, 240, 461, 321, 270, 240, 461, 321},
      // 2× display: points double into pixels, nothing is scaled here.
      {"2x", {{500, 400}}, {1000, 800}, 2000, 1600, 270, 240, 460, 320, 540, 480, 920, 640},
      // 1.25×: 270 × 1.25 = 337.5 rounds away from zero.
      {"1.25x", {{500, 400}}, {1000, 800}, 1250, 1000, 270, 240, 460, 320, 338, 300, 575, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto crop = capture::crop_for_stroke(c.points, c.view, c.pw, c.ph);
    ASSERT_TRUE(crop) << crop.error();
    EXPECT_EQ(crop->left, c.left);
    EXPECT_EQ(crop->top, c.top);
    EXPECT_EQ(crop->width, c.width);
    EXPECT_EQ(crop->height, c.height);
    EXPECT_EQ(crop->px, c.px);
    EXPECT_EQ(crop->py, c.py);
    EXPECT_EQ(crop->pw, c.cw);
    EXPECT_EQ(crop->ph, c.ch);
  }
}

TEST(CutOutGeometry, Failures) {
  EXPECT_EQ(capture::crop_for_stroke({}, {1000, 800}, 1000, 800).error(), "nothing marked");
  // The rectangle lies below the captured display (the view is taller than the picture).
  const std::vector<Point> low{{500, 1900}};
  EXPECT_EQ(capture::crop_for_stroke(low, {1000, 2000}, 1000, 800).error(),
            "the mark is off the screen");
  const std::vector<Point> click{{500, 400}};
  EXPECT_EQ(capture::crop_for_stroke(click, {1000, 800}, 0, 0).error(),
            "the mark is off the screen");
  EXPECT_EQ(capture::cut_out(click, {1000, 800}, Picture{}, 1).error(),
            "the mark is off the screen");
}

TEST(CutOutScale, LimitsSideAndArea) {
  EXPECT_EQ(capture::scale_for(920, 640), 1.0);
  EXPECT_NEAR(capture::scale_for(3024, 1964), std::sqrt(1'150'000.0 / 5'939'136.0), 1e-12);
  EXPECT_DOUBLE_EQ(capture::scale_for(4000, 100), 1568.0 / 4000);

  // A stroke over a whole 3024 × 1964 display: the area limit makes it 1330 × 864.
  const Picture display = solid(3024, 1964, 255, 255, 255);
  const std::vector<Point> corners{{0, 0}, {3024, 1964}};
  auto marked = capture::cut_out(corners, {3024, 1964}, display, 1);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked->width, 1330u);
  EXPECT_EQ(marked->height, 864u);
  const Picture png = decode(marked->png);
  EXPECT_EQ(png.width, 1330u);
  EXPECT_EQ(png.height, 864u);
  EXPECT_EQ(marked->cut_out->width, 3024u);
  EXPECT_EQ(marked->crop_px, (framework::Rect{0, 0, 3024, 1964}));

  // On a 2× display the smallest rectangle is 920 × 640 pixels and stays so.
  const Picture retina = solid(2000, 1600, 255, 255, 255);
  const std::vector<Point> click{{500, 400}};
  marked = capture::cut_out(click, {1000, 800}, retina, 2);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked->width, 920u);
  EXPECT_EQ(marked->height, 640u);
  EXPECT_EQ(marked->crop_px, (framework::Rect{540, 480, 920, 640}));
}

TEST(Ink, CapsuleCoverage) {
  std::vector<std::uint8_t> mask(12 * 12, 0);
  capture::draw_capsule(mask, 12, 12, 2, 5.5, 8, 5.5, 1);
  auto at = [&](int x, int y) { return int(mask[y * 12 + x]); };
  EXPECT_EQ(at(5, 5), 255);  // on the line
  EXPECT_EQ(at(5, 4), 127);  // centre 1 from the line: half covered
  EXPECT_EQ(at(5, 3), 0);
  EXPECT_EQ(at(8, 5), 255);  // the round end
  EXPECT_EQ(at(9, 5), 0);    // centre 1.5 beyond the end
  EXPECT_EQ(at(0, 5), 0);
  // An overlapping segment keeps the larger value instead of adding up.
  capture::draw_capsule(mask, 12, 12, 5.5, 2, 5.5, 8, 1);
  EXPECT_EQ(at(5, 5), 255);
  EXPECT_EQ(at(5, 4), 255);
  EXPECT_EQ(at(5, 7), 255);  // only on the second line
  EXPECT_EQ(at(4, 4), 127);  // half covered by each
  // Far outside the mask: nothing drawn, nothing out of bounds.
  capture::draw_capsule(mask, 12, 12, 500, 500, 900, 900, 3);
  EXPECT_EQ(at(11, 11), 0);
}

TEST(Ink, ClickBecomesARoundDotOfElevenPoints) {
  // White at alpha 7: painted pixels turn opaque, the others keep colour and alpha.
  Picture p = solid(40, 40, 255, 255, 255, 7);
  const std::vector<Point> click{{20, 20}};
  capture::ink_stroke(p, click, 5.5);
  // Full coverage: t = 148 / 255 of the ink over white.
  const std::uint8_t* centre = pixel(p, 20, 20);
  EXPECT_EQ(centre[0], 170);
  EXPECT_EQ(centre[1], 210);
  EXPECT_EQ(centre[2], 255);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(pixel(p, 24, 20)[0], 170);  // 4.5 from the centre: still full
  EXPECT_EQ(pixel(p, 27, 20)[0], 255);  // 7.5 away: untouched
  EXPECT_EQ(pixel(p, 27, 20)[3], 7);
  EXPECT_EQ(pixel(p, 20, 27)[3], 7);
}

TEST(Ink, SignatureAndThumbnailShowNoInk) {
  const Picture display = solid(1000, 800, 255, 255, 255);
  const std::vector<Point> stroke{{300, 300}, {500, 320}, {700, 300}};
  auto marked = capture::cut_out(stroke, {1000, 800}, display, 1);
  ASSERT_TRUE(marked) << marked.error();

  const Picture inked = decode(marked->png);
  const auto x = static_cast<std::uint32_t>(500 - marked->crop_px.x);
  const auto y = static_cast<std::uint32_t>(320 - marked->crop_px.y);
  EXPECT_LT(pixel(inked, x, y)[0], 200);  // the stroke is painted in

  ASSERT_TRUE(marked->signature);
  for (auto cell : marked->signature->cells) ASSERT_EQ(cell, 255);
  ASSERT_TRUE(marked->thumbnail);
  const Picture thumb = decode(*marked->thumbnail);
  for (std::size_t i = 0; i < thumb.rgba.size(); ++i) ASSERT_EQ(thumb.rgba[i], 255) << i;
  for (auto v : marked->cut_out->rgba) ASSERT_EQ(v, 255);
}

TEST(Signature, StableForTheSamePictureAndDifferentForAnother) {
  Picture a = solid(700, 500, 240, 240, 240);
  for (std::uint32_t y = 100; y < 140; ++y)
    for (std::uint32_t x = 200; x < 420; ++x) {
      auto* p = a.rgba.data() + (std::size_t{y} * a.width + x) * 4;
      p[0] = p[1] = p[2] = 20;
    }
  Picture moved = solid(700, 500, 240, 240, 240);
  for (std::uint32_t y = 300; y < 340; ++y)
    for (std::uint32_t x = 200; x < 420; ++x) {
      auto* p = moved.rgba.data() + (std::size_t{y} * moved.width + x) * 4;
      p[0] = p[1] = p[2] = 20;
    }
  const Picture copy = a;
  EXPECT_EQ(capture::signature(a, 1), capture::signature(a, 1));
  EXPECT_EQ(capture::signature(a, 1), capture::signature(copy, 1));
  EXPECT_NE(capture::signature(a, 1).cells, capture::signature(moved, 1).cells);
  EXPECT_NE(capture::signature(a, 1).cells,
            capture::signature(solid(700, 500, 240, 240, 240), 1).cells);
}

TEST(Signature, GridSize) {
  struct Case {
    std::uint32_t w, h;
    double scale;
    std::uint32_t columns, rows;
  } cases[] = {
      {700, 500, 1, 200, 166},   // blocks of 3, centred 600 × 500 region
      {700, 500, 2, 116, 83},    // blocks of 6
      {700, 500, 1.5, 116, 83},  // exactly 1.5 already counts as 2×
      {700, 500, std::nan(""), 200, 166},
      {2, 2, 1, 1, 1},  // smaller than one block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale);
    const auto s = capture::signature(solid(c.w, c.h, 0, 0, 0), c.scale);
    EXPECT_EQ(s.columns, c.columns);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.cells.size(), std::size_t{c.columns} * c.rows);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
  // Grey = (299 r + 587 g + 114 b) / 1000, rounded down: 126.09 and 76.832 for these.
  for (auto cell : capture::signature(solid(90, 60, 10, 200, 50), 1).cells) ASSERT_EQ(cell, 126);
  for (auto cell : capture::signature(solid(90, 60, 255, 1, 0), 1).cells) ASSERT_EQ(cell, 76);
}

TEST(Signature, BlurClampsAtTheEdges) {
  // One bright cell in a row of five: 1 4 6 4 1 over 16 around it.
  const std::vector<double> row{0, 0, 16, 0, 0};
  EXPECT_EQ(capture::blur_5tap(row, 5, 1), (std::vector<double>{1, 4, 6, 4, 1}));
  // At the edge the missing neighbours repeat the edge cell.
  const std::vector<double> edge{16, 0, 0};
  EXPECT_EQ(capture::blur_5tap(edge, 3, 1), (std::vector<double>{11, 5, 1}));
  // Columns too.
  EXPECT_EQ(capture::blur_5tap(row, 1, 5), (std::vector<double>{1, 4, 6, 4, 1}));
}

TEST(Thumbnail, AtMost240OnTheLongSide) {
  const auto big = capture::thumbnail(solid(920, 640, 9, 9, 9));
  ASSERT_TRUE(big);
  const Picture b = decode(*big);
  EXPECT_EQ(b.width, 240u);
  EXPECT_EQ(b.height, 167u);  // 640 × 240 / 920 = 166.96
  const auto small = capture::thumbnail(solid(100, 50, 9, 9, 9));
  ASSERT_TRUE(small);
  const Picture s = decode(*small);
  EXPECT_EQ(s.width, 100u);
  EXPECT_EQ(s.height, 50u);
  EXPECT_FALSE(capture::thumbnail(Picture{}));
}

TEST(Png, LosslessAndFailsWithTheEncodersMessage) {
  Picture p = solid(33, 17, 0, 0, 0);
  for (std::size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<std::uint8_t>(i * 7);
  auto png = capture::encode_png(p);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(decode(*png), p);

  auto empty = capture::encode_png(Picture{0, 5, {}});
  ASSERT_FALSE(empty);
  EXPECT_FALSE(empty.error().empty());
  auto short_buffer = capture::encode_png(Picture{4, 4, std::vector<std::uint8_t>(10)});
  EXPECT_FALSE(short_buffer);
}

TEST(Display, LookupAndCaptureFailures) {
  InstalledScreen installed(std::make_shared<FakeScreen>(platform::ScreenArea{0, 0, 1920, 1080}));
  auto shot = capture::capture_display({0, 0, 1920, 1080}, 1);
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->picture->width, 1920u);
  EXPECT_EQ(shot->frame, (capture::Frame{0, 0, 1920, 1080}));

  EXPECT_EQ(capture::capture_display({1920, 0, 1920, 1080}, 1).error(),
            "no screen at 2880,540: Monitor not found");
  EXPECT_EQ(capture::capture_display({1920, 0, 1920, 1080}, 2).error(),
            "no screen at 1440,270: Monitor not found");
  EXPECT_EQ(capture::display_at_frame_center({2000, 0, 1001, 1080}, 1).error(),
            "no screen at 2500.5,540: Monitor not found");

  InstalledScreen failing(
      std::make_shared<FakeScreen>(platform::ScreenArea{0, 0, 1920, 1080}, "display gone"));
  EXPECT_EQ(capture::capture_display({0, 0, 1920, 1080}, 1).error(),
            "screen picture failed: display gone");
}
