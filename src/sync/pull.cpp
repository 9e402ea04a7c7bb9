#include "sync/pull.hpp"

#include <chrono>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "platform/clock.hpp"
#include "store/files.hpp"
#include "store/text.hpp"
#include "sync/note_html.hpp"

namespace sync_ {
namespace {

using framework::Json;
using K = FieldKind;
constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";

// Rows refused in this process, by kind, id and server time, so that the same version is
// neither warned about nor tried again on every pass.
std::mutex refused_mutex;
std::set<std::tuple<std::string, std::string, std::int64_t>> refused;

Json convert_in(const Row& value, FieldKind kind) {
  switch (kind) {
    case K::Id:
    case K::OptionalId:
      if (auto id = json_as_uuid(value)) return *id;
      return Json();  // discarded below
    case K::Text:
      return value.is_string() ? value.get<std::string>() : std::string();
    case K::OptionalText:
      if (value.is_string()) return value.get<std::string>();
      return Json();
    case K::Bool:
      if (value.is_boolean()) return value.get<bool>();
      return json_as_i64(value).value_or(0) != 0;
    case K::Integer:
      return json_as_i64(value).value_or(0);
    case K::Date:
    case K::OptionalDate: {
      auto ms = json_as_i64(value);
      // Years up to 9999 only: the record texts hold four-digit years.
      if (!ms || *ms <= 0 || *ms > 253'402'300'799'999LL) return Json();
      return to_rfc3339(time_from_ms(*ms), Precision::Milliseconds);
    }
    case K::Repeat:
      if (value.is_null()) return Json();
      return Json(value);
    case K::List:
      return value.is_array() ? Json(value) : Json::array();
  }
  return Json();
}

Json record_object(const Row& row, std::span<const Field> table) {
  Json object = Json::object();
  for (const Field& f : table) {
    Json v = convert_in(member(row, f.snake), f.kind);
    // Text and List always give a value; a null from the others means "left out".
    if (v.is_null() && f.kind != K::Text && f.kind != K::List) continue;
    object[std::string(f.camel)] = std::move(v);
  }
  return object;
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

ApplyError unreadable(std::string_view kind, const std::string& message) {
  return {fmt::format("unreadable {} row: {}", kind, message), true};
}

// The position of the first record whose id equals `id`, letter case aside.
template <class List>
std::optional<std::size_t> matching(const List& list, std::string_view id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (notes::text::iequals_ascii(list[i].id, id)) return i;
  return std::nullopt;
}

template <class List, class Record>
void replace_or_append(List& list, std::optional<std::size_t> at, Record record) {
  if (at)
    list[*at] = std::move(record);
  else
    list.push_back(std::move(record));
}

// A record that matched one here keeps the id it is stored under, since that id names its
// file: an update under another letter case must replace that file, not add a second one
// that comes back as a copy at the next start. A new record is stored in upper case.
template <class List>
std::string stored_id(const List& list, std::optional<std::size_t> at, std::string_view id) {
  return at ? list[*at].id : upper(id);
}

// A file under a new record's name that the store did not load could not be read: it is
// kept beside the new one rather than written over.
std::expected<void, std::string> keep_unread_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       platform::clock().wall().time_since_epoch())
                       .count();
  if (auto aside = set_aside(file, now); !aside) return std::unexpected(aside.error());
  return {};
}

// The row says the note is formatted in a form of another app's (not a file of ours).
bool formatted_elsewhere(const Row& row) {
  const Row& rich = member(row, "has_rich_text");
  return rich.is_boolean() && rich.get<bool>();
}

// The pulled note's plain text is the one the local note holds.
bool same_plain_text(const Row& pulled, const Row& local) {
  const Row& there = member(pulled, "body");
  const Row& here = member(local, "body");
  return there.is_string() && here.is_string() &&
         there.get_ref<const std::string&>() == here.get_ref<const std::string&>();
}

bool is_refused_before(const std::string& kind, const std::string& id, std::int64_t ms) {
  std::lock_guard lock(refused_mutex);
  return refused.contains({kind, id, ms});
}

}  // namespace

void forget_refused_rows() {
  std::lock_guard lock(refused_mutex);
  refused.clear();
}

