/*
 * Changes the ask shortcut and the start-at-login switch, reads back the result and restores the
 * earlier setting. The row functions work with the real services and collect readings, while the
 * judge functions decide from those readings alone. For the login switch, the account's home is
 * first compared with the configuration folder, which decides whether the real entry or one in the
 * report folder is switched. Both rows let the sequence go on whatever the verdict.
 */
#include "selftest/checks_settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>

#include "framework/app.hpp"
#include "selftest/tools.hpp"
#include "services/login.hpp"
#include "services/shortcut.hpp"

namespace platform {
// The main window's platform record (the "platform_info" command's answer).
framework::Json info_json(framework::App& app);
}  // namespace platform

namespace selftest {
namespace {

std::string on_off(bool on) { return on ? "on" : "off"; }

// Asks the password database and not the HOME variable, so a run started with a different HOME
// still learns the account's real home. Empty when there is no record.
std::filesystem::path account_home() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

// The new keys must be both shown and registered before anything else is judged, so a failure
// there hides the later readings.
CheckResult judge_shortcut(const ShortcutReadings& r) {
  if (r.window_text == r.set_text && r.registered) {
    if (!r.default_back) return fail_with(fmt::format("{} did not come back", r.back_text));
    if (r.shift_alone_accepted) return fail_with("Shift alone was taken as a shortcut");
    return fmt::format("{} taken and shown, then {} again; Shift alone refused", r.set_text,
                       r.back_text);
  }
  return fail_with(fmt::format("set {}, the window shows {}, registered: {} {}", r.set_text,
                               r.window_text, r.registered, debug_optional(r.status)));
}

// With was = false, the answers true then false pass as "switched on and back; left off"; any
// other pair fails.
CheckResult judge_login_switch(bool was, bool s1, bool s2) {
  if (s1 == !was && s2 == was) return fmt::format("switched {} and back; left {}", on_off(s1), on_off(s2));
  return fail_with(fmt::format("was {}, after switching {}, after switching back {}", was, s1, s2));
}

// Compares whole path parts: for the home /home/me, /home/me/.config is inside and gives false,
// while /home/me2/.config and /tmp/run/.config give true.
bool home_is_private(const std::filesystem::path& config_home,
                     const std::filesystem::path& account_home) {
  // An unknown path counts as not private, which keeps login_item_row away from the real entry.
  if (account_home.empty() || config_home.empty()) return false;
  // Works on the text of the path alone, so symbolic links are not followed.
  const auto config = config_home.lexically_normal();
  const auto home = account_home.lexically_normal();
  auto c = config.begin();
  for (auto h = home.begin(); h != home.end(); ++h, ++c) {
    if (h->empty()) continue;  // a trailing separator
    if (c == config.end() || *c != *h) return true;
  }
  return false;
}

CheckResult switch_and_back(bool was, const LoginSetter& set) {
  // Tries again after an error and also after an answer that differs from `was`; the second answer
  // is final, right or wrong.
  auto put_back = [&]() -> std::expected<bool, std::string> {
    auto back = set(was);
    if (!back || *back != was) back = set(was);  // one more try before giving up
    return back;
  };
  auto s1 = set(!was);
  if (!s1) {
    (void)put_back();  // a failed switch may still have changed something
    return fail_with(s1.error());
  }
  auto s2 = put_back();
  if (!s2) return fail_with(s2.error());
  return judge_login_switch(was, *s1, *s2);
}

Flow ask_shortcut_change_row(CheckContext& c) {
  using shortcut::ShortcutSlot;
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    ShortcutReadings r;
    auto set = shortcut::set_ask_keys(c.app, std::string("Control+Alt+KeyK"));
    if (!set) return fail_with(set.error());
    r.set_text = *set;
    const auto info = platform::info_json(c.app);
    if (info.is_object() && info.contains("shortcut") && info["shortcut"].is_string())
      r.window_text = info["shortcut"].get<std::string>();
    // Has to be read before the default is set again, or it would describe the default keys.
    std::tie(r.registered, r.status) = shortcut::slot_status(c.app, ShortcutSlot::Ask);
    // Passing no keys asks for the default shortcut.
    auto back = shortcut::set_ask_keys(c.app, std::nullopt);
    if (!back) back = shortcut::set_ask_keys(c.app, std::nullopt);  // the default must come back
    if (!back) return fail_with(back.error());
    r.back_text = *back;
    // The right keys alone are not enough: the slot must also be registered.
    r.default_back = shortcut::current(ShortcutSlot::Ask) == shortcut::default_for(ShortcutSlot::Ask) &&
                     shortcut::slot_status(c.app, ShortcutSlot::Ask).first;
    // This only parses the text, so the shortcut in force is not touched.
    r.shift_alone_accepted = shortcut::parse("Shift+KeyE").has_value();
    return judge_shortcut(r);
  }();
  record(c.report, "Changing the ask shortcut", start, result);
  return Flow::Next;
}

Flow login_item_row(CheckContext& c) {
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    if (home_is_private(login::config_home(), account_home())) {
      const bool was = login::start_at_login_enabled(c.app);
      return switch_and_back(was, [&](bool on) { return login::set_start_at_login(c.app, on); });
    }
    // Someone's own account: the same switch on an entry inside the report folder.
    auto entry = login::this_entry();
    if (!entry) return fail_with(entry.error());
    // Only the location changes; the file name stays that of the real entry, and
    // set_start_at_login is given this entry explicitly.
    entry->file = c.report.folder / "login-item" / "autostart" / entry->file.filename();
    // A state that cannot be read counts as off, so the first switch then turns the entry on.
    const bool was = login::entry_is_on(*entry).value_or(false);
    auto verdict =
        switch_and_back(was, [&](bool on) { return login::set_start_at_login(c.app, *entry, on); });
    if (verdict) *verdict += " (an entry in the report folder: this home is not the run's own)";
    return verdict;
  }();
  record(c.report, "Launch at login switch", start, result);
  return Flow::Next;
}

}  // namespace selftest
