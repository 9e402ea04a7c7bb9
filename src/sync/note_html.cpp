/*
 * Writes and checks the files that carry notes' formatted text, and fetches the text of a single
 * note on demand. A pull that puts off a note's text records the wanted version in the pending
 * map; note_html_now later looks it up, requests the file, checks it with fetch_note_html, stores
 * it and only then clears the entry. The map is shared by the whole process and reached through
 * lock_pending_html.
 */
#include "sync/note_html.hpp"

#include <fmt/format.h>

#include "framework/json.hpp"
#include "notes/notes_store.hpp"
#include "store/changes.hpp"

namespace sync_ {
namespace {

std::mutex pending_mutex;
// Upper-case note id to the updated_at, in milliseconds, of the version whose text is awaited.
// Lookups by outside ids fold them first, but forget_pending_html takes its id as given, so
// callers must pass it in upper case.
std::map<std::string, std::int64_t> pending;

bool empty_text(const Row& value) {
  return !value.is_string() || value.get_ref<const std::string&>().empty();
}

}  // namespace

std::string note_file_path(std::string_view note_id) { return "v1/files/notes/" + note_file_id(note_id); }

std::string note_html_file(std::string_view note_id, std::int64_t updated_at, std::string_view html) {
  Row file = {{"brisklet", "note-html"}, {"html", std::string(html)}, {"note", std::string(note_id)},
              {"updated_at", updated_at}, {"v", 1}};
  // Bytes that are not valid UTF-8 are replaced; the library's default would throw.
  return file.dump(-1, ' ', false, Row::error_handler_t::replace);
}

bool same_version(std::int64_t have, std::int64_t wanted) {
  // With `wanted` 5999, a stamp of 5000 matches but 5001 does not, as it is no whole second; with
  // `wanted` 6000, 5000 is too old. A stamp later than `wanted` never matches.
  return have == wanted || (have % 1000 == 0 && have < wanted && wanted - have <= 999);
}

// An error means the server's answer was a failure and ends the pull of that row. An empty result
// means there is no usable text: no file, another format, another note or another version.
std::expected<std::optional<std::string>, ServerError> fetch_note_html(std::uint16_t status,
                                                                      std::string_view body,
                                                                      std::string_view note_id,
                                                                      std::int64_t expected_ms) {
  if (status == 404) return std::nullopt;
  if (status < 200 || status >= 300)
    return std::unexpected(ServerError{"GET v1/files/notes", std::nullopt, status});
  Row file = framework::json::parse<Row>(body).value_or(Row::value_t::discarded);
  if (file.is_discarded()) file = nullptr;
  const Row& mark = member(file, "brisklet");
  if (!mark.is_string() || mark.get_ref<const std::string&>() != "note-html") return std::nullopt;
  const Row& note = member(file, "note");
  if (!note.is_string() || upper(note.get_ref<const std::string&>()) != upper(note_id)) {
    // Ids are compared without regard to ASCII case; upper() folds more, but ids are UUIDs.
    return std::nullopt;
  }
  // A missing stamp becomes -1, which matches no real version.
  const std::int64_t stamped = json_as_i64(member(file, "updated_at")).value_or(-1);
  if (!same_version(stamped, expected_ms)) return std::nullopt;
  const Row& html = member(file, "html");
  if (!html.is_string()) return std::nullopt;
  return html.get<std::string>();
}

// The guard keeps the mutex for as long as it lives. The mutex is not recursive, so a thread
// holding one guard must not call the other pending functions.
PendingGuard lock_pending_html() { return PendingGuard(std::unique_lock(pending_mutex), &pending); }

bool is_note_html_pending(std::string_view note_id) {
  return lock_pending_html()->contains(upper(note_id));
}

void forget_pending_html(const std::string& note_id) { lock_pending_html()->erase(note_id); }

std::optional<std::string> note_text_to_fetch(const Row& row, const LocalRows& local, const SeenMap& seen) {
  auto id = json_as_uuid(member(row, "id"));
  if (!id || !local.contains(*id)) return std::nullopt;
  // Mirrors pull_row, which skips a version already exchanged and, when texts are fetched ahead,
  // defers those of notes not stored here.
  if (auto it = seen.find(*id); it != seen.end() && it->second.ms == i64_or_zero(member(row, "updated_at")))
    return std::nullopt;
  return note_html_path(*id, row);
}

// A deleted note that still has a title, body or content key is not bare, and pull_row applies it
// like any other row.
bool is_bare_deletion(std::string_view kind, const Row& row) {
  if (i64_or_zero(member(row, "deleted_at")) <= 0) return false;
  if (kind == "snippets") return true;
  if (kind == "notes")
    return empty_text(member(row, "title")) && empty_text(member(row, "body")) &&
           empty_text(member(row, "content_r2_key"));
  return false;
}

bool note_html_now(framework::App& app, std::string_view id_text) {
  const std::string id = upper(id_text);
  std::optional<std::int64_t> wanted;
  {
    // The version is copied out and the map released, so that nobody waits for it during the
    // request.
    auto map = lock_pending_html();
    if (auto it = map->find(id); it != map->end()) wanted = it->second;
  }
  if (!wanted) return false;
  auto credentials = session_token();
  if (!credentials) return false;
  auto reply = send_request("GET", note_file_path(id), std::nullopt, "", *credentials);
  if (!reply) return false;
  auto html = fetch_note_html(reply->status, reply->body, id, *wanted);
  if (!html || !*html) return false;
  {
    // Locked only after the reply, so the note may have been removed or edited meanwhile. An edit
    // that moved its time past the wanted version fails the check below, and the fetched text does
    // not overwrite it.
    auto store = notes::get_state(app).lock();
    const notes::Note* note = notes::find_note(*store, id);
    if (!note) return false;
    const std::int64_t local = time_ms(note->updated_at);
    if (!(local == *wanted || (local % 1000 == 0 && local < *wanted && *wanted - local < 1000)))
      return false;
    if (!notes::store_synced_note(*store, *note, **html)) return false;
  }
  // Reached only once the text is stored; each earlier false leaves the entry in place, so a later
  // call can try again.
  forget_pending_html(id);
  emit_string_to_main(app, "note-html", id);
  return true;
}

}  // namespace sync_
