/*
 * Lists the installed applications from their .desktop files and finds the one a typed name means.
 * list_apps goes through the folders in the order given and keeps the first file of each name;
 * installed_apps calls it with the system's folders. match_app works on such a list: it swaps a
 * nickname for the full name, then tries the exact name, the beginning of a name and a single word
 * in it, and stops at the first hit.
 */
#include "agent/apps.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "agent/agent.hpp"
#include "platform/desktop_entry.hpp"
#include "store/text.hpp"

namespace tasks {
namespace {

// The left side must equal the whole lower-cased input. The right side is only a name to look for,
// and match_app still has to find it among the installed apps.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kNicknames = {{
    {"ppt", "powerpoint"},
    {"powerpoint", "powerpoint"},
    {"cmd", "terminal"},
    {"terminal", "terminal"},
    {"command prompt", "terminal"},
    {"code", "visual studio code"},
    {"vscode", "visual studio code"},
    {"vs code", "visual studio code"},
    {"idea", "intellij idea"},
    {"intellij", "intellij idea"},
    {"calc", "calculator"},
    {"files", "file explorer"},
    {"explorer", "file explorer"},
    {"file explorer", "file explorer"},
    {"chrome", "google chrome"},
    {"settings", "system settings"},
    {"system settings", "system settings"},
    {"system preferences", "system settings"},
}};

// The space in " help" limits that test to names with a word before it, so an app called just
// "Help" stays.
bool left_out(const std::string& name) {
  const std::string lower = notes::text::lower(name);
  return lower.find("uninstall") != std::string::npos || lower.find("readme") != std::string::npos ||
         lower.find("documentation") != std::string::npos || lower.ends_with(" help");
}

bool has_desktop_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".desktop";
}

// Among the apps that pass `keep`, the one with the shortest name; the earlier on a tie.
template <class Keep>
std::optional<OpenTarget> shortest(const std::vector<InstalledApp>& apps,
                                   const std::vector<std::string>& lowered, Keep keep) {
  // `lowered` must hold the names of `apps` at the same positions, since the test reads one and
  // the result comes from the other.
  const InstalledApp* best = nullptr;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (keep(lowered[i]) && (!best || apps[i].name.size() < best->name.size())) best = &apps[i];
  if (!best) return std::nullopt;
  return OpenTarget{TargetKind::App, best->path.string(), best->name};
}

}  // namespace

std::vector<InstalledApp> list_apps(const std::vector<std::filesystem::path>& folders) {
  std::vector<InstalledApp> out;
  std::set<std::string> seen_ids;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A folder that cannot be opened sets `ec` and ends the loop at once, so it adds nothing and
    // the next folder is still read.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && has_desktop_extension(it->path())) files.push_back(it->path());
    }
    // Directories come in no fixed order; sorting makes the list, and with it the choice between
    // names of equal length, repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      // The file name is recorded before the entry is read, so a hidden entry in an earlier folder
      // also hides the file of that name in later ones.
      if (!seen_ids.insert(file.filename().string()).second) continue;
      auto entry = platform::read_desktop_entry(file);
      if (!entry || entry->type != "Application" || entry->hidden || entry->no_display) continue;
      if (entry->name.empty() || left_out(entry->name)) continue;
      out.push_back({file, entry->name});
    }
  }
  return out;
}

std::vector<InstalledApp> installed_apps() { return list_apps(platform::application_folders()); }

bool has_word(std::string_view name, std::string_view word) {
  const std::string lower = notes::text::lower(name);
  std::string_view rest = lower;
  while (true) {
    auto space = rest.find(' ');
    // Compares whole pieces between spaces, so `word` must be lower-case already, and one that
    // contains a space never matches.
    if (rest.substr(0, space) == word) return true;
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space + 1);
  }
}

std::optional<OpenTarget> match_app(std::string_view name, const std::vector<InstalledApp>& apps) {
  const std::string lower = notes::text::lower(name);
  const std::size_t chars = agent::char_count(lower);
  // The length of the typed name decides how loose the match may be: 2 characters need an exact
  // name, 3 also allow a beginning, 4 or more also a word.
  if (chars < 2) return std::nullopt;
  std::string wanted = lower;
  for (const auto& [nick, target] : kNicknames)
    if (lower == nick) {
      wanted = std::string(target);
      break;
    }
  std::vector<std::string> lowered;
  lowered.reserve(apps.size());
  for (const auto& a : apps) lowered.push_back(notes::text::lower(a.name));

  for (std::size_t i = 0; i < apps.size(); ++i)
    if (lowered[i] == wanted) return OpenTarget{TargetKind::App, apps[i].path.string(), apps[i].name};
  if (chars > 2)
    if (auto found = shortest(apps, lowered, [&](const std::string& n) { return n.starts_with(wanted); }))
      return found;
  // Looks for the typed word, not the nickname's target. "code" stands for "visual studio code",
  // but an app named just "Code" is still found here after the first two passes miss it.
  if (chars >= 4)
    if (auto found = shortest(apps, lowered, [&](const std::string& n) { return has_word(n, lower); }))
      return found;
  return std::nullopt;
}

}  // namespace tasks
