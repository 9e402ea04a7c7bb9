#pragma once
// Backups: zip archives of the whole "Notes" folder in "<app data folder>/Backups", made
// by hand ("Notes-<time>.zip") or by the hourly check ("Notes-Auto-<time>.zip"), which
// also deletes all but the newest few automatic ones. One process-wide lock keeps two
// archives from being made (or pruned) at once; the archive is written as an exclusively
// created hidden ".part" file and renamed to a name nothing else holds.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace backup {

inline constexpr std::string_view kManualPrefix = "Notes-";
inline constexpr std::string_view kAutoPrefix = "Notes-Auto-";
// The newest automatic archive must be older than this for the check to make another.
inline constexpr std::chrono::milliseconds kAutoAge{82'800'000};
inline constexpr std::chrono::seconds kFirstCheckDelay{60};
inline constexpr std::chrono::seconds kCheckInterval{3'600};

struct BackupEntry {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t made = 0;  // modification time, ms since 1970 (0 before)
  bool automatic = false;  // the name begins with "Notes-Auto-"
  bool operator==(const BackupEntry&) const = default;
};

struct BackupsInfo {
  bool on = true;
  std::uint32_t keep = 7;
  std::string folder;  // empty without a data folder
  std::vector<BackupEntry> backups;
};

framework::Json to_json(const BackupEntry& entry);  // {name, bytes, made, automatic}
framework::Json to_json(const BackupsInfo& info);   // {on, keep, folder, backups}

// What the application provides: opening a folder in the desktop's file manager.
struct Hooks {
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_folder;
};

// The app data folder; none in self-test mode and for an application without identifier.
std::optional<std::filesystem::path> data_folder(framework::App& app);
std::filesystem::path archive_folder(const std::filesystem::path& data);

// Archives "<data>/Notes" into "<data>/Backups/<prefix><time>.zip" (the time taken again
// with "-2", "-3", … while the name is taken). The path of the new archive, or an error.
// Unreadable files inside are left out, each with a warning.
std::expected<std::filesystem::path, std::string> make_backup(const std::filesystem::path& data,
                                                              std::string_view prefix);
// The local date and time as "%Y-%m-%d-%H%M%S".
std::string timestamp_now();

// The archives of "<data>/Backups", newest first (ties: name, descending bytes).
std::vector<BackupEntry> list_backups(const std::filesystem::path& data);
std::optional<BackupEntry> read_backup_entry(const std::filesystem::directory_entry& entry);

// The automatic schedule. The first check is due 60 s after the start, each later one
// 3,600 s after the one before.
std::chrono::steady_clock::time_point next_check_at(
    std::chrono::steady_clock::time_point started,
    std::optional<std::chrono::steady_clock::time_point> last_check);
// Whether a check at `now_ms` makes an archive: there is no automatic one yet, or the
// newest automatic one (the first in the newest-first list) is over 23 hours old.
bool automatic_due(const std::vector<BackupEntry>& newest_first, std::uint64_t now_ms);
// The names to delete: the automatic archives after the first `keep` (at least 1).
std::vector<std::string> prune_names(const std::vector<BackupEntry>& newest_first, std::uint32_t keep);

// One automatic check: maybe an archive, then pruning. Logs, never reports.
void auto_backup_check(framework::App& app);
// Sleeps to the first check, then checks every hour, until the runtime is stopping.
void hourly_loop(framework::App& app);
void check_now_thread(framework::App& app);
// Starts the thread "backups" running hourly_loop (setup, outside self-test mode).
bool start_hourly(framework::App& app);

// backups_info, backup_now, set_backups, open_backups.
void register_commands(lib::Commands& commands);

}  // namespace backup
