#include "notes/notes_list.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/commands.hpp"
#include "notes/replies.hpp"
#include "store/text.hpp"

namespace notes {
namespace {

using framework::App;
using framework::CommandResult;
using framework::Invoke;
using framework::Json;
using lib::Args;

bool listed(const Note& n, const ListView& view) {
  if (view.kind == ListView::Kind::Trash) return n.deleted_at.has_value();
  if (n.deleted_at) return false;
  if (view.kind == ListView::Kind::Archive) return n.archived_at.has_value();
  if (n.archived_at) return false;
  if (view.kind == ListView::Kind::All) return true;
  return n.folder_id && text::iequals_ascii(*n.folder_id, view.folder_id);
}

// The body as far as the list shows it, cut before a UTF-8 continuation byte.
std::string cut_body(const Note& n, bool& cut) {
  const std::size_t keep = n.title.size() + 600;
  cut = n.body.size() > keep;
  if (!cut) return n.body;
  std::size_t end = keep;
  while (end > 0 && (static_cast<unsigned char>(n.body[end]) & 0xC0) == 0x80) --end;
  return n.body.substr(0, end);
}

// A note as a row shows it: its body cut, marked "cut" when it was.
Json row_json(const Note& n) {
  bool cut = false;
  Note row = n;
  row.body = cut_body(n, cut);
  Json item = ipc::note_json(row);
  if (cut) item["cut"] = true;
  return item;
}

Json sorted_live_folders(const std::vector<Folder>& all) {
  std::vector<std::pair<std::string, const Folder*>> keyed;
  for (const auto& f : all)
    if (!f.deleted_at) keyed.emplace_back(text::lower(f.name), &f);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (const auto& [key, f] : keyed) out.push_back(ipc::folder_json(*f));
  return out;
}

CommandResult notes_list(App& app, const Invoke&, const Args& args) {
  auto view = read_list_view(args.text("view"), args.optional_text("folder"));
  if (!view) return std::unexpected(args.invalid("view", "expected all, archive, trash or folder"));
  const auto offset = static_cast<std::size_t>(args.whole("offset"));
  const auto limit = std::min<std::size_t>(args.whole("limit"), kMaxListRows);
  auto store = get_state(app).lock();
  return list_page(*store, *view, offset, limit);
}

CommandResult note_get(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return std::unexpected(ok.error());
  auto store = get_state(app).lock();
  const Note* note = find_note(store->notes, id);
  if (!note) return Json(nullptr);
  // "brief": the body as far as a row shows it, for a page that reads the whole text of
  // the note from its content (megabytes for a large note, sent only once).
  return args.optional_bool("brief").value_or(false) ? row_json(*note) : ipc::note_json(*note);
}

}  // namespace

std::optional<ListView> read_list_view(std::string_view kind, const std::optional<std::string>& folder) {
  if (kind == "all") return ListView{ListView::Kind::All, {}};
  if (kind == "archive") return ListView{ListView::Kind::Archive, {}};
  if (kind == "trash") return ListView{ListView::Kind::Trash, {}};
  if (kind == "folder" && folder) return ListView{ListView::Kind::Folder, *folder};
  return std::nullopt;
}

Json list_page(const Store& store, const ListView& view, std::size_t offset, std::size_t limit) {
  // The sort key of each listed note: pinned, its time to the second, its place.
  struct Key {
    bool pinned;
    std::int64_t seconds;
    std::size_t at;
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < store.notes.size(); ++i) {
    const Note& n = store.notes[i];
    if (!listed(n, view)) continue;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(n.updated_at).time_since_epoch().count();
    keys.push_back({n.is_pinned, seconds, i});
  }
  const std::size_t total = keys.size();
  const std::size_t from = std::min(offset, total);
  const std::size_t to = std::min(total, from + limit);
  auto before = [](const Key& a, const Key& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return a.at < b.at;
  };
  // Only the rows asked for need their order: those before them are only set apart.
  const auto first = keys.begin() + static_cast<std::ptrdiff_t>(from);
  if (from > 0 && from < total) std::nth_element(keys.begin(), first, keys.end(), before);
  std::partial_sort(first, keys.begin() + static_cast<std::ptrdiff_t>(to), keys.end(), before);
  Json rows = Json::array();
  for (std::size_t k = from; k < to; ++k) {
    rows.push_back(row_json(store.notes[keys[k].at]));
  }
  Json out = Json::object();
  out["total"] = total;
  out["offset"] = from;
  out["rows"] = std::move(rows);
  out["folders"] = sorted_live_folders(store.folders);
  return out;
}

void register_list_commands(lib::Commands& commands) {
  commands.task("notes_list", notes_list);
  commands.immediate("note_get", note_get);
}

}  // namespace notes
