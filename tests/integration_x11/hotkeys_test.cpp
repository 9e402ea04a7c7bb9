// Key grabs on a real X display: combinations sent through XTEST reach the listener, a
// combination another client holds is refused, and the whole shortcut path runs a slot.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display_support.hpp"
#include "harness.hpp"
#include "platform/linux/x11_hotkeys.hpp"

using display_test::eventually;
using platform::HotKey;
using platform::KeyState;
using namespace std::chrono_literals;

namespace {

HotKey key(const char* text) { return *framework::parse_shortcut(text); }

struct Heard {
  std::mutex mutex;
  std::vector<std::string> events;
  platform::HotKeys::Listener listener() {
    return [this](const HotKey& k, KeyState s) {
      std::lock_guard lock(mutex);
      events.push_back((s == KeyState::Pressed ? "press " : "release ") +
                       framework::shortcut_text(k));
    };
  }
  std::vector<std::string> got() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool has(const std::string& e) {
    auto all = got();
    return std::find(all.begin(), all.end(), e) != all.end();
  }
};

}  // namespace

TEST(X11HotKeys, GrabbedCombinationsArriveAndOthersDoNot) {
  Heard heard;
  auto service = platform::x11::open_hotkeys(heard.listener());
  ASSERT_TRUE(service) << service.error();
  auto& keys = **service;
  ASSERT_TRUE(keys.grab(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(keys.grab(key("Control+Alt+Space")));
  EXPECT_FALSE(keys.grab(HotKey{platform::modifier::kAlt, "NoSuchKey"}));

  ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(eventually([&] { return heard.has("release Alt+Shift+KeyE"); }));
  EXPECT_EQ(heard.got(),
            (std::vector<std::string>{"press Alt+Shift+KeyE", "release Alt+Shift+KeyE"}));

  // With CapsLock on the combination still counts.
  ASSERT_TRUE(platform::x11::send_hotkey(key("CapsLock")));
  ASSERT_TRUE(platform::x11::send_hotkey(key("Control+Alt+Space")));
  ASSERT_TRUE(eventually([&] { return heard.has("press Control+Alt+Space"); }));
  ASSERT_TRUE(platform::x11::send_hotkey(key("CapsLock")));

  // A combination let go of is not heard; the server keeps the order of what was sent, so
  // once the later key arrived, the earlier one would have been there before it.
  ASSERT_TRUE(keys.ungrab(key("Alt+Shift+KeyE")));
  const auto before = heard.got().size();
  ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(platform::x11::send_hotkey(key("Control+Alt+Space")));
  ASSERT_TRUE(eventually([&] { return heard.got().size() >= before + 2; }));
  auto after = heard.got();
  EXPECT_EQ(std::vector<std::string>(after.begin() + before, after.end()),
            (std::vector<std::string>{"press Control+Alt+Space", "release Control+Alt+Space"}));
}

// Read in the main loop, a press reaches the listener on the loop's thread, only as the
// loop turns, in the order the keys were sent; a combination let go of is not heard.
TEST(X11HotKeys, OnTheMainLoopPressesReachTheListenerOnTheLoopsThread) {
  Heard heard;
  std::atomic<bool> elsewhere{false};
  const auto loop_thread = std::this_thread::get_id();
  auto listener = heard.listener();
  auto service = platform::x11::open_hotkeys_on_main_loop(
      [&, listener](const HotKey& k, KeyState s) {
        if (std::this_thread::get_id() != loop_thread) elsewhere = true;
        listener(k, s);
      });
  ASSERT_TRUE(service) << service.error();
  auto& keys = **service;
  ASSERT_TRUE(keys.grab(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(keys.grab(key("Control+Alt+Space")));

  ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Shift+KeyE")));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(heard.got().empty()) << "heard without the loop turning";
  auto turn_until = [&](auto done) {
    return eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  };
  ASSERT_TRUE(turn_until([&] { return heard.has("release Alt+Shift+KeyE"); }));

  ASSERT_TRUE(keys.ungrab(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Shift+KeyE")));
  ASSERT_TRUE(platform::x11::send_hotkey(key("Control+Alt+Space")));
  ASSERT_TRUE(turn_until([&] { return heard.has("release Control+Alt+Space"); }));
  EXPECT_EQ(heard.got(),
            (std::vector<std::string>{"press Alt+Shift+KeyE", "release Alt+Shift+KeyE",
                                      "press Control+Alt+Space", "release Control+Alt+Space"}));
  EXPECT_FALSE(elsewhere) << "a key was heard on another thread";
}

TEST(X11HotKeys, ACombinationAnotherClientHoldsIsRefused) {
  Heard first, second;
  auto a = platform::x11::open_hotkeys(first.listener());
  auto b = platform::x11::open_hotkeys(second.listener());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->grab(key("Alt+Super+KeyN")));
  auto refused = (*b)->grab(key("Alt+Super+KeyN"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "another application has taken this combination");
  // Nothing of the refused grab stays behind: the holder still gets the key.
  ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Super+KeyN")));
  ASSERT_TRUE(eventually([&] { return first.has("press Alt+Super+KeyN"); }));
  EXPECT_TRUE(second.got().empty());
}

TEST(X11HotKeys, TheAskShortcutStartsAMarking) {
  x11_test::fresh_store();
  // Another client holds the new-note combination before the app starts.
  Heard other;
  auto holder = platform::x11::open_hotkeys(other.listener());
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->grab(key("Alt+Super+KeyN")));
  {
    x11_test::Harness h({.service = platform::x11::open_hotkeys});
    EXPECT_TRUE(shortcut::slot_status(h.app(), shortcut::ShortcutSlot::Ask).first);
    EXPECT_EQ(shortcut::slot_status(h.app(), shortcut::ShortcutSlot::NewNote).second,
              "another application has taken this combination");
    h.rec->take();
    ASSERT_TRUE(platform::x11::send_hotkey(key("Alt+Shift+KeyE")));
    ASSERT_TRUE(h.rec->wait_for("marking", 10000ms));
    // Pressed and released once: one marking.
    h.driver->wait_idle();
    EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"marking"}));
  }
  x11_test::fresh_store();
}
