#pragma once
// Installed applications: the desktop entries of the XDG application folders, and picking
// the one a typed or planned name means (nicknames, exact names, name prefixes, whole
// words of a name). Reads folders only; opening is tasks::open_target's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::tasks";

enum class TargetKind { Url, App, Folder };

// What tasks::open_target opens: the URL, or the full path of a desktop entry or folder;
// the label is the name used in the log and in messages.
struct OpenTarget {
  TargetKind kind = TargetKind::Url;
  std::string target;
  std::string label;
  bool operator==(const OpenTarget&) const = default;
};

struct InstalledApp {
  std::filesystem::path path;  // the desktop entry
  std::string name;            // its Name, as written
  bool operator==(const InstalledApp&) const = default;
};

// The applications of `folders` in folder order (inside a folder by file name); an entry
// whose file name an earlier folder had already is left out, as the desktop does.
std::vector<InstalledApp> list_apps(const std::vector<std::filesystem::path>& folders);
// list_apps over the desktop's application folders, read fresh on every call.
std::vector<InstalledApp> installed_apps();

std::optional<OpenTarget> match_app(std::string_view name, const std::vector<InstalledApp>& apps);
// Whether the lower-cased name holds `word` as one of its space-separated words.
bool has_word(std::string_view name, std::string_view word);

}  // namespace tasks
