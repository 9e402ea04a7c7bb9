/*
 * Keeps the ids of deleted records in one JSON file, grouped by kind. Both remember calls bring
 * ids to upper case and hand them to add_ids, which holds one mutex across the read, the merge and
 * the write, so two threads cannot lose each other's additions. The load, save and map helpers
 * take no lock themselves: code that reads, changes and writes back must hold deletions_mutex()
 * throughout.
 */
#include "store/deletions.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "framework/json.hpp"
#include "store/changes.hpp"
#include "store/files.hpp"
#include "store/read_file.hpp"
#include "store/text.hpp"

namespace sync_ {
namespace {

using framework::Json;

// The sync folder with its parents, each made with 0777 before the process's mask.
void make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // mkdir makes only the last component, so parents come first; the root is its own parent, and
  // the comparison ends the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder) make_folder(folder.parent_path());
  ::mkdir(folder.c_str(), 0777);
}

void add_ids(std::string_view kind, const std::vector<std::string>& ids) {
  auto path = deleted_here_path();
  if (!path) return;
  std::lock_guard lock(deletions_mutex());
  DeletedHere map = load_deleted_here(*path);
  auto& list = deleted_ids_entry(map, std::string(kind));
  // The search also sees ids pushed earlier in this loop, so a repeat inside `ids` is stored once.
  for (const auto& id : ids)
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  save_deleted_here(*path, map);
}

}  // namespace

std::mutex& deletions_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path> deleted_here_path() {
  Shared* record = shared();
  if (!record) return std::nullopt;
  return record->sync_folder() / "deleted-here.json";
}

DeletedHere load_deleted_here(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return {};
  // A parse failure becomes a discarded value, which is no object, so the next check covers both
  // cases.
  Json value = framework::json::parse(*bytes).value_or(Json::value_t::discarded);
  if (!value.is_object()) return {};
  DeletedHere map;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it.value().is_array()) return {};
    std::vector<std::string> ids;
    for (const auto& id : it.value()) {
      if (!id.is_string()) return {};
      ids.push_back(id.get<std::string>());
    }
    map[it.key()] = std::move(ids);
  }
  return map;
}

void save_deleted_here(const std::filesystem::path& path, const DeletedHere& map) {
  make_folder(path.parent_path());
  Json out = Json::object();
  for (const auto& [kind, ids] : map) out[kind] = ids;
  (void)write_atomically(path, out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::vector<std::string>& deleted_ids_entry(DeletedHere& map, const std::string& kind) {
  return map[kind];
}

std::optional<std::vector<std::string>> take_deleted_kind(DeletedHere& map, std::string_view kind) {
  auto it = map.find(std::string(kind));
  if (it == map.end()) return std::nullopt;
  // Moved out before the erase destroys the list. A kind present with no ids gives an empty list,
  // not none.
  auto ids = std::move(it->second);
  map.erase(it);
  return ids;
}

void remember_deletion(std::string_view kind, std::string id) {
  add_ids(kind, {notes::text::upper(id)});
}

void remember_deletions(std::string_view kind, std::vector<std::string> ids) {
  if (ids.empty()) return;
  for (auto& id : ids) id = notes::text::upper(id);
  // unique drops only neighbouring equals, hence the sort, and upper-casing comes before both: b,
  // A, B becomes B, A, B and ends as A, B.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  add_ids(kind, ids);
}

}  // namespace sync_
