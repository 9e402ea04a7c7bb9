#pragma once
// Notes and snippets deleted on this computer whose deletion the server has not confirmed
// yet: "deleted-here.json" in the sync folder, one compact object of record kind -> ids.
// Shared by every account and kept also while sync is switched off.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_ {

// Kinds in ascending byte order (std::string compares bytes as unsigned); ids in the order
// they were recorded, each once, upper case.
using DeletedHere = std::map<std::string, std::vector<std::string>>;

// Guards the file from reading it to writing it back. Taken after any store lock has been
// released (or under the run lock by the sync pass), never the other way round.
std::mutex& deletions_mutex();

// "deleted-here.json" in the sync folder; none until setup created the sync record.
std::optional<std::filesystem::path> deleted_here_path();

// Empty when the file is missing, unreadable or not an object of lists of texts.
DeletedHere load_deleted_here(const std::filesystem::path& path);
// Creates the sync folder, then replaces the file whole (compact JSON, {} when empty).
// Failures are not reported: the next deletion writes the file again.
void save_deleted_here(const std::filesystem::path& path, const DeletedHere& map);

// The kind's list, created empty when absent.
std::vector<std::string>& deleted_ids_entry(DeletedHere& map, const std::string& kind);
// Takes the kind's list out of the map (in memory only).
std::optional<std::vector<std::string>> take_deleted_kind(DeletedHere& map, std::string_view kind);

// Records one deletion: the id upper-cased and added to its kind unless listed already;
// the file is written even when it was. Nothing before the sync record exists.
void remember_deletion(std::string_view kind, std::string id);
// Records many in one read and one write: upper-cased, sorted, duplicates dropped. Nothing
// at all for an empty list.
void remember_deletions(std::string_view kind, std::vector<std::string> ids);

}  // namespace sync_
