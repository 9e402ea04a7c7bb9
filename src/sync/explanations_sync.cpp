/*
 * Sends saved explanations to the account and reads the account's explanations feed back as links
 * from notes to explanations. Uploading sends the files first, then the row that names them, then
 * marks the local record with the person it went to, which keeps later passes from sending it
 * again. Reading walks the feed page by page from a stored cursor and offers each page to a hook,
 * through which the diagrams are synced from the same feed. The state keeps the links and the
 * cursor, and the links are published for the rest of the program after each walk.
 */
#include "sync/explanations_sync.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "store/text.hpp"
#include "sync/records_pass.hpp"
#include "sync/rows.hpp"

namespace sync_ {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";
// Bounds one pass: a server that keeps answering has_more cannot hold the loop forever.
constexpr int kMaxFeedPages = 200;

std::string debug_status(const std::optional<PushResult>& result) {
  if (!result) return "None";
  return fmt::format("Some(\"{}\")", result->status);
}

// Gives note and explanation ids one spelling, so that map lookups and comparisons need not care
// about case.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool valid_row_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

// A record marked for another person counts as not sent, so after a change of account the saved
// explanations go up to the new one as well.
bool needs_upload(const explanations::SavedExplanation& record, const std::string& person) {
  return !record.uploaded_for || *record.uploaded_for != person;
}

Row explanation_row(const explanations::SavedExplanation& r, const std::string& answer_key,
                    const std::optional<std::string>& thumb_key) {
  Row row = Row::object();
  row["id"] = r.id;
  row["question"] = cut_chars(r.question, 4000);
  row["mode"] = "quick";
  row["format"] = "notebook";
  row["answer_r2_key"] = answer_key;
  row["thumb_r2_key"] = thumb_key ? Row(*thumb_key) : Row(nullptr);
  row["source_app"] = r.source_app.empty() ? Row(nullptr) : Row(cut_chars(r.source_app, 200));
  row["title"] = cut_chars(explanations::display_title(r), 500);
  row["step_count"] = r.steps.size();
  row["note_id"] = r.note_id ? Row(*r.note_id) : Row(nullptr);
  row["saved_at"] = time_ms(r.created_at);
  row["created_at"] = time_ms(r.created_at);
  row["updated_at"] = time_ms(r.updated_at);
  return row;
}

// Rows are applied in feed order and a later row for the same note replaces the earlier link.
// Applying a page twice gives the same links, so a page may safely be asked for again.
void apply_note_link_rows(const Row& items, std::map<std::string, NoteLink>& links) {
  if (!items.is_array()) return;
  for (const Row& row : items) {
    if (!member(row, "format").is_string() || member(row, "format").get<std::string>() != "notebook")
      continue;
    const Row& id_value = member(row, "id");
    if (!id_value.is_string() || !valid_row_id(id_value.get_ref<const std::string&>())) continue;
    auto note = json_as_uuid(member(row, "note_id"));
    if (!note) continue;
    const std::string id = ascii_upper(id_value.get<std::string>());
    const std::string note_id = ascii_upper(*note);
    // A deletion is a time after 1970; 0 (or "0") is how some rows say "not deleted".
    if (auto deleted = json_as_i64(member(row, "deleted_at")); deleted && *deleted > 0) {
      // Removed only while the note still points at the deleted explanation. If the note has since
      // been linked to B, a late deletion of A leaves that link alone.
      if (auto it = links.find(note_id); it != links.end() && it->second.explanation == id) links.erase(it);
      continue;
    }
    NoteLink link{id, std::nullopt};
    if (const Row& thumb = member(row, "thumb_r2_key"); thumb.is_string() && !thumb.get_ref<const std::string&>().empty())
      link.thumb = thumb.get<std::string>();
    links.insert_or_assign(note_id, std::move(link));
  }
}

void publish_note_links(const State* state) {
  if (!state) {
    explanations::publish_note_links(std::nullopt);
    return;
  }
  std::map<std::string, explanations::NoteLink> links;
  for (const auto& [note, link] : state->note_links) links[note] = {link.explanation, link.thumb};
  explanations::publish_note_links(std::move(links));
}

// Sends what is not yet marked for this person. A file that fails to upload skips its record,
// while a failed push, a failed local save or a stop request ends the whole step with an error.
std::expected<void, ServerError> upload_saved_explanations(LoadedState& loaded, PassContext& ctx) {
  framework::App& app = *ctx.app;
  auto* st = explanations::try_get_state(app);
  if (!st) return {};
  const std::string& person = loaded.person;
  struct Pending {
    explanations::SavedExplanation record;
    std::optional<std::string> picture;
  };
  std::vector<Pending> pending;
  {
    // Records and pictures are copied under the lock, so the store stays usable during the
    // uploads.
    auto locked = st->lock();
    for (const auto& [id, r] : locked->saved)
      if (needs_upload(r, person)) pending.push_back({r, explanations::read_thumbnail(locked->folder, r.id)});
  }
  // Oldest first, so a pass that is cut short has sent the earlier ones; equal times keep the
  // order of the store.
  std::ranges::stable_sort(pending, {}, [](const Pending& p) { return p.record.created_at; });
  for (auto& p : pending) {
    if (ctx.credentials.stop.stop_requested()) return std::unexpected(stopped_error());
    auto answer = upload_file("answers", p.record.id, p.record.scene,
                              "application/x-ndjson; charset=utf-8", ctx.credentials);
    if (!answer) {
      // One explanation whose upload keeps failing must not hold back every later one, nor the
      // 3D diagrams after them: it is skipped now and tried again by the next pass.
      const auto& e = answer.error();
      framework::log::warn(kTarget, "sync: an explanation was not sent: {} {} {}", e.status,
                           e.code ? fmt::format("Some(\"{}\")", *e.code) : std::string("None"), e.message);
      continue;
    }
    std::optional<std::string> thumb;
    // The picture is optional: if its upload fails, the row is pushed with a null key.
    if (p.picture)
      if (auto key = upload_file("thumbs", p.record.id, *p.picture, "image/jpeg", ctx.credentials)) thumb = *key;
    auto pushed = push_rows("explanations", {explanation_row(p.record, *answer, thumb)}, ctx.credentials);
    if (!pushed) return std::unexpected(pushed.error());
    std::optional<PushResult> first;
    if (!pushed->empty()) first = pushed->front();
    // "stale" is accepted like "saved": the server already has something at least as good, and
    // sending this record again would not change that.
    if (!first || (first->status != "saved" && first->status != "stale")) {
      framework::log::warn(kTarget, "sync: an explanation was not saved ({})", debug_status(first));
      continue;
    }
    auto locked = st->lock();
    const auto* found = explanations::find(*locked, p.record.id);
    if (!found) {
      // Deleted here while it went up: nothing failed, and there is nothing left to mark.
      framework::log::info(kTarget, "sync: an explanation was deleted here while it was sent");
      continue;
    }
    // Marks the record as it is now, not the copy taken before the upload, so that saving it does
    // not undo changes made in the meantime.
    auto marked = *found;
    marked.uploaded_for = person;
    if (auto saved = explanations::save(*locked, std::move(marked)); !saved)
      return std::unexpected(local_error(saved.error()));
    ++ctx.explanations;
  }
  return {};
}

// For each page the links are applied, then the hook runs, and only then does the cursor move and
// get saved. A pass that stops midway therefore never skips a page that was not fully handled.
void sync_explanation_links(LoadedState& loaded, PassContext& ctx, const FeedPageHook& on_page) {
  State& state = loaded.state;
  // Until the feed has been read to its end once, each pass starts from the beginning, so that
  // links in older rows are not missed because of a cursor already stored.
  if (!state.links_scanned) state.diagrams.cursor.reset();
  const std::size_t before = state.note_links.size();
  bool to_end = false;
  for (int page = 0; page < kMaxFeedPages; ++page) {
    std::string path = "v1/sync/explanations?limit=200";
    if (state.diagrams.cursor && !state.diagrams.cursor->empty())
      path += "&cursor=" + percent_encode(*state.diagrams.cursor);
    auto reply = call_json("GET", path, std::nullopt, ctx.credentials);
    if (!reply) {
      framework::log::warn(kTarget, "sync: 3D diagrams not pulled: {} {}", reply.error().status,
                           reply.error().code ? fmt::format("Some(\"{}\")", *reply.error().code) : "None");
      break;
    }
    apply_note_link_rows(member(*reply, "items"), state.note_links);
    // Leaves the loop before the cursor is advanced, so the next pass asks for this same page
    // again.
    if (on_page && !on_page(member(*reply, "items"))) break;
    if (const Row& cursor = member(*reply, "cursor"); cursor.is_string())
      state.diagrams.cursor = cursor.get<std::string>();
    save_state(loaded);
    const Row& more = member(*reply, "has_more");
    // A missing or non-boolean has_more counts as the end of the feed.
    if (!(more.is_boolean() && more.get<bool>())) {
      to_end = true;
      break;
    }
  }
  // Set only after the end was reached; a failed request, a refusing hook or the page limit leaves
  // it unset.
  if (to_end && !state.links_scanned) {
    state.links_scanned = true;
    save_state(loaded);
  }
  // Published even after an early stop, since the links of the pages read so far are valid.
  publish_note_links(&state);
  if (state.note_links.size() != before) ctx.app->emit_to("main", "note-links-changed", framework::Json(nullptr));
}

}  // namespace sync_
