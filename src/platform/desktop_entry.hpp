#pragma once
// Desktop entries (".desktop" files of the XDG application folders): reading the few keys
// that say what an installed application is called and how it starts, and starting it from
// its Exec line as an argument vector (never through a shell). The program starts entries
// with the built-in launcher; tests install a recorder.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
  std::string type;  // "Application", "Link", "Directory"
  std::string name;
  std::string exec;
  bool hidden = false;
  bool no_display = false;
  bool terminal = false;
};

// The keys of the "[Desktop Entry]" group of the file's text; none without that group.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& file);

// The Exec value as an argument vector: quoted arguments unquoted, field codes dropped
// ("%%" stays as "%"). Fails on an unbalanced quote or an empty line.
std::expected<std::vector<std::string>, std::string> exec_arguments(std::string_view exec);

// The application folders of the desktop, in order of precedence: $XDG_DATA_HOME (default
// ~/.local/share), then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), each
// joined with "applications".
std::vector<std::filesystem::path> application_folders();

using AppLauncher =
    std::function<std::expected<void, std::string>(const std::filesystem::path& entry)>;
// Replaces the launcher (an empty function restores the built-in one).
void set_app_launcher(AppLauncher launcher);
// Starts the application of the desktop entry `entry` through the installed launcher.
std::expected<void, std::string> launch_app(const std::filesystem::path& entry);
// The built-in launcher: reads the entry, finds the program on PATH and starts it detached
// from this process (its own session, reaped at once).
std::expected<void, std::string> spawn_desktop_entry(const std::filesystem::path& entry);

// Starts the program at the path `program` with `argv` as nobody's child: a middle process starts
// it in a session of its own and ends at once, and is reaped here before this returns, so
// nothing of this process waits for the program or outlives it. Fails with the system's
// text when the program could not be started.
std::expected<void, std::string> spawn_detached(const std::string& program,
                                               std::vector<std::string> argv);

}  // namespace platform
