// Super + left-button drag on X11: a passive grab of that button with Super (and every
// combination of Caps Lock and Num Lock, which X counts as modifiers too) on the root
// window. The grab's pointer events are synchronous: on a press nothing moves until we
// answer, so a press we do not want is replayed to the window under the pointer as if the
// grab were not there, and one we want continues as an active grab whose motion and
// release only we see. Super with Shift, Control or Alt does not match the grab at all and
// reaches the application untouched.
//
// A Super-click without a drag was held back; it is given back once the button is up: the
// grab is lifted, the press and release are made again through XTest, and the grab is put
// back. Requests of one connection are handled in order, so the made-up click meets no grab.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

#include "framework/log.hpp"
#include "platform/gesture_tap.hpp"

namespace platform::x11 {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::platform::linux";
constexpr std::array<std::uint16_t, 4> kLockVariants = {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kEventMask =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

bool grab(xcb_connection_t* c, xcb_window_t root) {
  bool ok = true;
  for (auto locks : kLockVariants) {
    auto cookie = xcb_grab_button_checked(c, 0, root, kEventMask, XCB_GRAB_MODE_SYNC,
                                          XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                          XCB_BUTTON_INDEX_1, XCB_MOD_MASK_4 | locks);
    if (auto* error = xcb_request_check(c, cookie)) {
      ok = false;
      std::free(error);
    }
  }
  return ok;
}

void ungrab(xcb_connection_t* c, xcb_window_t root) {
  for (auto locks : kLockVariants)
    xcb_ungrab_button(c, XCB_BUTTON_INDEX_1, root, XCB_MOD_MASK_4 | locks);
}

// Gives a held-back click back to the window under the pointer.
void replay_click(xcb_connection_t* c, xcb_window_t root) {
  ungrab(c, root);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                      0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0,
                      0, 0);
  grab(c, root);
  xcb_flush(c);
}

struct Press {
  bool pending = false;   // a press was held back and may still become a drag
  bool dragging = false;  // the stroke has begun
  double x = 0, y = 0;    // where the held-back press was
  double last_x = 0, last_y = 0;  // the latest point of the stroke
};

// The next event, waiting a quarter of a second at a time while the watcher is not told to
// stop; null when the connection went or the watcher stops.
xcb_generic_event_t* next_event(xcb_connection_t* c, const gesture::TapParts& parts) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c)) return event;
    if (xcb_connection_has_error(c)) return nullptr;
    if (parts.stopping && parts.stopping()) return nullptr;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    (void)poll(&p, 1, 250);
  }
}

// Reads events until the connection goes or the watcher stops; true when a grab was in place.
bool watch(const gesture::TapParts& parts) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    framework::log::warn(kTarget, "gesture: no connection to the X server");
    xcb_disconnect(c);
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  xcb_window_t root = it.data->root;
  if (!grab(c, root)) {
    framework::log::warn(kTarget, "gesture: the X server refused the grab of Super + button");
    xcb_disconnect(c);
    return false;
  }
  xcb_flush(c);
  gesture::TAP_RUNNING.store(true);
  framework::log::info(kTarget, "gesture: Super-drag is on");

  Press press;
  while (xcb_generic_event_t* event = next_event(c, parts)) {
    switch (event->response_type & 0x7f) {
      case XCB_BUTTON_PRESS: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        double x = e->root_x, y = e->root_y;
        if (press.pending) {
          // The release of the last press never came to us (someone else took the
          // pointer): its stroke ends here, so that the marking is not left waiting.
          Press was = std::exchange(press, {});
          if (was.dragging)
            parts.sink({gesture::GestureStroke::Kind::End, was.last_x, was.last_y});
        }
        if (e->detail == XCB_BUTTON_INDEX_1 && parts.start_test(x, y)) {
          press = {true, false, x, y, x, y};
          xcb_allow_events(c, XCB_ALLOW_ASYNC_POINTER, e->time);
        } else {
          xcb_allow_events(c, XCB_ALLOW_REPLAY_POINTER, e->time);
        }
        xcb_flush(c);
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        double x = e->root_x, y = e->root_y;
        if (press.pending) {
          press.last_x = x;
          press.last_y = y;
        }
        if (press.dragging) {
          parts.sink({gesture::GestureStroke::Kind::Move, x, y});
        } else if (press.pending && std::hypot(x - press.x, y - press.y) > gesture::kDragThreshold) {
          press.dragging = true;
          parts.sink({gesture::GestureStroke::Kind::Begin, press.x, press.y});
          parts.sink({gesture::GestureStroke::Kind::Move, x, y});
        }
        break;
      }
      case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
        Press was = std::exchange(press, {});
        if (was.dragging)
          parts.sink({gesture::GestureStroke::Kind::End, double(e->root_x), double(e->root_y)});
        else if (was.pending)
          replay_click(c, root);
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  // The connection went with a stroke under way: end it where it was, so that the marking
  // does not wait for an end that will never come.
  if (press.dragging) parts.sink({gesture::GestureStroke::Kind::End, press.last_x, press.last_y});
  gesture::TAP_RUNNING.store(false);
  if (!(parts.stopping && parts.stopping())) framework::log::warn(kTarget, "gesture: the grab went away");
  xcb_disconnect(c);
  return true;
}

}  // namespace

void run_gesture_grab(gesture::TapParts parts) {
  int failures = 0;
  const auto stopping = [&] { return parts.stopping && parts.stopping(); };
  while (!stopping()) {
    if (watch(parts))
      failures = 0;
    else
      ++failures;
    const auto wait = std::chrono::seconds(failures > 5 ? 10 : 2);
    if (parts.pause) {
      if (!parts.pause(wait)) return;
    } else {
      std::this_thread::sleep_for(wait);
    }
    framework::log::info(kTarget, "gesture: making the grab again");
  }
}

}  // namespace platform::x11
