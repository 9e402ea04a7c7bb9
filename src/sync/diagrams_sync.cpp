/*
 * Reconciles the local 3D diagram store with the account: deletions go up, feed rows are applied,
 * then new or changed diagrams are uploaded. A row and its files travel separately, so a row is
 * applied after its packed scene has arrived and pushed after that scene has been uploaded. The
 * state's server map (the version last known there) and pictures list (ids whose picture is there)
 * carry this knowledge from pass to pass and decide what is sent. The diagram store is not kept
 * locked here during network calls.
 */
#include "sync/diagrams_sync.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "sync/explanations_sync.hpp"
#include "sync/rows.hpp"

namespace sync_ {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";

std::string debug_code(const std::optional<std::string>& code) {
  return code ? fmt::format("Some(\"{}\")", *code) : std::string("None");
}

std::string debug_status(const std::optional<PushResult>& result) {
  return result ? fmt::format("Some(\"{}\")", result->status) : std::string("None");
}

// The feed also carries rows of other formats, such as the "notebook" ones that become note links,
// so every row is tested before it is treated as a diagram.
bool is_diagram_row(const Row& row) {
  const Row& format = member(row, "format");
  return format.is_string() && format.get_ref<const std::string&>() == "diagram3d";
}

// Gives the id in the row's own spelling, which may differ in ASCII case from the local one. Code
// that touches a local diagram therefore goes on with the id of the diagram it found, not with
// this one.
std::optional<std::string> row_id(const Row& row) {
  const Row& id = member(row, "id");
  if (!id.is_string() || !diagrams::is_valid_id(id.get_ref<const std::string&>())) return std::nullopt;
  return id.get<std::string>();
}

// A deletion is a time after 1970; 0 (or "0") is how some rows say "not deleted".
bool is_deleted(const Row& row) {
  auto at = json_as_i64(member(row, "deleted_at"));
  return at && *at > 0;
}

// Gives the raw key, not a request path: its presence alone tells that the server has a picture
// for the row. files_path_for_key still has to accept it before anything is fetched.
std::optional<std::string> thumb_key(const Row& row) {
  const Row& key = member(row, "thumb_r2_key");
  if (!key.is_string() || key.get_ref<const std::string&>().empty()) return std::nullopt;
  return key.get<std::string>();
}

// The entry of `map` for the id, ASCII case ignored.
template <class Map>
auto find_id(Map& map, std::string_view id) {
  // The exact spelling is tried first because it is a cheap map lookup; the scan over all entries
  // runs when that misses. The result can be end(), which callers must test.
  auto it = map.find(std::string(id));
  if (it != map.end()) return it;
  return std::find_if(map.begin(), map.end(), [&](const auto& e) { return diagrams::same_id(e.first, id); });
}

// Removes every spelling of the id, so "ab-1" also takes out "AB-1". An id that is not there is no
// error.
void erase_id(std::map<std::string, std::int64_t>& map, std::string_view id) {
  std::erase_if(map, [&](const auto& e) { return diagrams::same_id(e.first, id); });
}
void erase_id(std::vector<std::string>& list, std::string_view id) {
  std::erase_if(list, [&](const std::string& e) { return diagrams::same_id(e, id); });
}
bool has_id(const std::vector<std::string>& list, std::string_view id) {
  return std::ranges::any_of(list, [&](const std::string& e) { return diagrams::same_id(e, id); });
}
void add_id(std::vector<std::string>& list, const std::string& id) {
  if (!has_id(list, id)) list.push_back(id);
}
// Erasing first keeps one entry per diagram: without it, setting "AB-1" beside an existing "ab-1"
// would leave two versions of the same diagram in the map.
void set_server(State& state, const std::string& id, std::int64_t ms) {
  erase_id(state.diagrams.server, id);
  state.diagrams.server[id] = ms;
}

// Empty means that no answer came at all. An answer with an error status is still returned, so
// callers must check the status themselves.
std::optional<Reply> fetch(PassContext& ctx, const std::string& path, const ReplyMap* cache) {
  if (cache)
    if (auto it = cache->find(path); it != cache->end()) return it->second;
  auto reply = send_request("GET", path, std::nullopt, "", ctx.credentials);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

// Fetches and stores the row's picture; true when one was stored.
bool fetch_picture(PassContext& ctx, const std::string& id, const std::string& key, const ReplyMap* cache) {
  auto path = files_path_for_key(Row(key));
  if (!path) return false;
  auto reply = fetch(ctx, *path, cache);
  if (!usable_picture(reply)) return false;
  // The lock is taken after the download, so the diagram may have been deleted in the meantime and
  // has to be looked up again. The pointer is valid while the lock is held, and the picture is
  // saved under the id as spelled here.
  auto locked = diagrams::get_state(*ctx.app).lock();
  const diagrams::Diagram* here = diagrams::find_by_id(locked->list, id);
  return here && diagrams::save_picture(*locked, here->id, reply->body);
}

}  // namespace

std::optional<std::string> files_path_for_key(const Row& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view key = value.get_ref<const std::string&>();
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // Splits at each slash and keeps empty parts: "u/7/thumbs/AB-5" gives four parts and becomes
  // "v1/files/thumbs/AB-5", while "u/7/thumbs/" gives an empty fourth part and is refused below.
  // The user part does not go into the path.
  while (true) {
    const auto slash = key.find('/', pos);
    parts.push_back(key.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (parts.size() != 4 || parts[0] != "u" || (parts[2] != "thumbs" && parts[2] != "answers")) return std::nullopt;
  // The name becomes a path segment of a request: for either kind only characters that need
  // no escaping and cannot climb out of it.
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  if (parts[3].empty() || !std::ranges::all_of(parts[3], name_char)) return std::nullopt;
  return fmt::format("v1/files/{}/{}", parts[2], parts[3]);
}

// The two bytes FF D8 open every JPEG file, so an error page or another image format sent with
// status 200 is turned away before it can be stored.
bool usable_picture(const std::optional<Reply>& reply) {
  return reply && reply->status == 200 && reply->body.size() >= 2 && reply->body.size() < kMaxPictureBytes &&
         reply->body.starts_with("\xFF\xD8");
}

// Makes the same version comparison as apply_diagram_row, so that files can be fetched ahead
// together. With a local version of 1000, a row at 2000 asks for both files, a row at 1000 for the
// picture if it is missing here, and a row at 500 for nothing.
std::vector<std::string> changes_from_items(const Row& items, framework::App& app) {
  std::vector<std::string> paths;
  if (!items.is_array()) return paths;
  auto* st = diagrams::try_get_state(app);
  for (const Row& row : items) {
    if (!is_diagram_row(row)) continue;
    auto id = row_id(row);
    if (!id || is_deleted(row)) continue;
    const std::int64_t updated = i64_or_zero(member(row, "updated_at"));
    const auto thumb = files_path_for_key(member(row, "thumb_r2_key"));
    const auto answer = files_path_for_key(member(row, "answer_r2_key"));
    // Stays empty when there is no store or no such diagram; the row then counts as new whatever
    // its time is, even 0.
    std::optional<std::int64_t> local;
    bool picture_here = false;
    if (st) {
      auto locked = st->lock();
      if (const auto* d = diagrams::find_by_id(locked->list, *id)) {
        local = diagrams::to_millis(d->updated_at);
        picture_here = diagrams::has_picture(locked->folder, d->id);
      }
    }
    if (!local || updated > *local) {
      if (answer) paths.push_back(*answer);
      if (thumb) paths.push_back(*thumb);
    } else if (updated == *local && !picture_here && thumb) {
      paths.push_back(*thumb);
    }
  }
  return paths;
}

// Builds the pushed row from keys the uploads returned, so the files must go up first. A missing
// picture or title is sent as an explicit null. Times are milliseconds, and updated_at must be the
// same value that names the files.
Row diagram_row(const diagrams::Diagram& d, const std::string& answer_key, const std::optional<std::string>& thumb) {
  Row row = Row::object();
  const std::int64_t created = diagrams::to_millis(d.created_at);
  row["id"] = d.id;
  row["question"] = cut_chars(d.question, 4000);
  row["mode"] = "hq";
  row["format"] = "diagram3d";
  row["answer_r2_key"] = answer_key;
  row["thumb_r2_key"] = thumb ? Row(*thumb) : Row(nullptr);
  row["title"] = d.title.empty() ? Row(nullptr) : Row(cut_chars(d.title, 500));
  row["step_count"] = d.steps.size();
  row["saved_at"] = created;
  row["created_at"] = created;
  row["updated_at"] = diagrams::to_millis(d.updated_at);
  return row;
}

// A deletion carries the same time as updated_at and deleted_at, so it takes part in the
// newer-wins comparison like any other version of the row.
Row diagram_delete_row(const std::string& id, std::int64_t at) {
  return Row{{"id", id},          {"question", ""},   {"mode", "hq"},    {"format", "diagram3d"},
             {"created_at", at}, {"updated_at", at}, {"deleted_at", at}};
}

void delete_diagram_files(PassContext& ctx, const std::string& id, std::int64_t ms) {
  // The id becomes part of a request path, so one that is not valid sends nothing. For version
  // 1000 the names asked for are "<id>-1000" under both kinds.
  if (!diagrams::is_valid_id(id)) return;
  for (std::string_view kind : {"answers", "thumbs"})
    (void)send_request("DELETE", fmt::format("v1/files/{}/{}-{}", kind, id, ms), std::nullopt, "", ctx.credentials);
}

// Unchanged also covers rows that can never be applied, such as a bad id or key, so they do not
// hold the feed back. Failed is kept for trouble that another try may cure, and makes apply_page
// ask for the page again.
RowOutcome apply_diagram_row(State& state, PassContext& ctx, const Row& row, const ReplyMap* cache) {
  framework::App& app = *ctx.app;
  auto id = row_id(row);
  if (!id) return RowOutcome::Unchanged;
  const std::int64_t updated = i64_or_zero(member(row, "updated_at"));
  auto local = diagrams::clone_diagram(app, *id);
  const std::int64_t l = local ? diagrams::to_millis(local->updated_at) : 0;

  if (is_deleted(row)) {
    // A copy changed here after the deletion survives: local 500 against a deletion at 400 stays
    // and is left to the upload step. On equal times the deletion wins.
    if (local && l > updated) return RowOutcome::Unchanged;  // the copy here wins
    // Forgotten even when there is no local copy; otherwise send_deletes would later take the
    // entry for a diagram deleted here and send a deletion for it.
    erase_id(state.diagrams.server, *id);
    erase_id(state.diagrams.pictures, *id);
    if (!local) return RowOutcome::Unchanged;
    diagrams::remove_locked(app, local->id);
    ++ctx.diagrams;
    return RowOutcome::Changed;
  }
  // The diagram was deleted here and can still be brought back, so a live row must not put a
  // second copy beside the one held for undo. Deletion rows have been dealt with above.
  if (diagrams::is_awaiting_undo(app, *id)) return RowOutcome::Unchanged;
  const auto thumb = thumb_key(row);
  if (local && l > updated) return RowOutcome::Unchanged;
  if (local && l == updated) {
    // Same version on both sides: nothing is downloaded but a missing picture. Recording the
    // version keeps upload_diagrams from sending the diagram back.
    set_server(state, *id, updated);
    if (!thumb) return RowOutcome::Unchanged;
    bool stored = false;
    if (!diagrams::has_picture_locked(app, local->id)) stored = fetch_picture(ctx, local->id, *thumb, cache);
    // Marked even when the picture was not fetched, because the list tells what the server has,
    // not what is here.
    add_id(state.diagrams.pictures, *id);
    return stored ? RowOutcome::Changed : RowOutcome::Unchanged;
  }

  auto path = files_path_for_key(member(row, "answer_r2_key"));
  if (!path) return RowOutcome::Unchanged;
  auto reply = fetch(ctx, *path, cache);
  if (!reply) return RowOutcome::Failed;
  // The packed file is gone from the server, so asking again would not help. The row is passed
  // over and the feed can move on, unlike with the other error statuses below.
  if (reply->status == 404) return RowOutcome::Unchanged;
  if (reply->status < 200 || reply->status > 299) return RowOutcome::Failed;
  if (reply->body.size() >= kMaxPackedBytes) {
    framework::log::warn(kTarget, "sync: a 3D diagram's scene is too large to keep ({} bytes)", reply->body.size());
    return RowOutcome::Unchanged;
  }
  auto packed = diagrams::read_packed(reply->body);
  if (!packed) return RowOutcome::Unchanged;

  diagrams::Diagram d;
  d.id = *id;
  const Row& question = member(row, "question");
  const Row& title = member(row, "title");
  d.question = question.is_string() ? question.get<std::string>() : std::string();
  d.title = title.is_string() ? title.get<std::string>() : std::string();
  d.steps = packed->steps;
  d.from_screen = packed->from_screen;
  d.flat = packed->flat;
  d.imported_from = packed->imported_from;
  auto created = json_as_i64(member(row, "created_at"));
  // A row without a usable created_at takes its update time instead.
  d.created_at = diagrams::time_from_millis(created.value_or(updated));
  d.updated_at = diagrams::time_from_millis(updated);
  if (!diagrams::apply_pulled(app, d, packed->code)) return RowOutcome::Failed;
  ++ctx.diagrams;
  set_server(state, *id, updated);
  // The mark belonged to the version just replaced; it is set again below once the new version's
  // picture has been stored.
  erase_id(state.diagrams.pictures, *id);
  if (thumb) {
    // apply_pulled keeps the id a diagram here already had.
    auto stored_as = diagrams::clone_diagram(app, *id);
    if (stored_as && fetch_picture(ctx, stored_as->id, *thumb, cache)) add_id(state.diagrams.pictures, *id);
  }
  return RowOutcome::Changed;
}

namespace {

// 2a: the deletions of diagrams the server has that are gone here.
void send_deletes(LoadedState& loaded, PassContext& ctx, bool& changed) {
  State& state = loaded.state;
  framework::App& app = *ctx.app;
  std::vector<std::string> local;
  std::optional<std::string> held;
  if (auto* st = diagrams::try_get_state(app)) {
    auto locked = st->lock();
    for (const auto& d : locked->list) local.push_back(d.id);
    if (locked->undo) held = locked->undo->record.id;
  }
  std::vector<std::string> known;
  for (const auto& [id, ms] : state.diagrams.server) known.push_back(id);
  std::vector<std::string> candidates = diagrams::ids_not_in(known, local, held);
  std::sort(candidates.begin(), candidates.end());
  if (candidates.empty()) return;
  // Guards against a lost or unreadable store looking like a mass deletion. Four missing of seven
  // known are held back (7 < 8), four of eight are sent, and three or fewer are sent whatever the
  // total.
  if (candidates.size() >= 4 && state.diagrams.server.size() < 2 * candidates.size()) {
    framework::log::warn(kTarget, "sync: {} of {} 3D diagrams look deleted at once; not sending deletes this time",
                         candidates.size(), state.diagrams.server.size());
    return;
  }
  const std::int64_t now = diagrams::to_millis(diagrams::now_utc());
  std::vector<Row> rows;
  // Keeps the versions and the id spelling from before the push, since the server map entry is
  // erased before the files named after them are deleted.
  std::map<std::string, std::int64_t> remembered;
  for (const auto& id : candidates) {
    const std::int64_t known_ms = state.diagrams.server[id];
    remembered[id] = known_ms;
    // The deletion must be newer than the version the server has, even if this computer's clock is
    // behind: a known version of 5000 with a clock at 4000 gives 6000.
    rows.push_back(diagram_delete_row(id, std::max(known_ms + 1000, now)));
  }
  auto pushed = push_rows("explanations", rows, ctx.credentials);
  if (!pushed) {
    framework::log::warn(kTarget, "sync: 3D diagram deletes not sent: {} {}", pushed.error().status,
                         debug_code(pushed.error().code));
    save_state(loaded);
    return;
  }
  for (const auto& result : *pushed) {
    auto it = find_id(remembered, result.id);
    if (result.status == "saved") {
      erase_id(state.diagrams.server, result.id);
      erase_id(state.diagrams.pictures, result.id);
      ++ctx.diagrams;
      if (it != remembered.end() && it->second >= 1) delete_diagram_files(ctx, it->first, it->second);
    } else if (result.status == "stale") {
      // The server has something newer than the deletion. Its row is applied at once, without
      // files fetched ahead, which can bring the diagram back here.
      erase_id(state.diagrams.server, result.id);
      if (result.item && apply_diagram_row(state, ctx, *result.item, nullptr) == RowOutcome::Changed) changed = true;
    } else {
      framework::log::warn(kTarget, "sync: a 3D diagram's delete was not saved ({})", result.status);
    }
  }
  save_state(loaded);
}

// 2b's part for one page: fetch ahead, then apply in order. False when the page must come
// again.
bool apply_page(LoadedState& loaded, PassContext& ctx, const Row& items, bool& changed) {
  if (!items.is_array()) return true;
  const ReplyMap cache = get_many(changes_from_items(items, *ctx.app), {}, ctx.credentials);
  bool failed = false;
  for (const Row& row : items) {
    if (!is_diagram_row(row)) continue;
    switch (apply_diagram_row(loaded.state, ctx, row, &cache)) {
      case RowOutcome::Failed:
        failed = true;
        break;
      case RowOutcome::Changed:
        changed = true;
        // Saved after each changed row, so that an interruption later in the page does not lose
        // the versions recorded so far.
        save_state(loaded);
        break;
      case RowOutcome::Unchanged:
        break;
    }
  }
  return !failed;
}

// 2c: the diagrams made or changed here.
void upload_diagrams(LoadedState& loaded, PassContext& ctx, bool& changed) {
  State& state = loaded.state;
  framework::App& app = *ctx.app;
  auto* st = diagrams::try_get_state(app);
  if (!st) return;
  // Works on a copy of the list, because the loop makes network calls and applying a stale row
  // changes the store.
  for (const auto& d : diagrams::clone_list(app)) {
    if (ctx.credentials.stop.stop_requested()) return;
    const std::int64_t u = diagrams::to_millis(d.updated_at);
    std::optional<std::int64_t> before;
    std::string server_id = d.id;
    if (auto it = find_id(state.diagrams.server, d.id); it != state.diagrams.server.end()) {
      before = it->second;
      server_id = it->first;
    }
    std::optional<std::string> scene;
    std::optional<std::string> picture;
    bool picture_here = false;
    {
      auto locked = st->lock();
      picture_here = diagrams::has_picture(locked->folder, d.id);
      // Skipped when the server has this version and also the picture, if there is one here. A
      // picture made after the upload thus sends the diagram again under the same version.
      if (before == u && (!picture_here || has_id(state.diagrams.pictures, d.id))) continue;
      scene = diagrams::read_scene(locked->folder, d.id);
      if (scene && picture_here) picture = diagrams::read_picture(locked->folder, d.id);
    }
    // Without a readable scene there is nothing to pack; the diagram may have been deleted since
    // the list was copied.
    if (!scene) continue;
    const std::string name = fmt::format("{}-{}", d.id, u);
    auto answer = upload_file("answers", name, diagrams::packed_text(d, *scene), "application/json", ctx.credentials);
    if (!answer) {
      framework::log::warn(kTarget, "sync: a 3D diagram was not sent: {} {} {}", answer.error().status,
                           debug_code(answer.error().code), answer.error().message);
      save_state(loaded);
      continue;
    }
    std::optional<std::string> thumb;
    if (picture)
      if (auto key = upload_file("thumbs", name, std::move(*picture), "image/jpeg", ctx.credentials)) thumb = *key;
    auto pushed = push_rows("explanations", {diagram_row(d, *answer, thumb)}, ctx.credentials);
    if (!pushed) {
      framework::log::warn(kTarget, "sync: a 3D diagram was not sent: {} {} {}", pushed.error().status,
                           debug_code(pushed.error().code), pushed.error().message);
      save_state(loaded);
      continue;
    }
    std::optional<PushResult> first;
    if (!pushed->empty()) first = pushed->front();
    if (first && first->status == "saved") {
      set_server(state, d.id, u);
      if (thumb)
        add_id(state.diagrams.pictures, d.id);
      else
        erase_id(state.diagrams.pictures, d.id);
      ++ctx.diagrams;
      // The replaced version's files are dropped after the new row is saved. The versions must
      // differ: on a repeat for a late picture both names are the same, and this would delete the
      // files just sent.
      if (before && *before != u) delete_diagram_files(ctx, server_id, *before);
    } else if (first && first->status == "stale") {
      delete_diagram_files(ctx, d.id, u);
      if (first->item && apply_diagram_row(state, ctx, *first->item, nullptr) == RowOutcome::Changed) changed = true;
    } else {
      framework::log::warn(kTarget, "sync: a 3D diagram was not saved ({})", debug_status(first));
    }
    save_state(loaded);
  }
}

}  // namespace

// The order matters. Deletions go before the feed, or a diagram deleted here would look new and be
// downloaded again; uploads go last, so newer versions from the server are already in place.
void sync_explanations_and_diagrams(LoadedState& loaded, PassContext& ctx) {
  bool changed = false;
  const bool store_here = diagrams::try_get_state(*ctx.app) != nullptr;
  if (store_here) send_deletes(loaded, ctx, changed);
  sync_explanation_links(loaded, ctx, [&](const Row& items) {
    // Without a diagram store each page still counts as done, so note links keep being read and
    // the cursor moves on.
    return !store_here || apply_page(loaded, ctx, items, changed);
  });
  if (store_here) upload_diagrams(loaded, ctx, changed);
  // Sent once at the end, however many rows changed; uploads that were simply saved do not set the
  // flag.
  if (changed) emit_to(*ctx.app, "main", "diagrams-changed");
}

}  // namespace sync_
