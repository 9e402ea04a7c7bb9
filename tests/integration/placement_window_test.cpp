#include <gtest/gtest.h>

#include "framework/headless/driver.hpp"
#include "services/placement.hpp"

using framework::headless::Driver;

namespace {

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

}  // namespace

// The window call places a real window on the display under the pointer, read from the
// window system, beside the marked region.
TEST(Placement, PlacesTheWindowOnTheDisplayUnderThePointer) {
  framework::Builder b;
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    framework::WindowOptions card;
    card.label = "card";
    card.url = "card.html";
    if (auto w = app.build_window(card); !w) return std::unexpected(w.error());
    return {};
  });
  framework::AppContext ctx;
  ctx.assets = std::make_shared<NoAssets>();
  Driver d(std::move(b), std::move(ctx));
  d.on_main([&] {
    d.backend().screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1.0, true},
                           {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 1.0, false}};
    d.backend().pointer = framework::Point{2500, 700};
  });

  auto screens = mark::screens_of(d.app());
  ASSERT_EQ(screens.monitors.size(), 2u);
  ASSERT_TRUE(screens.primary);
  EXPECT_EQ(screens.primary->frame.width, 1920);
  ASSERT_TRUE(screens.pointer);

  auto card = d.app().window("card");
  ASSERT_TRUE(card);
  auto placed = mark::place_window_beside_region(*card, screens,
                                                 framework::Rect{2200, 500, 300, 200},
                                                 std::nullopt, 700, 600);
  ASSERT_TRUE(placed);
  auto frame = d.window("card")->frame;
  EXPECT_EQ(frame, placed->frame);
  // On the second display, right of the region: the card's 26-point transparent margin
  // less the 14-point gap puts its frame 12 points inside the region's right edge, and 36
  // points above its top.
  EXPECT_EQ(frame, (framework::Rect{2500 - 12, 500 - 36, 700, 600}));
}
