// The pointer window as the card and the pointer page drive it: through the dispatcher with
// the real grants, on the headless backend with two made-up displays of different scale.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "base/commands.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::Rect;
using framework::headless::Driver;

namespace {

const Rect kLeft{0, 0, 1280, 800};       // primary, scale 1
const Rect kRight{1280, 0, 2560, 1600};  // scale 2

struct Fixture {
  std::unique_ptr<Driver> d;
  std::size_t seen = 0;  // pointer events already looked at

  Fixture() {
    auto commands = std::make_shared<lib::Commands>();
    pointer::register_commands(*commands);
    framework::Builder b;
    b.manage<mark::MarkState>();
    b.manage<pointer::PointerState>();
    test_support::dispatch_to(b, commands);
    test_support::build_at_setup(b, {mark::ensure_window, pointer::ensure_window});
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{kLeft, 1.0}, {kRight, 2.0}});
    EXPECT_TRUE(d->listen("pointer", "pointer"));
  }

  framework::App& app() { return d->app(); }
  framework::headless::WindowState window() {
    d->wait_idle();
    return *d->window("pointer");
  }
  // The "pointer" payloads sent since the last call, as JSON text.
  std::vector<std::string> sent() {
    d->wait_idle();
    std::vector<std::string> all;
    for (const auto& e : d->events("pointer"))
      if (e.name == "pointer") all.push_back(e.payload.dump());
    std::vector<std::string> fresh(all.begin() + std::ptrdiff_t(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }
};

using Sent = std::vector<std::string>;

TEST(PointerWindow, BuiltHiddenClickThroughAndOnEveryWorkspaceLikeTheMarkWindow) {
  Fixture f;
  auto w = f.window();
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.ignore_mouse);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.all_workspaces);
  EXPECT_TRUE(w.options.transparent);
  EXPECT_FALSE(w.options.decorations);
  EXPECT_EQ(w.url, "pointer.html");
  EXPECT_TRUE(f.d->window("mark")->all_workspaces);
}

TEST(PointerPage, OnlyThePointerPageReportsItsReadiness) {
  Fixture f;
  EXPECT_FALSE(pointer::is_page_ready(f.app()));
  auto refused = f.d->invoke("mark", "pointer_page_ready");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(pointer::is_page_ready(f.app()));
  auto ready = f.d->invoke("pointer", "pointer_page_ready");
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready->is_null());
  EXPECT_TRUE(pointer::is_page_ready(f.app()));
}

TEST(Pointer, MovesOnOneDisplayAndTakesTheWindowToAnother) {
  Fixture f;
  // A picture of 200 × 100 pixels shown on 400 × 200 physical pixels of the left display.
  const Rect on_left{100, 100, 400, 200};
  pointer::point_at(f.app(), on_left, 200, 100, pointer::Spot{10, 10, "the <b>button</b>"});
  EXPECT_EQ(f.sent(), (Sent{"null", R"({"label":"the <b>button</b>","x":120.0,"y":120.0})"}));
  auto w = f.window();
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.ignore_mouse);
  EXPECT_EQ(w.frame, kLeft);

  // While shown on the same display only the spot moves: the window keeps its frame.
  f.app().window("pointer")->set_frame({5, 5, 10, 10});
  pointer::point_at(f.app(), on_left, 200, 100, pointer::Spot{50, 50, "there"});
  EXPECT_EQ(f.sent(), (Sent{R"({"label":"there","x":200.0,"y":200.0})"}));
  EXPECT_EQ(f.window().frame, (Rect{5, 5, 10, 10}));

  // Once the window is hidden it is placed and shown again, even on the same display.
  f.app().window("pointer")->hide();
  pointer::point_at(f.app(), on_left, 200, 100, pointer::Spot{50, 50, "there"});
  EXPECT_EQ(f.sent(), (Sent{"null", R"({"label":"there","x":200.0,"y":200.0})"}));
  EXPECT_TRUE(f.window().visible);
  EXPECT_EQ(f.window().frame, kLeft);

  // On the right display (scale 2) the window moves there and the spot is in its points.
  const Rect on_right{1480, 400, 800, 400};
  pointer::point_at(f.app(), on_right, 400, 200, pointer::Spot{100, 50, "right"});
  EXPECT_EQ(f.sent(), (Sent{"null", R"({"label":"right","x":200.0,"y":250.0})"}));
  EXPECT_EQ(f.window().frame, (Rect{640, 0, 1280, 800}));
  auto target = pointer::current_target(f.app());
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (pointer::Target{1680, 500, "right"}));
}

// Without a compositor a window over the whole display would be an opaque sheet: the
// pointer's window is a small box at the spot instead, on both scales, kept on its display.
TEST(Pointer, WithoutACompositorTheWindowIsASmallBoxAtTheSpot) {
  Fixture f;
  f.d->on_main([&] { f.d->backend().composited = false; });
  struct Case {
    Rect picture;  // physical pixels; the picture is 200 × 100 pixels
    double x, y;   // in the picture
    Rect box;      // the window's frame, logical
    std::string sent;
  } cases[] = {
      // (140, 120) on the left display: the box's corner 20 points up and left of it.
      {{100, 100, 400, 200}, 20, 10, {120, 100, 340, 64}, R"({"label":"a","x":20.0,"y":20.0})"},
      // Near the left display's right edge the box stays on it; the dot moves in the box.
      {{1000, 600, 270, 190}, 200, 100, {940, 736, 340, 64}, R"({"label":"a","x":330.0,"y":54.0})"},
      // (2080, 800) on the right display, scale 2: the box is 680 × 128 pixels.
      {{1480, 400, 800, 400}, 150, 100, {1020, 380, 340, 64}, R"({"label":"a","x":20.0,"y":20.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    pointer::point_at(f.app(), c.picture, 200, 100, pointer::Spot{c.x, c.y, "a"});
    EXPECT_EQ(f.sent(), (Sent{"null", c.sent}));
    auto w = f.window();
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.ignore_mouse);
    EXPECT_EQ(w.frame, c.box);
  }
  EXPECT_EQ(pointer::compact_frame(kRight, 2.0, 1300, 10), (Rect{1280, 0, 680, 128}));
  EXPECT_EQ(pointer::compact_frame({0, 0, 100, 50}, 1.0, 10, 10), (Rect{0, 0, 340, 64}));
}

TEST(Pointer, HidingTakesTheWindowAwayLaterUnlessPointingCameBack) {
  Fixture f;
  const Rect frame{100, 100, 400, 200};
  pointer::hide(f.app());  // nothing shown: nothing to send
  EXPECT_EQ(f.sent(), Sent{});

  pointer::point_at(f.app(), frame, 200, 100, pointer::Spot{10, 10, "a"});
  f.sent();
  pointer::hide(f.app());
  EXPECT_FALSE(pointer::current_target(f.app()));
  EXPECT_EQ(f.sent(), Sent{"null"});
  pointer::point_at(f.app(), frame, 200, 100, pointer::Spot{20, 20, "b"});
  // Well past the hide's delay, the window is still up for the new spot.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(f.window().visible);
  EXPECT_EQ(f.sent().back(), R"({"label":"b","x":140.0,"y":140.0})");

  pointer::hide(f.app());
  EXPECT_EQ(f.sent(), Sent{"null"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (f.window().visible && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(f.window().visible);
}

}  // namespace
