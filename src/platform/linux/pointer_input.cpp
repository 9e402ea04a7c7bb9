#include "platform/linux/pointer_input.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace platform::x11 {
namespace {

struct Connection {
  std::mutex mutex;
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_keycode_t super = 0;
};

Connection& connection() {
  static Connection conn;
  return conn;
}

// Opens the connection once; later calls reuse it. Called with the mutex held.
std::expected<void, std::string> open(Connection& conn) {
  if (conn.c && !xcb_connection_has_error(conn.c)) return {};
  if (conn.c) xcb_disconnect(conn.c);
  int screen_number = 0;
  conn.c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(conn.c)) {
    xcb_disconnect(conn.c);
    conn.c = nullptr;
    return std::unexpected(std::string("no connection to the X server"));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn.c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return std::unexpected(std::string("the X server has no screen"));
  conn.root = it.data->root;
  conn.super = 0;
  // The first key of the Mod4 row of the modifier map is the one X counts as Super.
  if (auto* reply = xcb_get_modifier_mapping_reply(conn.c, xcb_get_modifier_mapping(conn.c), nullptr)) {
    auto* codes = xcb_get_modifier_mapping_keycodes(reply);
    for (int i = 0; i < reply->keycodes_per_modifier && !conn.super; ++i)
      conn.super = codes[6 * reply->keycodes_per_modifier + i];
    std::free(reply);
  }
  if (!conn.super) return std::unexpected(std::string("no key gives Super on this display"));
  return {};
}

void fake(Connection& conn, std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
  xcb_test_fake_input(conn.c, type, detail, XCB_CURRENT_TIME,
                      type == XCB_MOTION_NOTIFY ? conn.root : XCB_NONE, std::int16_t(x),
                      std::int16_t(y), 0);
  // A round trip: the server has handled the request once its answer is back.
  std::free(xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
}

std::expected<void, std::string> move_to(Connection& conn, int x, int y) {
  fake(conn, XCB_MOTION_NOTIFY, 0, x, y);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    auto* r = xcb_query_pointer_reply(conn.c, xcb_query_pointer(conn.c, conn.root), nullptr);
    const bool there = r && r->root_x == x && r->root_y == y;
    std::free(r);
    if (there) return {};
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(fmt::format("the pointer did not reach ({}, {}) in 2 s", x, y));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::expected<void, std::string> post_pointer_event(PointerEvent kind, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 32767 || std::abs(y) > 32767)
    return std::unexpected(std::string("no mouse event"));
  auto& conn = connection();
  std::lock_guard lock(conn.mutex);
  if (auto opened = open(conn); !opened) return opened;
  const int px = static_cast<int>(std::lround(x));
  const int py = static_cast<int>(std::lround(y));
  switch (kind) {
    case PointerEvent::Down:
      fake(conn, XCB_KEY_PRESS, conn.super);
      if (auto moved = move_to(conn, px, py); !moved) {
        fake(conn, XCB_KEY_RELEASE, conn.super);
        return moved;
      }
      fake(conn, XCB_BUTTON_PRESS, 1);
      return {};
    case PointerEvent::Drag:
      if (auto moved = move_to(conn, px, py); !moved) {
        // The caller gives up on the stroke: nothing may stay held on the display.
        fake(conn, XCB_BUTTON_RELEASE, 1);
        fake(conn, XCB_KEY_RELEASE, conn.super);
        return moved;
      }
      return {};
    case PointerEvent::Up: {
      auto moved = move_to(conn, px, py);
      // The button and Super come up in any case, so that no key stays held on the display.
      fake(conn, XCB_BUTTON_RELEASE, 1);
      fake(conn, XCB_KEY_RELEASE, conn.super);
      return moved;
    }
  }
  return std::unexpected(std::string("no mouse event"));
}

}  // namespace platform::x11