std::expected<std::optional<Row>, ApplyError> apply_pulled_row(framework::App& app,
                                                                 std::string_view kind,
                                                                 std::string_view user_id,
                                                                 const Row& row,
                                                                 const std::optional<std::string>& html) {
  if (kind == "notes") {
    auto note = notes::read_note(dump(record_object(row, NOTE_FIELDS)));
    if (!note) return std::unexpected(unreadable(kind, note.error()));
    auto store = notes::get_state(app).lock();
    const std::string id = note->id;
    if (auto stored = notes::store_synced_note(*store, std::move(*note), html); !stored)
      return std::unexpected(ApplyError{stored.error(), stored.error() == "That is not a note."});
    const notes::Note* found = notes::find_note(*store, id);
    if (!found) return std::optional<Row>();
    return std::optional<Row>(note_row(*found, user_id));
  }
  if (kind == "reminders") {
    auto reminder = reminders::read_reminder(dump(record_object(row, REMINDER_FIELDS)));
    if (!reminder) return std::unexpected(unreadable(kind, reminder.error()));
    if (reminder->id.size() != 36 || !notes::text::is_uuid(reminder->id))
      return std::unexpected(ApplyError{"That is not a reminder.", true});
    reminders::Reminder stored = *reminder;
    stored.priority = std::clamp<std::int64_t>(stored.priority, 0, 3);
    auto store = reminders::get_state(app).lock();
    const auto at = matching(store->list, stored.id);
    stored.id = stored_id(store->list, at, stored.id);
    if (!at)
      if (auto kept = keep_unread_file(reminders::reminder_file_path(store->folder, stored.id)); !kept)
        return std::unexpected(
            ApplyError{fmt::format("The reminder could not be saved ({}).", kept.error()), false});
    if (auto written = reminders::write_reminder_file(store->folder, stored); !written)
      return std::unexpected(ApplyError{written.error(), false});
    replace_or_append(store->list, at, std::move(stored));
    return std::optional<Row>(reminder_row(*reminder));
  }
  if (kind == "folders") {
    auto folder = notes::read_folder(record_object(row, FOLDER_FIELDS));
    if (!folder) return std::unexpected(unreadable(kind, folder.error()));
    if (notes::text::trim(folder->name).empty()) folder->name = "Folder";
    auto store = notes::get_state(app).lock();
    const auto at = matching(store->folders, folder->id);
    folder->id = stored_id(store->folders, at, folder->id);
    replace_or_append(store->folders, at, *folder);
    if (auto written = notes::write_folders_json(*store); !written)
      return std::unexpected(ApplyError{written.error(), false});
    return std::optional<Row>(folder_row(*folder));
  }
  auto snippet = snippets::read_snippet(dump(record_object(row, SNIPPET_FIELDS)));
  if (!snippet) return std::unexpected(unreadable(kind, snippet.error()));
  if (notes::text::trim(snippet->language).empty()) snippet->language = "plain";
  if (snippet->id.size() != 36 || !notes::text::is_uuid(snippet->id) ||
      snippet->code.size() > kMaxRowCodeBytes)
    return std::unexpected(ApplyError{"That snippet cannot be kept.", true});
  auto store = snippets::get_state(app).lock();
  const auto at = matching(store->list, snippet->id);
  snippet->id = stored_id(store->list, at, snippet->id);
  if (!at)
    if (auto kept = keep_unread_file(snippets::snippet_file_path(store->folder, snippet->id)); !kept)
      return std::unexpected(
          ApplyError{fmt::format("The snippet could not be saved ({}).", kept.error()), false});
  if (auto written = snippets::write_snippet_file(store->folder, *snippet); !written)
    return std::unexpected(ApplyError{written.error(), false});
  replace_or_append(store->list, at, *snippet);
  return std::optional<Row>(snippet_row(*snippet));
}

