// The Super-drag grab on a real X server: drags made up through XTest become strokes and
// never reach the window under the pointer; a plain Super-click, a drag with Shift as well,
// and a press the start test refuses reach that window as usual.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "marking/gesture.hpp"

namespace {

using gesture::GestureStroke;
using K = GestureStroke::Kind;

// Shared between the test's thread and the grab's: strokes is only touched with the mutex held,
// while allow is atomic because the start test reads it without the lock.
struct Seen {
  std::mutex mutex;
  std::vector<GestureStroke> strokes;
  std::atomic<bool> allow{true};
};

// One instance for the whole process, so the callbacks handed to the detached grab thread refer to
// the same object in every test.
Seen& seen() {
  static Seen s;
  return s;
}

// Waits for `done` up to a generous deadline; the check, not the time, is what is tested.
bool eventually(const std::function<bool()>& done) {
  // 500 rounds of 10 ms give at least five seconds. The extra call after the loop lets a change
  // made during the last sleep still count.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A second X client with its own connection: it makes the input and also owns the window that
// counts the button events it gets.
class Desk {
 public:
  Desk() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // X reads the values in the order of the mask's bits, lowest first, so the override-redirect
    // flag has to stand before the event mask. Override-redirect keeps a window manager from
    // placing the window, so it covers 0 to 599 by 0 to 499 and all the positions used below fall
    // inside it.
    std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 600, 500, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    // The first Expose shows that the window is on the screen; a press made earlier could land on
    // whatever lay there before.
    eventually([&] {
      pump();
      return exposed_;
    });
    super_ = super_keycode();
  }
  ~Desk() {
    // xcb_connect gives back an object even when connecting failed, and that one has to be
    // released too.
    if (c_) xcb_disconnect(c_);
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_) && exposed_ && super_ != 0; }

  void key(bool down, xcb_keycode_t code) {
    // This only queues the request. It goes out, in order, with the next round trip, so a key
    // queued before button() is down by the time the button is pressed.
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
  }
  void super(bool down) { key(down, super_); }
  void shift(bool down) { key(down, keycode_of_modifier(0)); }
  void move(int x, int y) {
    // A detail of 0 makes the coordinates absolute on the root window rather than relative to the
    // pointer.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, std::int16_t(x),
                        std::int16_t(y), 0);
    sync();
    // While a press waits for the grab's answer the pointer is frozen and its motion is
    // queued; a motion counts as made once the pointer is really there.
    eventually([&] {
      auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
      bool there = reply && reply->root_x == x && reply->root_y == y;
      std::free(reply);
      return there;
    });
  }
  void button(bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
  }
  // The server handles a connection's requests in order, so once this reply is back all earlier
  // input requests have been processed. Waiting for it also flushes the queue.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // Presses and releases the window got so far.
  int presses() {
    pump();
    return presses_;
  }
  int releases() {
    pump();
    return releases_;
  }
  void forget() {
    // Events already queued must be drained before the counts are zeroed, or the next count would
    // include them.
    pump();
    presses_ = releases_ = 0;
  }

 private:
  void pump() {
    while (auto* e = xcb_poll_for_event(c_)) {
      // The top bit only marks events sent by another client, so it is masked off before
      // comparing.
      switch (e->response_type & 0x7f) {
        case XCB_EXPOSE: exposed_ = true; break;
        case XCB_BUTTON_PRESS: ++presses_; break;
        case XCB_BUTTON_RELEASE: ++releases_; break;
        default: break;
      }
      std::free(e);
    }
  }
  // The first key of the modifier row `row` (0 Shift … 6 Mod4).
  xcb_keycode_t keycode_of_modifier(int row) {
    auto* reply = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (!reply) return 0;
    // The codes lie inside the reply's own memory, so it may be freed only after the search.
    xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    xcb_keycode_t found = 0;
    // The mapping is a flat table of equal rows with 0 in unused slots. With 4 codes per modifier,
    // row 6 is searched from index 24 to 27 and the first nonzero code wins; an empty row gives 0,
    // which ok() refuses for Super.
    for (int i = 0; i < reply->keycodes_per_modifier && !found; ++i)
      found = codes[row * reply->keycodes_per_modifier + i];
    std::free(reply);
    return found;
  }
  xcb_keycode_t super_keycode() { return keycode_of_modifier(6); }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_keycode_t super_ = 0;
  bool exposed_ = false;
  int presses_ = 0, releases_ = 0;
};

