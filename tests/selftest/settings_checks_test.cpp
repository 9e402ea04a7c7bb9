// The ask shortcut and login item checks: their verdicts, where the real login item may be
// touched, and that the item is put back whatever goes wrong on the way.
#include <gtest/gtest.h>

#include <vector>

#include "selftest/checks_settings.hpp"

namespace {

using namespace selftest;

// Readings that pass. Each failing case below starts from these and changes what it is about, so
// the verdict can be traced to that change.
ShortcutReadings working() {
  ShortcutReadings r;
  r.set_text = "Ctrl+Alt+K";
  r.window_text = "Ctrl+Alt+K";
  r.registered = true;
  r.back_text = "Alt+Shift+E";
  r.default_back = true;
  return r;
}

TEST(SettingsChecks, ShortcutVerdicts) {
  EXPECT_EQ(judge_shortcut(working()), "Ctrl+Alt+K taken and shown, then Alt+Shift+E again; Shift alone refused");
  auto shift = working();
  shift.shift_alone_accepted = true;
  // A shortcut of Shift alone fails the row even when all the other readings are good.
  EXPECT_EQ(judge_shortcut(shift), std::unexpected(std::string("Shift alone was taken as a shortcut")));
  auto stuck = working();
  stuck.default_back = false;
  EXPECT_EQ(judge_shortcut(stuck), std::unexpected(std::string("Alt+Shift+E did not come back")));
  auto unregistered = working();
  unregistered.registered = false;
  unregistered.status = "taken by another program";
  // The error lists all the readings, with the status written as Some("…") or None, so a failed
  // row tells a shortcut that wasn't registered from a window showing the wrong text.
  EXPECT_EQ(judge_shortcut(unregistered),
            std::unexpected(std::string(
                "set Ctrl+Alt+K, the window shows Ctrl+Alt+K, registered: false Some(\"taken by another program\")")));
  auto other_window = working();
  other_window.window_text = "Alt+Shift+E";
  EXPECT_TRUE(judge_shortcut(other_window).error().ends_with("registered: true None"));
}

TEST(SettingsChecks, LoginVerdicts) {
  // The arguments are the state before, after the switch and after switching back. The row passes
  // when the second differs from the first and the third equals it. In the last case the item ends
  // as it began, but it never switched, so that fails.
  EXPECT_EQ(judge_login_switch(false, true, false), "switched on and back; left off");
  EXPECT_EQ(judge_login_switch(true, false, true), "switched off and back; left on");
  EXPECT_EQ(judge_login_switch(false, false, false),
            std::unexpected(std::string("was false, after switching false, after switching back false")));
}

TEST(SettingsChecks, PrivateHome) {
  EXPECT_TRUE(home_is_private("/tmp/tmp.x/home/.config", "/home/ada"));
  // The comparison goes by whole path parts. "/home/adam" begins with the letters of "/home/ada"
  // but is another folder, so a plain text prefix test would wrongly refuse it.
  EXPECT_TRUE(home_is_private("/home/adam/.config", "/home/ada"));
  EXPECT_FALSE(home_is_private("/home/ada/.config", "/home/ada"));
  // A slash at the end of the account's home must make no difference.
  EXPECT_FALSE(home_is_private("/home/ada/.config", "/home/ada/"));
  EXPECT_FALSE(home_is_private("/home/ada/x/../.config", "/home/ada"));
  EXPECT_FALSE(home_is_private("/home/ada", "/home/ada"));
  EXPECT_FALSE(home_is_private("/tmp/x", ""));  // unknown account home: not private
}

// A login item that can be told to fail or to misreport particular switches.
struct FakeItem {
  bool on = false;
  std::vector<bool> calls;
  std::vector<int> fail_calls;     // call numbers (from 0) that fail without changing anything
  std::vector<int> ignore_calls;   // call numbers that succeed but change nothing
  std::vector<int> break_calls;    // call numbers that change the item and then fail
  // The returned function keeps a pointer to this item, so the item must outlive it and must not
  // be moved meanwhile.
  LoginSetter setter() {
    return [this](bool want) -> std::expected<bool, std::string> {
      // The number is taken before the call is recorded, so the first call is 0, as the lists
      // above expect.
      const int n = static_cast<int>(calls.size());
      calls.push_back(want);
      if (std::find(break_calls.begin(), break_calls.end(), n) != break_calls.end()) {
        on = want;
        return std::unexpected(std::string("The system did not allow it: half done"));
      }
      if (std::find(fail_calls.begin(), fail_calls.end(), n) != fail_calls.end())
        return std::unexpected(std::string("The system did not allow it: no"));
      if (std::find(ignore_calls.begin(), ignore_calls.end(), n) == ignore_calls.end()) on = want;
      // Reports the state as it really is, not as requested. An ignored call thus succeeds but
      // returns the old value, which lets the code under test notice it.
      return on;
    };
  }
};

TEST(SettingsChecks, LoginItemIsPutBackOnEveryPath) {
  struct Case {
    const char* name;
    bool was;
    std::vector<int> fail, ignore;
    bool passes;
    // Separate from the verdict, because a failed check must still restore the item. It is false
    // just for the case where both attempts to switch back fail.
    bool left_as_found = true;
    std::vector<int> broken = {};
  };
  // Numbers refer to setter calls: 0 is the switch, 1 the switch back, 2 the second try. With the
  // item off and call 1 failing, call 0 turns it on, call 2 turns it off, and the check passes.
  // When call 0 changes the item and then fails, the check fails but the item must still be put
  // back.
  const Case cases[] = {
      {"working, off", false, {}, {}, true},
      {"working, on", true, {}, {}, true},
      {"the first switch fails", false, {0}, {}, false},
      {"the switch back fails once: tried again", false, {1}, {}, true},
      {"the switch back is ignored once: tried again", true, {}, {1}, true},
      {"the first switch is ignored", false, {}, {0}, false},
      {"the first switch fails after changing it", true, {}, {}, false, true, {0}},
      {"the switch back fails twice", false, {1, 2}, {}, false, false},
  };
  for (const auto& c : cases) {
    FakeItem item;
    item.on = c.was;
    item.fail_calls = c.fail;
    item.ignore_calls = c.ignore;
    item.break_calls = c.broken;
    auto verdict = switch_and_back(c.was, item.setter());
    EXPECT_EQ(verdict.has_value(), c.passes) << c.name;
    EXPECT_EQ(item.on == c.was, c.left_as_found) << c.name;
    // One switch and at most two attempts back; an item that keeps refusing must not be tried
    // forever.
    EXPECT_LE(item.calls.size(), 3u) << c.name;
  }
}

}  // namespace
