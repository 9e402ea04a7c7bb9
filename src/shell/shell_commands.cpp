// The shell's own commands: platform_info and copy_text.
#include <sys/utsname.h>

#include "base/commands.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "integration/permissions.hpp"
#include "marking/gesture.hpp"
#include "selftest/selftest.hpp"
#include "server/account.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"
#include "shell/lib.hpp"

namespace platform {

// The facts the pages decide their offers by, read at the moment of the call. "os" and
// "arch" report this build's system; "gesture" names the Linux marking gesture.
framework::Json info_json(framework::App& app) {
  using shortcut::ShortcutSlot;
  // The pair describes the Ask slot's registration: the flag goes out as shortcutOk, and the
  // optional error becomes either its text or null.
  auto [registered, error] = shortcut::slot_status(app, ShortcutSlot::Ask);
  const auto version = app.package_info().version.to_string();
  const auto ask = shortcut::current(ShortcutSlot::Ask);
  const auto shortcuts_on = settings::load(app).shortcutsOn;
  // This is a comparison of values, so a shortcut changed and later set back to the default counts
  // as default again, whether or not it could be registered.
  const bool is_default = shortcut::current(ShortcutSlot::Ask) ==
                          shortcut::default_for(ShortcutSlot::Ask);
  const bool signed_in = account::is_signed_in();
  const bool screen = permissions::is_granted(permissions::PermissionKind::Screen);
  // The switch and the Accessibility grant are reported separately, so a page can tell a gesture
  // that is turned on but not permitted from one that is turned off.
  const bool gesture_on = gesture::ON.load();
  const bool ax = permissions::is_granted(permissions::PermissionKind::Accessibility);
  const bool pill_on = settings::load(app).pillOn;
  const bool agent_tasks_on = settings::load(app).agentTasksOn;

  // The machine name comes from the running kernel, for example "x86_64". If uname fails, the
  // zeroed struct is not used and the reply carries "unknown", so arch is a string either way.
  utsname u{};
  std::string arch = uname(&u) == 0 ? u.machine : "unknown";
  framework::Json out = framework::Json::object();
  out["os"] = "Linux";
  out["arch"] = arch;
  out["version"] = version;
  out["shortcut"] = shortcut::display_text(ask);
  out["shortcutOk"] = registered;
  // Without an error the key is still present and holds null, so readers must test its value, not
  // its presence.
  out["shortcutError"] = error ? framework::Json(*error) : framework::Json(nullptr);
  out["shortcutsOn"] = shortcuts_on;
  out["shortcutDefault"] = is_default;
  out["signedIn"] = signed_in;
  out["screenAccess"] = screen;
  out["gesture"] = "Super-drag";
  out["gestureOn"] = gesture_on;
  out["gestureAllowed"] = ax;
  out["pillOn"] = pill_on;
  out["agentTasksOn"] = agent_tasks_on;
  return out;
}

}  // namespace platform

namespace lib {

void register_commands(Commands& commands) {
  commands.immediate("platform_info",
                     [](framework::App& app, const framework::Invoke&, const Args&)
                         -> framework::CommandResult { return platform::info_json(app); });
  commands.immediate("copy_text",
                     [](framework::App& app, const framework::Invoke&, const Args& args)
                         -> framework::CommandResult {
                       // A self-test run leaves the clipboard as it was, yet the caller gets the
                       // same null reply as after a real copy.
                       if (selftest::active()) return nullptr;
                       if (auto done = framework::write_clipboard_text(app, args.text("text")); !done)
                         framework::log::warn("brisklet_desktop_lib::mark", "text: not copied: {}",
                                              done.error());
                       // A failed copy also answers null; the reason goes to the log, and the page
                       // cannot learn of it from this reply.
                       return nullptr;
                     });
}

}  // namespace lib