class GestureX11 : public ::testing::Test {
 protected:
  // The grab is started once for all tests and its thread is never joined, so what changes between
  // tests goes through seen() and not through new callbacks.
  static void SetUpTestSuite() {
    gesture::TapParts parts;
    parts.sink = [](const GestureStroke& s) {
      std::lock_guard lock(seen().mutex);
      seen().strokes.push_back(s);
    };
    parts.start_test = [](double, double) { return seen().allow.load(); };
    std::thread([parts] { platform::x11::run_gesture_grab(parts); }).detach();
  }
  void SetUp() override {
    ASSERT_TRUE(desk.ok()) << "no usable X display with a Super key";
    // Input made before the grab is in place would go straight to the window, so each test waits
    // for the flag first.
    ASSERT_TRUE(eventually([] { return gesture::TAP_RUNNING.load(); }));
    std::lock_guard lock(seen().mutex);
    seen().strokes.clear();
    seen().allow = true;
    desk.forget();
  }
  // Hands out a copy made under the lock, so a test can look through it while further strokes
  // arrive.
  std::vector<GestureStroke> strokes() {
    std::lock_guard lock(seen().mutex);
    return seen().strokes;
  }
  Desk desk;
};

TEST_F(GestureX11, ASuperDragBecomesAStrokeTheWindowNeverSees) {
  desk.move(100, 100);
  desk.super(true);
  desk.button(true);
  desk.move(103, 102);  // within the threshold: nothing yet
  desk.move(150, 140);
  desk.move(200, 180);
  desk.button(false);
  desk.super(false);
  desk.sync();
  // Waits for at least four, then asks for exactly four: a stroke sent for the small move to
  // (103,102) would make it five.
  ASSERT_TRUE(eventually([&] { return strokes().size() >= 4; }));
  auto s = strokes();
  std::string got;
  for (const auto& e : s) got += fmt::format(" {}({},{})", int(e.kind), e.x, e.y);
  ASSERT_EQ(s.size(), 4u) << got;
  // The stroke begins where the button went down, (100,100), not where the pointer passed the
  // threshold. The End repeats the last position, (200,180).
  EXPECT_EQ(s[0].kind, K::Begin);
  EXPECT_EQ(s[0].x, 100);
  EXPECT_EQ(s[0].y, 100);
  EXPECT_EQ(s[1].kind, K::Move);
  EXPECT_EQ(s[1].x, 150);
  EXPECT_EQ(s[2].kind, K::Move);
  EXPECT_EQ(s[3].kind, K::End);
  EXPECT_EQ(s[3].x, 200);
  EXPECT_EQ(s[3].y, 180);
  desk.sync();
  EXPECT_EQ(desk.presses(), 0);
  EXPECT_EQ(desk.releases(), 0);
}

TEST_F(GestureX11, ClicksAndOtherCombinationsReachTheWindow) {
  struct Case {
    const char* name;
    bool shift;
    bool allow;
    // The 4 pixels stay below the drag threshold. The 80 are well past it, so in the last two
    // cases only Shift or the refusal can keep the drag from becoming a stroke.
    int dx;
  } cases[] = {
      {"a plain Super-click", false, true, 0},
      {"a Super-press moving 4 pixels", false, true, 4},
      {"a Super+Shift drag", true, true, 80},
      {"a press the start test refuses", false, false, 80},
  };
  for (const auto& c : cases) {
    desk.forget();
    seen().allow = c.allow;
    desk.move(300, 300);
    if (c.shift) desk.shift(true);
    desk.super(true);
    desk.button(true);
    if (c.dx) desk.move(300 + c.dx, 300);
    desk.button(false);
    desk.super(false);
    if (c.shift) desk.shift(false);
    desk.sync();
    // Exactly one of each is wanted: a click that was lost or delivered twice never meets the
    // condition.
    EXPECT_TRUE(eventually([&] { return desk.presses() == 1 && desk.releases() == 1; }))
        << c.name << ": " << desk.presses() << " presses, " << desk.releases() << " releases";
    // The list is cleared only in SetUp, so this also covers the cases before.
    EXPECT_TRUE(strokes().empty()) << c.name;
  }
  // The grab is back in place after the replayed click.
  seen().allow = true;
  desk.forget();
  desk.move(100, 100);
  desk.super(true);
  desk.button(true);
  desk.move(180, 100);
  desk.button(false);
  desk.super(false);
  // One move of 80 pixels is enough for a Begin, a Move and an End.
  ASSERT_TRUE(eventually([&] { return strokes().size() >= 3; }));
  EXPECT_EQ(desk.presses(), 0);
}

}  // namespace
