#pragma once
// The one-time import of the classic app's library and preferences. The classic app kept
// its data in "~/Library/Application Support/brisklet" and its preferences in
// "~/Library/Preferences/app.brisklet.mac.plist"; a user who copies those from a Mac to the
// same places under their home here finds everything imported at the next start. The
// import copies only what is missing, never replaces a file, and turns every failure into a
// line of its summary.
#include <cstdint>
#include <map>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "platform/classic_defaults.hpp"
#include "services/settings.hpp"

namespace classic_import {

// The import's JSON: objects keep their keys in byte order, so every file written back has
// them so.
using SortedJson = nlohmann::json;

struct ImportSummary {
  std::uint64_t notes = 0, formatted = 0, folders = 0, reminders = 0, snippets = 0,
                explanations = 0, diagrams = 0, answers = 0, backups = 0, settings = 0;
  bool signedIn = false, notion = false, loginItem = false, device = false;
  std::vector<std::string> problems;
};

// The classic preferences read, in their order.
const std::vector<platform::classic_macos::PrefRow>& preference_table();

// ---- Files -------------------------------------------------------------------------------

// "<HOME>/Library/Application Support/brisklet", none when HOME is unset or that is not a
// folder (a symbolic link to one does not count: the classic tree is never followed out).
std::optional<std::filesystem::path> classic_data_dir();

// Pretty JSON (two-space indentation, no final line break) through write_atomically.
std::expected<void, std::string> write_json_pretty(const std::filesystem::path& path,
                                                   const SortedJson& value);
// The file's JSON, none when it cannot be read or parsed.
std::optional<SortedJson> read_json_file(const std::filesystem::path& path);

// Copies the tree at `source` into `target`, file by file, each only when `target` has no
// entry of its name (a look-up that fails counts as taken). Names beginning with "." and
// "sync-state.data" are passed over; so are symbolic links, whose paths below `source` are
// added to `links` when given. Each file is written under a temporary name and renamed
// into place without replacing anything, so a stopped copy leaves no cut-off file. The
// number of files copied, or the first failure.
std::expected<std::uint64_t, std::string> copy_missing(
    const std::filesystem::path& source, const std::filesystem::path& target,
    std::vector<std::filesystem::path>* links = nullptr);
// copy_missing, then the number of names ending in `extension` that are new in `target`.
std::expected<std::uint64_t, std::string> copy_new_files(
    const std::filesystem::path& source, const std::filesystem::path& target,
    std::string_view extension, std::vector<std::filesystem::path>* links = nullptr);

// Carries the classic library at `classic` into the app data folder `target`.
void import_classic_data(const std::filesystem::path& classic, const std::filesystem::path& target,
                         ImportSummary& summary);

// ---- Preferences and the summary -----------------------------------------------------------

using PrefLookup = std::function<const SortedJson*(std::string_view key)>;
PrefLookup lookup_in(const std::map<std::string, SortedJson>& values);

// The key's text; none when missing, not a text or empty.
std::optional<std::string> text_pref(const PrefLookup& prefs, std::string_view key);
// Changes `s` by the classic preferences; the number carried over.
std::uint64_t apply_classic_preferences(const PrefLookup& prefs, settings::Settings& s);
// The shortcut text of a classic hot key ({"keyCode", "modifiers"} as JSON text), none
// when it names no key or no modifier.
std::optional<std::string> convert_shortcut(std::string_view value);

SortedJson import_summary_json(const ImportSummary& summary);
// The summary's log line.
std::string summary_line(const ImportSummary& summary, std::int64_t milliseconds);

// ---- Start and check mode --------------------------------------------------------------------

// What the start-time import needs from the rest of the program; each has a real default.
struct Hooks {
  std::function<bool()> is_bundled_app;
  std::function<std::optional<std::string>()> environment_switch;  // BRISKLET_CLASSIC_IMPORT
  std::function<std::optional<std::filesystem::path>()> classic_dir;
  std::function<platform::classic_macos::ClassicDefaults()> read_defaults;
};
Hooks default_hooks();

// Whether the import should run into the app data folder `data`: not in self-test mode, a
// data folder, no "classic-import.json" there (a failed look-up counts as present), and an
// installed copy or BRISKLET_CLASSIC_IMPORT set to exactly "1".
bool should_run(const std::filesystem::path& data, const Hooks& hooks);

// The whole import into `data` (the gate already passed): the "in progress" marker first,
// so that a marker that cannot be written stops the import before anything is copied; then
// the library, the preferences (into the settings record), the device id, the sign-in and
// the Notion check, the log line and the full marker. The summary, or none when nothing
// was imported (no classic folder, or no marker could be written).
std::optional<ImportSummary> run_import(framework::App& app, const std::filesystem::path& data,
                                        const Hooks& hooks);

// The folder of the check mode: `given` as it is, else "brisklet-classic-import-check" in a
// folder only this user can enter (the runtime folder), made with mode 0700.
std::expected<std::filesystem::path, std::string> check_scratch_dir(
    const std::optional<std::filesystem::path>& given);
// The check mode: imports into `folder` only and prints the report; the exit code.
int run_check(const std::filesystem::path& folder, const Hooks& hooks);

}  // namespace classic_import
