#pragma once
// Start at login: an XDG autostart entry that runs this program with "--at-login" (start-up
// then keeps the main window closed).
#include <expected>
#include <filesystem>
#include <string>

#include "framework/app.hpp"

namespace login {

// Where the entry lives and which program it must name.
struct AutostartEntry {
  std::filesystem::path file;  // <config home>/autostart/<name>.desktop
  std::filesystem::path exe;   // this program, absolute
};

// "app.brisklet.mac" for an installed copy, "app.brisklet.desktop" for a run from the build
// tree, so that a developer's build never takes over the installed copy's entry.
std::string entry_name();
// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::filesystem::path config_home();
// The entry for this process (the program from /proc/self/exe).
std::expected<AutostartEntry, std::string> this_entry();

// The Exec value: the program as one quoted argument, then "--at-login", escaped for a
// desktop entry (quoting rules of the Exec key, then the escapes of a string value).
std::string exec_value(const std::filesystem::path& exe);
// The whole file.
std::string desktop_entry_text(const std::filesystem::path& exe);

// Whether the file exists, names this program in its Exec key, and is not switched off
// (Hidden=true or X-GNOME-Autostart-enabled=false). A missing file is false, not an error.
std::expected<bool, std::string> entry_is_on(const AutostartEntry& entry);
// Writes the entry (atomically, creating the autostart folder) or removes it.
std::expected<void, std::string> switch_entry(const AutostartEntry& entry, bool on);

// Whether start at login is on; any error counts as false.
bool start_at_login_enabled(framework::App& app);
// Switches it; on success records loginItemSet (either way) and returns the state read back
// (or `on` when it cannot be read). On failure returns "The system did not allow it: {}" and
// stores nothing.
std::expected<bool, std::string> set_start_at_login(framework::App& app, bool on);
// The same with an explicit entry (for tests and for callers that know it).
std::expected<bool, std::string> set_start_at_login(framework::App& app,
                                                    const AutostartEntry& entry, bool on);

}  // namespace login

namespace lib {
// Whether this process is an installed copy: the bundle identifier file beside the installed
// data names this program's identifier.
bool is_bundled_app();
}  // namespace lib
