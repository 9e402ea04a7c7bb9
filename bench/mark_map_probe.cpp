// The driver of bench/mark_shortcut.sh: presses a key combination through XTest, times how
// long it takes until a window is mapped on the screen, then presses Escape and waits for
// that window to go again.
//
// mark_map_probe PRESSES [SETTLE_MS]: presses Alt+Shift+E PRESSES times. A press counts from
// just before the fake key events are sent to the first MapNotify of a top-level window (a
// window manager's frame, or an override-redirect window) seen on the root window. After
// each map it waits SETTLE_MS (default 300), presses Escape and waits for the window to be
// unmapped. Prints one line per press ("press N: X.XX ms") and a last line
// "first X.XX ms, median of the rest Y.YY ms". Ends with 1 when a window does not come or
// go within 5 s.
//
// Before the first press it taps Shift alone: the server's first key from the test device
// makes it the keyboard every client then reloads the key map of, which a user's shortcut,
// pressed on the keyboard they were typing on, never costs.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_key_symbols_t* syms = nullptr;
  ~Connection() {
    if (syms) xcb_key_symbols_free(syms);
    if (c) xcb_disconnect(c);
  }
};

xcb_keycode_t code_of(Connection& x, xcb_keysym_t sym) {
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
      xcb_key_symbols_get_keycode(x.syms, sym), &std::free);
  return codes && codes.get()[0] ? codes.get()[0] : 0;
}

void key(Connection& x, xcb_keycode_t code, bool down) {
  xcb_test_fake_input(x.c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
}

// Waits for a MapNotify (want_map) or an UnmapNotify of `window` (when not want_map) among
// the root's children; returns the window, or 0 when the time runs out.
xcb_window_t wait_for(Connection& x, bool want_map, xcb_window_t window,
                      Clock::time_point* when) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  pollfd fd{xcb_get_file_descriptor(x.c), POLLIN, 0};
  while (true) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(x.c)) {
      const auto now = Clock::now();
      const std::uint8_t type = ev->response_type & 0x7f;
      xcb_window_t hit = 0;
      if (want_map && type == XCB_MAP_NOTIFY) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (m->event == x.root) hit = m->window;
      } else if (!want_map && type == XCB_UNMAP_NOTIFY) {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
        if (u->event == x.root && u->window == window) hit = u->window;
      } else if (!want_map && type == XCB_DESTROY_NOTIFY) {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
        if (d->event == x.root && d->window == window) hit = d->window;
      }
      std::free(ev);
      if (hit) {
        if (when) *when = now;
        return hit;
      }
    }
    if (xcb_connection_has_error(x.c)) return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    poll(&fd, 1, static_cast<int>(left));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 20;
  const int settle_ms = argc > 2 ? std::atoi(argv[2]) : 300;
  if (presses < 1) {
    std::fprintf(stderr, "mark_map_probe: PRESSES must be 1 or more\n");
    return 2;
  }
  Connection x;
  int screen = 0;
  x.c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(x.c)) {
    std::fprintf(stderr, "mark_map_probe: no display\n");
    return 2;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(x.c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  x.root = it.data->root;
  x.syms = xcb_key_symbols_alloc(x.c);
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
  const xcb_keycode_t alt = code_of(x, XK_Alt_L), shift = code_of(x, XK_Shift_L),
                      e = code_of(x, XK_e), escape = code_of(x, XK_Escape);
  if (!alt || !shift || !e || !escape) {
    std::fprintf(stderr, "mark_map_probe: the keyboard lacks Alt, Shift, E or Escape\n");
    return 2;
  }
  xcb_flush(x.c);
  key(x, shift, true);
  key(x, shift, false);
  xcb_flush(x.c);
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));

  std::vector<double> times;
  for (int i = 1; i <= presses; ++i) {
    // Nothing left over from the last round may count for this one.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(x.c)) std::free(ev);
    const auto start = Clock::now();
    key(x, alt, true);
    key(x, shift, true);
    key(x, e, true);
    key(x, e, false);
    key(x, shift, false);
    key(x, alt, false);
    xcb_flush(x.c);
    Clock::time_point mapped;
    const xcb_window_t window = wait_for(x, true, 0, &mapped);
    if (!window) {
      std::fprintf(stderr, "mark_map_probe: press %d: no window was mapped within 5 s\n", i);
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
    times.push_back(ms);
    std::printf("press %d: %.2f ms\n", i, ms);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    key(x, escape, true);
    key(x, escape, false);
    xcb_flush(x.c);
    if (!wait_for(x, false, window, nullptr)) {
      std::fprintf(stderr, "mark_map_probe: press %d: the window stayed after Escape\n", i);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  }
  std::vector<double> rest(times.begin() + 1, times.end());
  double median = times[0];
  if (!rest.empty()) {
    std::sort(rest.begin(), rest.end());
    median = rest.size() % 2 ? rest[rest.size() / 2]
                             : (rest[rest.size() / 2 - 1] + rest[rest.size() / 2]) / 2;
  }
  std::printf("first %.2f ms, median of the rest %.2f ms\n", times[0], median);
  return 0;
}
