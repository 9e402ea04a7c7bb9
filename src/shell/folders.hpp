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
// self-test folder, created. Otherwise the app data folder when it exists or can be made;
// failing that, "brisklet-history", "brisklet-notes" and "brisklet-sync" in the private
// runtime folder, with a warning per store. Fails only when not even that folder is usable.
std::expected<StoreFolders, std::string> store_folders(
    const std::optional<std::filesystem::path>& selftest_dir);

}  // namespace lib
