// The made-up Super-drag input of the self-test on a display of its own: the pointer goes
// where it is sent, and after the release nothing stays held.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/linux/pointer_input.hpp"

namespace {

using platform::x11::PointerEvent;
using platform::x11::post_pointer_event;

// A connection of the test's own, so what it reads is the server's state and not what the posting
// code believes. The root stays 0 when connecting fails, so a test has to check the connection
// before using the queries.
struct Display {
  Display() : c(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(c)) root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  // xcb_connect returns an object even on failure, and that one has to be released too, so there
  // is no condition here.
  ~Display() { xcb_disconnect(c); }
  bool at(int x, int y) {
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool there = r && r->root_x == x && r->root_y == y;
    std::free(r);
    return there;
  }
  // Any key or button down, as the server sees it.
  bool anything_held() {
    bool held = false;
    if (auto* keys = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
      // The keymap holds one bit per key code, so one non-zero byte means some key is down.
      for (auto byte : keys->keys) held = held || byte != 0;
      std::free(keys);
    }
    if (auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
      // Of the buttons and modifiers, just button 1 and Mod4 count here.
      held = held || (r->mask & (XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_MOD_4)) != 0;
      std::free(r);
    }
    return held;
  }
  xcb_connection_t* c;
  xcb_window_t root = 0;
};

TEST(PointerInput, ADragEndsWithNothingHeld) {
  Display d;
  ASSERT_FALSE(xcb_connection_has_error(d.c)) << "no display";
  ASSERT_TRUE(post_pointer_event(PointerEvent::Down, 100, 120));
  EXPECT_TRUE(d.at(100, 120));
  EXPECT_TRUE(d.anything_held());
  // Fractions go to the nearest pixel, not down: 180.4 lands on 180 and 150.6 on 151.
  ASSERT_TRUE(post_pointer_event(PointerEvent::Drag, 180.4, 150.6));
  EXPECT_TRUE(d.at(180, 151));
  ASSERT_TRUE(post_pointer_event(PointerEvent::Up, 200, 160));
  EXPECT_TRUE(d.at(200, 160));
  EXPECT_FALSE(d.anything_held());
}

TEST(PointerInput, PointsOutsideTheServersRangeAreRefused) {
  // X11 coordinates are signed 16-bit numbers, so 40000 does not fit. NaN fails every ordered
  // comparison and needs refusing as well.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 40000.0,
                     -40000.0})
    EXPECT_EQ(post_pointer_event(PointerEvent::Drag, bad, 10),
              std::unexpected(std::string("no mouse event")))
        << bad;
}

}  // namespace