std::expected<bool, ServerError> pull_row(const Row& row, const std::string& kind,
                                          const LocalRows& local, State& state, PassContext& ctx) {
  auto id = json_as_uuid(member(row, "id"));
  if (!id) return false;
  framework::App& app = *ctx.app;
  const std::int64_t remote = i64_or_zero(member(row, "updated_at"));
  auto local_it = local.find(*id);
  const bool has_local = local_it != local.end();
  const bool local_newer =
      has_local && i64_or_zero(member(local_it->second, "updated_at")) > remote;
  SeenMap& seen = seen_of_kind(state, kind);

  if (is_bare_deletion(kind, row)) {
    seen.erase(*id);
    if (!has_local || local_newer) return false;
    if (kind == "notes") {
      {
        auto store = notes::get_state(app).lock();
        remove_notes_and_folders(*store, {*id}, std::nullopt);
      }
      auto store = reminders::get_state(app).lock();
      remove_reminders_and_unlink(*store, {}, {*id});
    } else {
      auto store = snippets::get_state(app).lock();
      remove_snippets(*store, {*id});
    }
    mark_kind_changed(ctx, kind);
    return true;
  }

  if (auto it = seen.find(*id); it != seen.end() && it->second.ms == remote) {
    // The version last exchanged. Without a local copy the record was removed here since:
    // bringing it back would undo that removal, which the pass sends instead.
    return false;
  }
  if (local_newer) {
    seen[*id] = Seen{remote, ""};
    return false;
  }
  if (is_refused_before(kind, *id, remote)) return false;

  std::optional<std::string> html;
  bool deferred = false;
  bool text_came = false;
  bool kept_here = false;
  if (kind == "notes") {
    if (auto path = note_html_path(*id, row)) {
      if (ctx.fetched_ahead && !has_local) {
        deferred = true;
      } else {
        std::optional<Reply> reply;
        if (auto f = ctx.fetched.find(*path); f != ctx.fetched.end()) {
          reply = std::move(f->second);
          ctx.fetched.erase(f);
        } else {
          auto got = send_request("GET", *path, std::nullopt, "", ctx.credentials);
          if (!got) return std::unexpected(got.error());
          reply = std::move(*got);
        }
        auto text = fetch_note_html(reply->status, reply->body, *id, remote);
        if (!text) return std::unexpected(text.error());
        html = std::move(*text);
        text_came = html.has_value();
      }
    } else if (has_local && !formatted_elsewhere(row) && same_plain_text(row, local_it->second)) {
      // A row that brings no formatted text at all (a computer that keeps notes as plain
      // text renamed, recoloured or pinned the note) says nothing about the formatting: while
      // its plain text is still the one this computer's formatting goes with, the formatting
      // (pictures, checklists) stays and goes back up with the next push.
      auto store = notes::get_state(app).lock();
      html = notes::read_note_content(*store, *id);
      kept_here = html.has_value();
    }
  }

  auto applied = apply_pulled_row(app, kind, ctx.user_id, row, html);
  if (!applied) {
    if (applied.error().refused) {
      {
        std::lock_guard lock(refused_mutex);
        refused.insert({kind, *id, remote});
      }
      framework::log::warn(kTarget, "sync: {}: a row from the server was skipped ({})", kind,
                           applied.error().message);
    } else {
      // Not stored here this time: the kind's feed is read again from the old cursor next
      // pass, and the pass reports the local failure once it has pushed what it can.
      framework::log::warn(kTarget, "sync: {}: a row from the server could not be stored ({})",
                           kind, applied.error().message);
      ctx.keep_cursor.insert(kind);
      if (!ctx.local_failure) ctx.local_failure = local_error(applied.error().message);
    }
    return false;
  }
  if (!*applied)
    seen.erase(*id);
  else if (kept_here)
    seen[*id] = Seen{remote, ""};  // the server's row lacks the formatting: send it again
  else
    seen[*id] = Seen{remote, row_print(**applied)};
  if (deferred) {
    state.html_wanted[*id] = remote;
    (*lock_pending_html())[*id] = remote;
  }
  if (kind == "notes") {
    if (text_came)
      state.html[*id] = remote;
    else
      state.html.erase(*id);
  }
  mark_kind_changed(ctx, kind);
  return true;
}

void remove_notes_and_folders(notes::Store& store, const std::vector<std::string>& note_ids,
                              const std::optional<std::vector<std::string>>& folder_ids) {
  for (const auto& id : note_ids) (void)notes::remove_note(store, id);
  if (!folder_ids) return;
  std::erase_if(store.folders, [&](const notes::Folder& f) {
    return std::any_of(folder_ids->begin(), folder_ids->end(),
                       [&](const std::string& id) { return notes::text::iequals_ascii(f.id, id); });
  });
  (void)notes::write_folders_json(store);
}

void remove_reminders_and_unlink(reminders::Store& store, const std::vector<std::string>& reminder_ids,
                                 const std::vector<std::string>& removed_note_ids) {
  std::vector<reminders::Reminder> kept;
  for (auto& r : store.list)
    if (reminders::retain_unless_id_listed(reminder_ids, store.folder, r)) kept.push_back(std::move(r));
  store.list = std::move(kept);
  if (removed_note_ids.empty()) return;
  std::vector<std::string> linked;
  for (const auto& r : store.list)
    if (reminders::note_id_matches_any(removed_note_ids, r)) linked.push_back(r.id);
  for (const auto& id : linked) {
    reminders::Edit edit;
    edit.note_id = std::optional<std::string>();
    (void)reminders::edit_reminder(store, id, edit);
  }
}

void remove_snippets(snippets::Store& store, const std::vector<std::string>& ids) {
  for (const auto& id : ids) (void)snippets::remove_snippet(store, id);
}

void mark_kind_changed(PassContext& ctx, std::string_view kind) {
  if (kind == "notes" || kind == "folders")
    ctx.notes_changed = true;
  else if (kind == "reminders")
    ctx.reminders_changed = true;
  else
    ctx.snippets_changed = true;
}

void note_text_progress(framework::App& app) {
  if (!is_available()) return;
  update_status(app, [](SyncStatus& s) { s.notes_done = std::min(s.notes_done + 1, s.notes_total); });
}

}  // namespace sync_
