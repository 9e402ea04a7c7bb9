#pragma once
// Where the stores live: the app data folder, the self-test folder, or, when there is no
// usable data folder, a private folder of this user's (never the shared temporary folder,
// where another local user could create or read the files first).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lib {

struct StoreFolders {
  std::filesystem::path data;     // the app data folder (empty when there is none)
  std::filesystem::path history;  // "history"
  std::filesystem::path notes;    // the notes root, "Notes"; created
  std::filesystem::path sync;     // "Sync"
  bool fallback = false;          // no data folder: the private fallback is in use
  std::string fallback_reason;    // why the data folder could not be used
};

// Chooses the folders for this run. In self-test mode: "history", "notes" and "sync" in the
// self-test folder, created, after `clear_selftest_stores` has emptied the last run's
// stores (a refusal fails the call rather than run on the user's own folders). Otherwise the app data folder when it exists or can be made;
// failing that, "brisklet-history", "brisklet-notes" and "brisklet-sync" in the private
// runtime folder, with a warning per store. Fails only when not even that folder is usable.
// Whether `folder` is one a self-test run wrote: not empty, not the working directory, and
// holding the run's "report.json" (an object with "ok" and "checks").
bool is_selftest_output(const std::filesystem::path& folder);

// Deletes "notes", "sync" and "history" with their contents inside the self-test folder, so
// that a run starts without notes, sync data or saved answers. Nothing is deleted unless the
// folder is a self-test output folder; with none of them present there is nothing to delete
// and the call succeeds. A deletion that fails part-way is ignored. Fails with the reason
// when it refused.
std::expected<void, std::string> clear_selftest_stores(const std::filesystem::path& folder);

std::expected<StoreFolders, std::string> store_folders(
    const std::optional<std::filesystem::path>& selftest_dir);

}  // namespace lib
