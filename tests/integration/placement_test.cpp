#include <gtest/gtest.h>

#include <sstream>

#include "harness.hpp"
#include "services/placement.hpp"

using framework::Point;
using framework::Rect;
using mark::Monitor;
using mark::Screens;

namespace {

std::string str(const Rect& r) {
  std::ostringstream os;
  os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
  return os.str();
}

const Rect kScreen{0, 0, 1920, 1080};

}  // namespace

TEST(BesideFrame, PlacesTable) {
  struct Case {
    const char* name;
    Rect monitor;
    std::optional<Rect> region;
    double scale, width, height;
    Rect want;
  } cases[] = {
      // Right of the region: 12 points inside its right edge, 36 points above its top.
      {"right", kScreen, Rect{100, 300, 200, 100}, 1, 400, 300, {288, 264, 400, 300}},
      {"right, scale 2", {0, 0, 3840, 2160}, Rect{200, 600, 400, 200}, 2, 400, 300,
       {576, 528, 800, 600}},
      // Near the right edge: left of the region (its left edge 12 points inside).
      {"left", kScreen, Rect{1500, 300, 300, 100}, 1, 400, 300, {1112, 264, 400, 300}},
      // A region as wide as the screen: below, centred on it and clamped.
      {"below", kScreen, Rect{0, 100, 1920, 200}, 1, 400, 300, {760, 288, 400, 300}},
      // No room below either: above.
      {"above", kScreen, Rect{0, 700, 1920, 300}, 1, 400, 300, {760, 412, 400, 300}},
      // Nowhere fits: the side with more of the window on screen, then clamped.
      {"fallback left", kScreen, Rect{300, 0, 1600, 1080}, 1, 400, 300, {0, 0, 400, 300}},
      {"fallback tie goes right", kScreen, Rect{0, 0, 1920, 1080}, 1, 400, 300,
       {1520, 0, 400, 300}},
      // The top clamp keeps the window on screen.
      {"clamped top", kScreen, Rect{100, 10, 200, 100}, 1, 400, 300, {288, 0, 400, 300}},
      // Taller than the display: shrunk keeping its proportions, then centred.
      {"too tall", kScreen, std::nullopt, 1, 600, 2160, {810, 0, 300, 1080}},
      {"centred", {1920, 0, 2560, 1440}, std::nullopt, 1, 400, 300, {3000, 570, 400, 300}},
      // Within half a pixel counts as inside.
      {"within tolerance", {0, 0, 687.6, 1080}, Rect{0, 300, 300, 100}, 1, 400, 300,
       {287.6, 264, 400, 300}},
      {"beyond tolerance", {0, 0, 687.4, 1080}, Rect{0, 300, 300, 100}, 1, 400, 300,
       {0, 388, 400, 300}},
      // A monitor left of the primary one, at negative coordinates.
      {"negative origin", {-1920, 0, 1920, 1080}, Rect{-1820, 300, 200, 100}, 1, 400, 300,
       {-1632, 264, 400, 300}},
  };
  for (const auto& c : cases) {
    Rect got = mark::compute_beside_frame(c.monitor, c.region, c.scale, c.width, c.height);
    EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.name << " " << str(got);
    EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.name << " " << str(got);
    EXPECT_NEAR(got.width, c.want.width, 1e-9) << c.name << " " << str(got);
    EXPECT_NEAR(got.height, c.want.height, 1e-9) << c.name << " " << str(got);
  }
}

TEST(ChooseMonitor, Table) {
  const Monitor left{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1};
  const Monitor main{{0, 0, 2880, 1800}, {0, 27, 2880, 1773}, 2};
  const Monitor overlap{{100, 100, 1000, 1000}, {100, 100, 1000, 1000}, 1};
  const Screens two{{left, main}, Point{-100, 50}, main, main};
  struct Case {
    const char* name;
    Screens screens;
    std::optional<Rect> region;
    std::optional<Point> remembered;
    std::optional<Monitor> want;
  } cases[] = {
      {"region centre decides", two, Rect{100, 100, 50, 50}, std::nullopt, main},
      {"no region: under the pointer", two, std::nullopt, std::nullopt, left},
      {"region off every display: pointer", two, Rect{9000, 0, 10, 10}, std::nullopt, left},
      {"overlapping: the first", {{main, overlap}, std::nullopt, {}, {}},
       Rect{150, 150, 100, 100}, std::nullopt, main},
      {"overlapping: the marking's display", {{main, overlap}, std::nullopt, {}, {}},
       Rect{150, 150, 100, 100}, Point{100, 100}, overlap},
      {"remembered display elsewhere", {{main, overlap}, std::nullopt, {}, {}},
       Rect{150, 150, 100, 100}, Point{-1920, 0}, main},
      {"right and bottom edges are outside", two, Rect{2879, 1799, 2, 2}, std::nullopt, left},
      {"window's current display", {{left}, std::nullopt, main, left}, std::nullopt,
       std::nullopt, main},
      {"primary last", {{}, Point{5, 5}, std::nullopt, left}, std::nullopt, std::nullopt, left},
      {"none", {{}, Point{5, 5}, std::nullopt, std::nullopt}, Rect{0, 0, 1, 1}, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mark::choose_monitor(c.screens, c.region, c.remembered), c.want) << c.name;

}

TEST(PlaceWindow, AppliesTheFrameInLogicalUnits) {
  integration_test::fresh_store();
  integration_test::Harness h;
  auto card = *h.app().window("main");
  const Monitor retina{{0, 0, 2880, 1800}, {0, 0, 2880, 1800}, 2};

  auto placed = mark::place_window_beside_region(card, {{retina}, std::nullopt, {}, {}},
                                                 Rect{200, 600, 400, 200}, std::nullopt, 400, 300);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->scale, 2);
  EXPECT_EQ(placed->frame, (Rect{576, 528, 800, 600}));
  h.driver->wait_idle();
  EXPECT_EQ(h.driver->window("main")->frame, (Rect{288, 264, 400, 300}));

  // A scale of 0 or below counts as 1.
  for (double scale : {0.0, -2.0}) {
    mark::apply_window_frame(card, {10, 20, 30, 40}, scale);
    h.driver->wait_idle();
    EXPECT_EQ(h.driver->window("main")->frame, (Rect{10, 20, 30, 40})) << scale;
  }

  // No display at all: only the size changes.
  EXPECT_FALSE(mark::place_window_beside_region(card, {}, std::nullopt, std::nullopt, 500, 250));
  h.driver->wait_idle();
  EXPECT_EQ(h.driver->window("main")->frame, (Rect{10, 20, 500, 250}));
}
