#pragma once
// Two system-wide settings changed the way the settings page changes them and put back: the
// ask shortcut and the start-at-login item. The login item is the real one only when the
// run has a home of its own; otherwise an entry inside the report folder stands in, so a run
// on someone's own account never touches their login items.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "selftest/checks.hpp"
#include "selftest/report.hpp"

namespace selftest {

// What check 41 read along the way.
struct ShortcutReadings {
  std::string set_text;                 // A: what setting "Control+Alt+KeyK" answered
  std::string window_text;              // B: the main window's "shortcut"
  bool registered = false;              // after setting
  std::optional<std::string> status;    // its status text
  std::string back_text;                // C: what setting the default answered
  bool default_back = false;            // the default in force and registered again
  bool shift_alone_accepted = false;
};
CheckResult judge_shortcut(const ShortcutReadings& r);
CheckResult judge_login_switch(bool was, bool s1, bool s2);

// Whether `config_home` lies outside `account_home` (the home of the password database).
bool home_is_private(const std::filesystem::path& config_home,
                     const std::filesystem::path& account_home);

// Switches to the other state and back through `set`, putting `was` back on every path:
// when a switch fails or reports the wrong state, the switch back is still tried (twice).
using LoginSetter = std::function<std::expected<bool, std::string>(bool on)>;
CheckResult switch_and_back(bool was, const LoginSetter& set);

Flow ask_shortcut_change_row(CheckContext& c);  // "Changing the ask shortcut"
Flow login_item_row(CheckContext& c);           // "Launch at login switch"

}  // namespace selftest
