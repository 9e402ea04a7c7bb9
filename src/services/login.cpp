/*
 * Turns start at login on and off through a desktop entry file, and works out the current state by
 * parsing that file again rather than remembering it. The setter writes or removes the entry,
 * records the choice in the settings, then reads the file back for its answer. Writer and reader
 * share one function for the Exec value, and the reader compares that text exactly. A change to
 * the quoting therefore makes entries already on disk read as off until they are written again.
 */
#include "services/login.hpp"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "config/context.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"
#include "services/bundle.hpp"
#include "services/settings.hpp"
#include "store/files.hpp"

namespace login {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::login";

// Returns a view into the caller's text, so that text must outlive the result. A carriage return
// is cut at the end only, for files with CRLF line ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string entry_name() {
  return lib::is_bundled_app() ? config::kIdentifier : config::kDeepLinkScheme;
}

fs::path config_home() {
  const char* value = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to the home directory.
  if (value && value[0] == '/') return fs::path(value);
  return platform::paths::home_dir() / ".config";
}

std::expected<AutostartEntry, std::string> this_entry() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot find this program: {}", ec.message()));
  return AutostartEntry{config_home() / "autostart" / (entry_name() + ".desktop"), exe};
}

std::string exec_value(const fs::path& exe) {
  // The program is always quoted, so blanks and the reserved characters need no thought;
  // inside quotes ", `, $ and \ take a backslash.
  std::string quoted = "\"";
  // First pass, the quoting of the Exec key: /opt/a$b becomes "/opt/a\$b" with its quotes, and a
  // percent sign is doubled.
  for (char c : exe.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign is not a field code
    quoted += c;
  }
  quoted += "\" --at-login";
  // Then the escapes every string value of a desktop entry has.
  std::string out;
  // Must run after the quoting, since its backslashes need escaping too: "/opt/a\$b" becomes
  // "/opt/a\\$b". A reader undoes the two layers in the opposite order.
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(const fs::path& exe) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Comment=Starts {} in the tray at login\n"
      "Exec={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      config::kProductName, config::kProductName, exec_value(exe), config::kIdentifier);
}

std::expected<bool, std::string> entry_is_on(const AutostartEntry& entry) {
  std::error_code ec;
  // A missing file leaves ec clear; ec is set only when the check itself fails, for example on a
  // folder that may not be searched.
  if (!fs::exists(entry.file, ec)) {
    if (ec) return std::unexpected(ec.message());
    return false;
  }
  std::ifstream in(entry.file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", entry.file.string()));
  bool in_group = false, names_us = false, switched_off = false;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only inside this group, so an Exec line under another heading, such as a
      // desktop action, is ignored.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    // The last Exec line wins, whereas a switch-off found on any line sticks. The value is
    // compared still escaped, so an entry naming the program at another path, or with other
    // arguments, reads as off.
    if (key == "Exec") names_us = value == exec_value(entry.exe);
    else if (key == "Hidden") switched_off = switched_off || value == "true";
    else if (key == "X-GNOME-Autostart-enabled") switched_off = switched_off || value == "false";
  }
  // The loop ends the same way at the end of the file and on a read error; only bad() tells them
  // apart.
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", entry.file.string()));
  return names_us && !switched_off;
}

std::expected<void, std::string> switch_entry(const AutostartEntry& entry, bool on) {
  std::error_code ec;
  if (!on) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    fs::remove(entry.file, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  fs::create_directories(entry.file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return sync_::write_atomically(entry.file, desktop_entry_text(entry.exe));
}

bool start_at_login_enabled(framework::App&) {
  auto entry = this_entry();
  if (!entry) return false;
  auto on = entry_is_on(*entry);
  return on && *on;
}

std::expected<bool, std::string> set_start_at_login(framework::App& app,
                                                    const AutostartEntry& entry, bool on) {
  // Returns before the settings are touched, so a failed switch leaves no record of a choice.
  if (auto switched = switch_entry(entry, on); !switched)
    return std::unexpected(fmt::format("The system did not allow it: {}", switched.error()));
  settings::mark_login_item_set(app);
  framework::log::info(kTarget, "login: start at login {}", on ? "on" : "off");
  auto now = entry_is_on(entry);
  return now ? *now : on;
}

std::expected<bool, std::string> set_start_at_login(framework::App& app, bool on) {
  auto entry = this_entry();
  if (!entry) return std::unexpected(fmt::format("The system did not allow it: {}", entry.error()));
  return set_start_at_login(app, *entry, on);
}

}  // namespace login

namespace lib {
// An empty optional never equals a string, so a run without a marker file gives false.
bool is_bundled_app() { return notion::bundle_identifier() == std::string(config::kIdentifier); }
}  // namespace lib
