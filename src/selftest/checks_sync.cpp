/*
 * Plays one account's life against the mock: a first upload, changes planted as another computer
 * would make them, edits and deletes going up, sign-out, sign-in and a last delete.
 * run_sync_checks drives it; a row changes the local stores or the mock's, starts a sync pass,
 * then compares both sides, often through a judge function that works on gathered facts alone. The
 * rows build on each other and must keep their order: the HTML saved by one is looked for after a
 * later sign-in. No store lock is held while a pass runs.
 */
#include "selftest/checks_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "library/diagrams.hpp"
#include "library/explanations.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "selftest/checks_diagrams.hpp"
#include "selftest/mock_replies.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"
#include "server/account.hpp"
#include "store/text.hpp"
#include "sync/explanations_play.hpp"
#include "sync/loop.hpp"
#include "sync/note_html.hpp"
#include "sync/rows.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

namespace selftest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Handed to drop_previous_account_items at the first sync and at each return, so that it is the
// same account that comes back.
constexpr std::string_view kUserId = "user_selftest";
constexpr std::string_view kWeekendPlan = "Weekend plan";
constexpr std::string_view kTopUsers = "Top users";
// The plain text that goes with kNewHtml, the ticked item written as a check mark of three UTF-8
// bytes. The size below counts bytes: 13 for the first line, 27 for the second, 11 for the third,
// 51 in all.
constexpr std::string_view kNewText = "Weekend plan\nSaturday: Hawa Mahal at 9.\n\xE2\x98\x91 Tickets";
// Compared as a whole string, once in the account after edits_go_up and once here after signing in
// again, so any rewriting of the markup on the way fails a row.
constexpr std::string_view kNewHtml =
    "<h2>Weekend plan</h2><p>Saturday: <b>Hawa Mahal</b> at 9.</p><ul class=\"checklist\">"
    "<li data-done=\"true\">Tickets</li></ul><p><img src=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=\""
    " alt=\"\" width=\"240\"></p>";
// A slip while editing either text, such as a lost escape or space, stops the build here.
static_assert(kNewText.size() == 51);
static_assert(kNewHtml.size() == 273);
constexpr std::string_view kTrainIdea = "Idea from the train";
// The first pass after signing in again is waited for this long at most.
constexpr auto kPassLimit = 120s;

std::string missing_note(std::string_view title) { return fmt::format("no \"{}\" note", title); }
std::string missing_snippet(std::string_view title) {
  return fmt::format("no \"{}\" snippet", title);
}

// Returns a copy, which stays usable after the lock is let go at the return. With two notes of the
// same title the first in the list wins.
std::optional<notes::Note> find_note_by_title(framework::App& app, std::string_view title) {
  auto store = notes::get_state(app).lock();
  for (const auto& n : store->notes)
    if (n.title == title) return n;
  return std::nullopt;
}

// Empty means that no HTML is stored for the note, which is the expected state for a note holding
// plain text only.
std::optional<std::string> note_html_here(framework::App& app, std::string_view id) {
  auto store = notes::get_state(app).lock();
  return notes::read_note_content(*store, id);
}

// Turned round for the callers: a value is the failure's text and nullopt means the pass went
// through, so `if (auto error = ...)` reads as the failing case.
std::optional<std::string> pass_error(framework::App& app) {
  auto pass = sync_::run_pass(app);
  if (!pass) return pass.error();
  return std::nullopt;
}

// Wall-clock milliseconds since 1970, the unit of the times in the account's rows.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Any value that is not a string, null included, reads as "None".
std::string debug_error(const json& error) {
  return error.is_string() ? fmt::format("Some({})", debug_quoted(error.get<std::string>()))
                           : std::string("None");
}

// A note or a reminder as its record object, for failure details.
std::string debug_record(const framework::Json& record) {
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them, and the
  // failure being described would be lost.
  return record.dump(-1, ' ', false, framework::Json::error_handler_t::replace);
}

// ---- The other computer's changes ----------------------------------------------------------

struct MacInputs {
  // Looked up by title before the row starts. An empty one is left for check_mac_changes to
  // report, so that it becomes that row's failure.
  std::optional<std::string> groceries_id, read_file_id;
  // New ids made for this run. `note_id` is used again later, as the note that is deleted for
  // good.
  std::string note_id, reminder_id;
};

// Plants a new note, a renamed note, a reminder and a deleted snippet straight in the mock's
// store, runs one pass, looks for each of them here, and last reads the new note's row again to
// see what the pass left in the account.
CheckResult check_mac_changes(framework::App& app, MockStore& store, const MacInputs& in) {
  if (!in.groceries_id) return fail_with(missing_note("Groceries"));
  if (!in.read_file_id) return fail_with(missing_snippet("Read a file"));
  constexpr std::string_view kMacBody = "milk\nbread\nmangoes";
  {
    // The block ends before the pass starts: the pass talks to the mock, whose data this mutex
    // guards.
    std::unique_lock lock(store.mutex);
    const std::int64_t now = now_ms();
    // The row says it has rich text and names a content file, but no such file is planted. The
    // note is therefore expected here as plain text, while its row must keep `has_rich_text` true.
    store.save("notes", json{{"id", in.note_id},
                             {"title", "From the Mac"},
                             {"body", "Written in the Classic app"},
                             {"color", "green"},
                             {"is_pinned", false},
                             {"has_rich_text", true},
                             {"content_r2_key", fmt::format("u/{}/notes/{}", kMockUserId, in.note_id)},
                             {"attachment_names", json::array()},
                             {"reminder_at", nullptr},
                             {"archived_at", nullptr},
                             {"folder_id", nullptr},
                             {"deleted_at", nullptr},
                             {"created_at", now},
                             {"updated_at", now + 123}});
    // The row that the first sync sent is changed rather than built anew, so every field not named
    // below stays as this computer uploaded it. The time is set five seconds ahead, which makes
    // the change newer than the local copy.
    auto groceries = store.get("notes", *in.groceries_id);
    if (!groceries) {
      lock.unlock();
      return fail_with("Groceries is not in the account");
    }
    (*groceries)["title"] = "Groceries for Sunday";
    (*groceries)["body"] = kMacBody;
    (*groceries)["content_r2_key"] = nullptr;
    (*groceries)["updated_at"] = now + 5000;
    store.save("notes", *groceries);
    // Due in 86,400,000 ms, which is one day. The rule, the list and the priority are the values
    // looked for after the pass.
    store.save("reminders", json{{"id", in.reminder_id},
                                 {"note_id", nullptr},
                                 {"title", "Renew the car insurance"},
                                 {"notes", ""},
                                 {"due_at", now + 86'400'000},
                                 {"repeat_rule", json{{"kind", "yearly"}}},
                                 {"priority", 2},
                                 {"color", nullptr},
                                 {"list", "Home"},
                                 {"snoozed_until", nullptr},
                                 {"completed_at", nullptr},
                                 {"last_completed_at", nullptr},
                                 {"deleted_at", nullptr},
                                 {"created_at", now},
                                 {"updated_at", now}});
    // A delete is sent as a row that is still there, with its text emptied and `deleted_at` set,
    // under the id of a snippet this computer holds.
    store.save("snippets", json{{"id", *in.read_file_id},
                                {"title", ""},
                                {"code", ""},
                                {"source", ""},
                                {"language", "plain"},
                                {"language_is_manual", false},
                                {"is_pinned", false},
                                {"last_copied_at", nullptr},
                                {"copy_count", 0},
                                {"created_at", now},
                                {"updated_at", now + 5000},
                                {"deleted_at", now + 5000}});
  }
  if (auto error = pass_error(app)) return fail_with(*error);
  {
    // Each local store is looked at in a block of its own, so its lock is released before the next
    // one is taken.
    auto notes_store = notes::get_state(app).lock();
    const notes::Note* mac = notes::find_note(notes_store->notes, in.note_id);
    if (!mac) return fail_with("the Mac's note did not come");
    // A stored HTML text counts as a failure as well: the account held no file, so there is
    // nothing it could have come from.
    if (mac->title != "From the Mac" || mac->has_rich_text ||
        notes::read_note_content(*notes_store, mac->id) || mac->color != "green")
      return fail_with(fmt::format("the Mac's note came as {}", debug_record(notes::to_json(*mac))));
    const notes::Note* renamed = notes::find_note(notes_store->notes, *in.groceries_id);
    if (!renamed) return fail_with("Groceries is gone");
    // The other computer wrote new plain text: the formatting made for the old text goes,
    // and the new text is what the note holds.
    if (renamed->title != "Groceries for Sunday" || renamed->body != kMacBody ||
        notes::read_note_content(*notes_store, renamed->id))
      return fail_with(fmt::format("the renamed note is {}", debug_record(notes::to_json(*renamed))));
  }
  {
    auto reminders_store = reminders::get_state(app).lock();
    auto reminder = reminders::take_reminder_by_id(
        reminders::clone_live_reminders(reminders_store->list), in.reminder_id);
    if (!reminder) return fail_with("the Mac's reminder did not come");
    // The rule is tested for presence first, since the kind is read through it.
    if (!reminder->repeat_rule || reminder->repeat_rule->kind != "yearly" ||
        reminder->list != std::optional<std::string>("Home") || reminder->priority != 2)
      return fail_with(fmt::format("the reminder came as {}", debug_record(reminders::to_json(*reminder))));
  }
  {
    auto snippets_store = snippets::get_state(app).lock();
    for (const auto& s : snippets_store->list)
      if (s.id == *in.read_file_id) return fail_with("the snippet deleted on the Mac is still here");
  }
  // Read a second time after the pass, to catch the plain local copy having been sent back over
  // the Mac's formatted note.
  std::optional<json> row;
  {
    std::lock_guard lock(store.mutex);
    row = store.get("notes", in.note_id);
  }
  return judge_mac_note_row(row);
}

// ---- The rows -------------------------------------------------------------------------------

CheckResult first_sync(framework::App& app, MockStore& store) {
  // Gathers the facts step by step and leaves the verdict to judge_first_sync. The pass has
  // already run in run_sync_checks; nothing here starts one.
  FirstSyncFacts facts;
  facts.here = local_counts(app);
  // Held to the end of the function, because every read of the mock's store below needs it,
  // server_counts included.
  std::lock_guard lock(store.mutex);
  facts.there = server_counts(store);
  facts.live_folders = store.live_count("folders");
  // Judged early when the counts differ, so the row reports the counts and not a missing note that
  // merely follows from them.
  if (facts.here != facts.there || facts.live_folders == 0) return judge_first_sync(facts);
  auto note = find_note_by_title(app, kWeekendPlan);
  if (!note) return fail_with(missing_note(kWeekendPlan));
  facts.row = store.get("notes", note->id);
  // The file's key is read out of the row, so a missing row has to end the check here.
  if (!facts.row) return fail_with("its row is missing");
  facts.html = note_html_here(app, note->id);
  if (!facts.html) return fail_with("no HTML here");
  if (auto key = note_file_key(*facts.row)) facts.file = store.file_json(*key);
  if (!facts.file) return fail_with(fmt::format("no HTML file for {}", compact_json(facts.row)));
  facts.answer_files = count_answer_files(store);
  return judge_first_sync(facts);
}

CheckResult edits_go_up(framework::App& app, MockStore& store) {
  auto note = find_note_by_title(app, kWeekendPlan);
  if (!note) return fail_with(missing_note(kWeekendPlan));
  // Note times are kept in whole seconds, so an edit within the same second would carry an
  // unchanged time. A note saved at 10.95 s and again 1.1 s later goes from 10 to 12.
  std::this_thread::sleep_for(1100ms);
  std::int64_t saved_ms = 0;
  {
    // The lock ends with this block; the pass further down needs the notes itself.
    auto notes_store = notes::get_state(app).lock();
    notes::Save save;
    save.html = std::string(kNewHtml);
    save.text = std::string(kNewText);
    auto saved = notes::save_note(*notes_store, note->id, save);
    if (!saved) return fail_with(saved.error());
    // The time as the note's row carries it (the record keeps whole seconds).
    saved_ms = sync_::i64_or_zero(sync_::member(sync_::note_row(*saved, kMockUserId), "updated_at"));
  }
  std::string snippet_id;
  {
    auto snippets_store = snippets::get_state(app).lock();
    auto it = std::find_if(snippets_store->list.begin(), snippets_store->list.end(),
                           [](const snippets::Snippet& s) { return s.title == kTopUsers; });
    if (it == snippets_store->list.end()) return fail_with(missing_snippet(kTopUsers));
    snippet_id = it->id;
    // Only `pinned` is set; the edit's other fields stay at their defaults.
    snippets::Edit pin;
    pin.pinned = true;
    if (auto edited = snippets::edit_snippet(*snippets_store, snippet_id, pin); !edited)
      return fail_with(edited.error());
  }
  if (auto error = pass_error(app)) return fail_with(*error);
  std::lock_guard lock(store.mutex);
  auto row = store.get("notes", note->id);
  if (!row) return fail_with("no row");
  std::optional<json> file;
  if (auto key = note_file_key(*row)) file = store.file_json(*key);
  if (!file) return fail_with("no HTML file");
  // Three times must agree: the one computed from the local save, the row's and the file's. The
  // type is tested before the value is read, so a null or a text lands in the failure message.
  const json& updated = sync_::member(*row, "updated_at");
  if (!updated.is_number_integer() || updated.get<std::int64_t>() != saved_ms ||
      sync_::member(*file, "html") != json(kNewHtml) ||
      sync_::member(*file, "updated_at") != updated)
    return fail_with(fmt::format("the edit went up as {} with {}", compact_json(row), compact_json(file)));
  // Only 1 passes: 0 is a row that is not pinned and 2 is no row at all.
  if (pinned_state(store.get("snippets", snippet_id)) != 1)
    return fail_with("pinning a snippet did not go up");
  return std::string(
      "a note's new text and HTML (a picture resized to 240 px), a pinned snippet (pinning keeps the "
      "edit time)");
}

// Works on the note that check_mac_changes planted, which leaves "Weekend plan" untouched for the
// rows after it.
CheckResult deleted_for_good(framework::App& app, MockStore& store, const std::string& id) {
  {
    auto notes_store = notes::get_state(app).lock();
    if (auto removed = notes::remove_note(*notes_store, id); !removed) return fail_with(removed.error());
  }
  if (auto error = pass_error(app)) return fail_with(*error);
  std::lock_guard lock(store.mutex);
  auto row = store.get("notes", id);
  if (!row) return fail_with("no row");
  return judge_deleted_row(row);
}

// What was on this computer before it was emptied. signing_out fills in the counts, the diagrams
// and the explanation before its first check can fail, so signing_in_again has real numbers to
// compare with even when the sign-out row failed.
struct BeforeSignOut {
  LocalCounts counts;
  // Notes holding attached files: those files live only here (sync carries no attachments),
  // so such a note is never counted as safe on the server and stays through a sign-out.
  std::uint64_t attached = 0;
  std::optional<std::pair<std::string, std::string>> explanation;  // id and scene
  std::size_t diagrams = 0;
  std::optional<std::string> mac_diagram;  // the 3D diagram that came from the other Mac
};

std::uint64_t notes_with_attached_files(framework::App& app) {
  auto store = notes::get_state(app).lock();
  std::uint64_t n = 0;
  for (const auto& note : store->notes)
    if (sync_::has_attachment_files(store->root, note)) ++n;
  return n;
}

// The wording has to match what describe_unsent returns: "1 note", but "0 notes" and "2 notes".
std::string notes_text(std::uint64_t n) { return fmt::format("{} {}", n, n == 1 ? "note" : "notes"); }

CheckResult signing_out(framework::App& app, MockStore& store, BeforeSignOut& noted) {
  noted.counts = local_counts(app);
  noted.attached = notes_with_attached_files(app);
  noted.diagrams = diagrams::count(app);
  // Without a store, or with nothing saved, `noted.explanation` stays empty and signing_in_again
  // leaves out its check of the explanation.
  if (auto* saved = explanations::try_get_state(app)) {
    auto explanations_store = saved->lock();
    if (!explanations_store->saved.empty()) {
      const auto& first = explanations_store->saved.begin()->second;
      noted.explanation = std::pair{first.id, first.scene};
    }
  }
  std::string idea_id;
  {
    auto notes_store = notes::get_state(app).lock();
    // Made so that there is exactly one thing left to send: the last sync must carry this note up
    // before anything is cleared.
    auto made = notes::create_note(*notes_store, std::nullopt, kTrainIdea);
    if (!made) return fail_with(made.error());
    idea_id = made->id;
  }
  // Notes with attached files count as unsent even after a sync. With two of them, 3 and "3 notes"
  // are expected here; with none, 1 and "1 note".
  const auto [unsent, what] = sync_::describe_unsent(app);
  if (unsent != 1 + noted.attached || what != notes_text(1 + noted.attached))
    return fail_with(fmt::format("before the last sync: {} unsent ({})", unsent, what));
  // The last sync happens in this call. The defaults matter: a missing "synced" reads as false and
  // fails, while a missing "error" reads as null, meaning no error. Only the notes with attached
  // files may remain unsent.
  const json check = sync_::sign_out_check(app);
  if (check.value("synced", false) != true || check.value("unsent", json()) != json(noted.attached) ||
      !check.value("error", json()).is_null())
    return fail_with(fmt::format("after the last sync: {} unsent ({}) {}", check.value("unsent", json()).dump(),
                                 check.value("what", std::string()), debug_error(check.value("error", json()))));
  {
    // Asks the account itself, so the row does not rest on the report of the sync alone; the note
    // is about to be cleared here.
    std::lock_guard lock(store.mutex);
    if (!store.get("notes", idea_id)) return fail_with("the last sync did not send the new note");
  }
  sync_::clear_synced_on_sign_out(app, true);
  const LocalCounts left = local_counts(app);
  // A folder may stay when a remaining note lies in it. One that is not deleted and holds no note
  // is a leftover and fails the row.
  bool live_folder = false;
  {
    auto notes_store = notes::get_state(app).lock();
    for (const auto& f : notes_store->folders)
      if (!f.deleted_at && std::none_of(notes_store->notes.begin(), notes_store->notes.end(),
                                        [&](const notes::Note& n) { return n.folder_id == f.id; }))
        live_folder = true;
  }
  // Only the notes with attached files may be left; reminders, snippets and explanations must all
  // be at 0.
  if (left != LocalCounts{noted.attached, 0, 0, 0} || live_folder)
    return fail_with(fmt::format("left on this computer: {}", counts_text(left)));
  if (const auto n = diagrams::count(app); n != 0) return fail_with(fmt::format("{} 3D diagrams left on this computer", n));
  // The new note adds one and those that stayed are taken off: six notes before, one of them with
  // a file, gives 6 + 1 - 1 = 6 that left.
  std::string text = fmt::format(
      "the last sync sent \"1 note\"; then {} notes, {} reminders, {} snippets, {} saved explanations, {} "
      "3D diagrams left this computer",
      noted.counts.notes + 1 - noted.attached, noted.counts.reminders, noted.counts.snippets,
      noted.counts.explanations, noted.diagrams);
  if (noted.attached > 0)
    text += fmt::format("; {} with attached files stayed (the files are only here)", notes_text(noted.attached));
  return text;
}

CheckResult signing_in_again(framework::App& app, const BeforeSignOut& noted) {
  sync_::drop_previous_account_items(app, std::string(kUserId));
  // Shared, because on a timeout this function returns while the pass may still be running; its
  // callbacks then still hold a live promise to set.
  auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
  auto done = outcome->get_future();
  // The pass runs on another thread so that this one can watch the status while it works. The
  // second callback turns an internal error into a result as well, which ends the wait below.
  app.runtime().post_blocking(
      [&app, outcome] { outcome->set_value(pass_error(app)); },
      [outcome](const std::string& why) {
        outcome->set_value(fmt::format("the pass ended with an internal error: {}", why));
      });
  FirstPassSeen seen;
  const auto deadline = Clock::now() + kPassLimit;
  // Collects what a window would have seen. The highest total is kept in case a later status shows
  // less, and a total of 0 is not taken for complete, although 0 of 0 would compare as equal.
  auto read = [&] {
    const auto status = sync_::status_snapshot();
    if (status.running && status.first) seen.seen_first = true;
    seen.most_notes = std::max(seen.most_notes, status.notes_total);
    if (status.notes_total != 0 && status.notes_done == status.notes_total) seen.all_in = true;
  };
  // A wait of zero only asks whether the pass has ended. The pause is as short as 2 ms because the
  // first-sync state may last only briefly, and a missed one fails the row.
  while (done.wait_for(0s) != std::future_status::ready) {
    if (Clock::now() >= deadline)
      return fail_with(fmt::format("the pass did not end in {} s", kPassLimit.count()));
    read();
    std::this_thread::sleep_for(2ms);
  }
  // A future gives its value once, so the error is taken here and kept.
  if (auto error = done.get()) return fail_with(*error);
  // Read after the end of the pass, when the first-sync mark must be gone.
  seen.still_first = sync_::status_snapshot().first;
  if (auto problem = judge_first_pass_seen(seen)) return fail_with(*problem);
  // One note more than before, the one signing_out made: 6 noted means 7 back. Notes that stayed
  // here for their files are in both numbers. Explanations are not compared here; one of them is
  // fetched by id below.
  const LocalCounts back = local_counts(app);
  if (back.notes != noted.counts.notes + 1 || back.reminders != noted.counts.reminders ||
      back.snippets != noted.counts.snippets)
    return fail_with(fmt::format("back: {}, before: {} (+1 note)", counts_text(back), counts_text(noted.counts)));
  auto note = find_note_by_title(app, kWeekendPlan);
  if (!note) return fail_with(missing_note(kWeekendPlan));
  // The same bytes that edits_go_up saved, now fetched from the account.
  if (note_html_here(app, note->id) != std::optional<std::string>(kNewHtml))
    return fail_with("the formatted note came back without its HTML");
  if (sync_::is_note_html_pending(note->id)) return fail_with("the formatted note is still waiting for its HTML");
  std::string text =
      fmt::format("{} notes (HTML after the lists filled), {} reminders, {} snippets; {} notes counted as they came",
                  back.notes, back.reminders, back.snippets, seen.most_notes);
  if (noted.explanation) {
    const auto& [id, scene] = *noted.explanation;
    // Fetched on demand by its id, and its scene compared with the copy noted before the sign-out.
    auto fetched = explanations::fetch_from_account(app, id);
    if (!fetched) return fail_with(fetched.error());
    if (fetched->scene != scene || explanations::is_missing(app, id))
      return fail_with("the saved explanation did not come back from the account");
    text += "; a saved explanation came from the account to play";
  }
  if (noted.mac_diagram) {
    // The total must equal the count from before the sign-out, so a diagram that came back twice
    // fails as surely as a lost one.
    const auto p = diagrams::probe(app, *noted.mac_diagram, kDnaScene);
    if (!p.sample_scene || !p.picture || p.count != noted.diagrams)
      return fail_with(fmt::format("3D diagrams back: {} of {}; the Mac's one back {}, with its picture {}", p.count,
                                   noted.diagrams, p.sample_scene, p.picture));
    text += fmt::format("; {} 3D diagram{} with {} picture", p.count, p.count == 1 ? "" : "s",
                        p.count == 1 ? "its" : "their");
  }
  return text;
}

// Deletes every snippet, signs out and in again, and expects an empty list. An account with no
// live snippet left is the case under test: it must not bring old ones back.
CheckResult last_snippet_deleted(framework::App& app, MockStore& store) {
  // The ids are copied out first: the deletes change the list, and they are called without its
  // lock.
  std::vector<std::string> ids;
  {
    auto snippets_store = snippets::get_state(app).lock();
    for (const auto& s : snippets_store->list) ids.push_back(s.id);
  }
  // With nothing to delete the row would pass without having tested anything, so it fails.
  if (ids.empty()) return fail_with("no snippets to delete");
  for (const auto& id : ids)
    if (auto deleted = snippets::delete_snippet(app, id); !deleted) return fail_with(deleted.error());
  // Sends the deletes up, as the last sync of a sign-out would.
  const json check = sync_::sign_out_check(app);
  if (check.value("synced", false) != true || !check.value("error", json()).is_null())
    return fail_with(fmt::format("the last sync: {} unsent ({}) {}", check.value("unsent", json()).dump(),
                                 check.value("what", std::string()), debug_error(check.value("error", json()))));
  // Counts the rows still without a `deleted_at`. A row that is not there at all does not count as
  // live.
  std::size_t live = 0;
  {
    std::lock_guard lock(store.mutex);
    for (const auto& id : ids)
      if (auto row = store.get("snippets", id); row && sync_::member(*row, "deleted_at").is_null()) ++live;
  }
  if (live > 0)
    return fail_with(fmt::format("{} of {} deleted snippets are still live in the account", live, ids.size()));
  // Signs out and comes back as the same account; the pass after it is the one that could bring
  // the snippets back.
  sync_::clear_synced_on_sign_out(app, true);
  sync_::drop_previous_account_items(app, std::string(kUserId));
  if (auto error = pass_error(app)) return fail_with(*error);
  // The whole list is counted, blank snippets too, unlike in local_counts.
  const std::size_t back = snippets::get_state(app).lock()->list.size();
  if (back != 0) return fail_with(fmt::format("{} deleted snippets came back after signing in again", back));
  return fmt::format("{} snippets deleted, the last one too; after signing out and in none came back", ids.size());
}

}  // namespace

// Leaves out deleted reminders and blank snippets, so that the result can be compared with the
// account's live rows. The stores are locked one after another, never two at once.
LocalCounts local_counts(framework::App& app) {
  LocalCounts counts;
  counts.notes = notes::get_state(app).lock()->notes.size();
  {
    auto store = reminders::get_state(app).lock();
    for (const auto& r : store->list)
      if (!r.deleted_at) ++counts.reminders;
  }
  {
    auto store = snippets::get_state(app).lock();
    for (const auto& s : store->list)
      if (!snippets::is_blank(s)) ++counts.snippets;
  }
  // An app without an explanations store keeps the 0 it started with.
  if (auto* saved = explanations::try_get_state(app)) counts.explanations = saved->lock()->saved.size();
  return counts;
}

// The order is fixed as notes, reminders, snippets, explanations: "(5, 2, 3, 1)" is five notes and
// one saved explanation.
std::string counts_text(const LocalCounts& c) {
  return fmt::format("({}, {}, {}, {})", c.notes, c.reminders, c.snippets, c.explanations);
}

// Takes no lock itself, so the caller holds the store's mutex. The values are given by position
// and must follow the field order of LocalCounts.
LocalCounts server_counts(const MockStore& store) {
  return {store.live_count("notes"), store.live_count("reminders"), store.live_count("snippets"),
          store.live_count("explanations")};
}

// Keeps the last part of the row's key and puts it under "notes/": "u/abc/notes/42" gives
// "notes/42", and so does a bare "42". A key that is no string, is empty or ends in a slash gives
// nothing.
std::optional<std::string> note_file_key(const json& row) {
  const json& key = sync_::member(row, "content_r2_key");
  if (!key.is_string()) return std::nullopt;
  // Borrows the text from the row without a copy. get_ref throws on any other type, hence the test
  // above it.
  const auto& text = key.get_ref<const std::string&>();
  const auto slash = text.rfind('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  return "notes/" + last;
}

// Three answers instead of a bool, so that no row (2) is told apart from a row that is not pinned
// (0). A value that is not a boolean counts as not pinned.
int pinned_state(const std::optional<json>& row) {
  if (!row) return 2;
  const json& pinned = sync_::member(*row, "is_pinned");
  return row->is_object() && pinned.is_boolean() && pinned.get<bool>() ? 1 : 0;
}

std::size_t count_answer_files(const MockStore& store) {
  return store.files_with_prefix("answers/");
}

// Used in failure texts: no value reads as "null", and bytes that are not UTF-8 are replaced
// instead of making dump throw.
std::string compact_json(const std::optional<json>& value) {
  return value ? value->dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
}

// Repeats the tests of first_sync because it can be called with any set of facts, and the
// comparisons further down read through `row`, `html` and `file`.
CheckResult judge_first_sync(const FirstSyncFacts& f) {
  if (f.here != f.there || f.live_folders == 0)
    return fail_with(fmt::format("here {}, in the account {} and {} folders", counts_text(f.here),
                                 counts_text(f.there), f.live_folders));
  if (!f.row) return fail_with("its row is missing");
  if (!f.html) return fail_with("no HTML here");
  if (!f.file) return fail_with(fmt::format("no HTML file for {}", compact_json(f.row)));
  // Must be the boolean false itself; a null or a 0 does not pass. The note must also lie in a
  // folder, and its file must carry the same HTML and the same time as the row.
  const json& rich = sync_::member(*f.row, "has_rich_text");
  if (!(rich.is_boolean() && !rich.get<bool>()) || sync_::member(*f.row, "folder_id").is_null() ||
      sync_::member(*f.file, "html") != json(*f.html) ||
      sync_::member(*f.file, "updated_at") != sync_::member(*f.row, "updated_at"))
    return fail_with(fmt::format("the formatted note went up as {} with {}", compact_json(f.row),
                                 compact_json(f.file)));
  // One answer file for each saved explanation. With none saved here the files are not looked at.
  if (f.here.explanations != 0 && f.here.explanations != f.answer_files)
    return fail_with("a saved explanation's scene did not go up");
  return fmt::format(
      "{} notes, {} folders, {} reminders, {} snippets, {} saved explanations; the formatted note's HTML as "
      "its own file, has_rich_text false",
      f.here.notes, f.live_folders, f.here.reminders, f.here.snippets, f.here.explanations);
}

CheckResult judge_deleted_row(const std::optional<json>& row) {
  // All four must hold: a delete time, an empty title, an empty body and no content key. A row
  // that is marked deleted but keeps its text fails.
  if (row && row->is_object()) {
    const json& deleted = sync_::member(*row, "deleted_at");
    const json& title = sync_::member(*row, "title");
    const json& body = sync_::member(*row, "body");
    const json& key = sync_::member(*row, "content_r2_key");
    if (!deleted.is_null() && title == json("") && body == json("") && key.is_null())
      return std::string("an empty, deleted row (what the Classic app sends for one)");
  }
  return fail_with(fmt::format("the account has {}", compact_json(row)));
}

CheckResult judge_mac_note_row(const std::optional<json>& row) {
  if (row) {
    // The reverse of judge_first_sync, which wants false: this row belongs to the Mac, and a false
    // would mean the plain copy had overwritten it.
    const json& rich = sync_::member(*row, "has_rich_text");
    if (rich.is_boolean() && rich.get<bool>())
      return std::string(
          "a formatted note from the Mac (plain here, left alone there), a renamed note, a yearly reminder, a "
          "deleted snippet");
  }
  return fail_with(fmt::format("the Mac's note was sent back: {}", compact_json(row)));
}

// A value is the problem's text and nullopt means all was seen. The first-sync mark must have been
// on during the pass and off after it, and at some moment the notes done must have equalled a
// total above zero.
std::optional<std::string> judge_first_pass_seen(const FirstPassSeen& s) {
  if (!s.seen_first || s.still_first)
    return fmt::format("the window was not told of the first sync (seen {}, still {})", s.seen_first,
                       s.still_first);
  if (s.most_notes == 0 || !s.all_in)
    return fmt::format("the notes count showed {} notes, all in: {}", s.most_notes, s.all_in);
  return std::nullopt;
}

// A failed row is recorded and the next one runs all the same; nothing here stops early. `start`
// is set anew before each row, so each time covers that row only.
void run_sync_checks(framework::App& app, SelftestReport& report, const MockHandle& mock) {
  MockStore& store = *mock.store;
  // The loop's own passes would land between a row's steps (a sign-in asks for a pass at
  // once): every pass of these rows is one the rows start.
  const sync_::LoopHold hold;

  // Stands in for signing in, so it has to come before the first pass.
  account::set_token_override(std::string(kTestToken));
  auto start = Clock::now();
  sync_::drop_previous_account_items(app, std::string(kUserId));
  {
    const auto error = pass_error(app);
    record(report, "Sync: the first sync sends everything", start,
           error ? fail_with(*error) : first_sync(app, store));
  }

  MacInputs mac;
  mac.note_id = notes::text::new_uuid();
  mac.reminder_id = notes::text::new_uuid();
  if (auto groceries = find_note_by_title(app, "Groceries")) mac.groceries_id = groceries->id;
  {
    auto snippets_store = snippets::get_state(app).lock();
    // Taken now, while the snippet is still here; the next row deletes it. The first with this
    // title is used.
    for (const auto& s : snippets_store->list)
      if (s.title == "Read a file") {
        mac.read_file_id = s.id;
        break;
      }
  }
  start = Clock::now();
  record(report, "Sync: changes made on a Mac come down", start, check_mac_changes(app, store, mac));

  start = Clock::now();
  record(report, "Sync: edits here go up", start, edits_go_up(app, store));

  start = Clock::now();
  record(report, "Sync: a note deleted for good goes as a delete", start,
         deleted_for_good(app, store, mac.note_id));

  // Before the sign-out, so that the diagram it returns is part of the count signing_out notes and
  // is expected back afterwards.
  const std::optional<std::string> mac_diagram = check_diagram_sync(app, report, store);

  // Passed by reference to the sign-out row, which fills it, and then read by the row that signs
  // in again.
  BeforeSignOut noted;
  noted.mac_diagram = mac_diagram;
  start = Clock::now();
  record(report, "Sync: signing out takes everything off this computer", start,
         signing_out(app, store, noted));

  start = Clock::now();
  record(report, "Sync: signing in again brings it all back", start, signing_in_again(app, noted));

  start = Clock::now();
  record(report, "Sync: deleting the last snippet sticks after signing out and in", start,
         last_snippet_deleted(app, store));

  // The rest of the run starts from a reset sync state, as before these rows.
  sync_::clear_synced_on_sign_out(app, false);
  // The sign-in brought this diagram back, so it is taken out by its id; the rows after these
  // should not find it.
  if (mac_diagram) {
    auto locked = diagrams::get_state(app).lock();
    diagrams::remove_ids(*locked, {*mac_diagram});
  }
}

Flow sync_rows(CheckContext& c) {
  // The flow goes on whatever the rows recorded; their failures are in the report.
  run_sync_checks(c.app, c.report, c.mock);
  return Flow::Next;
}

}  // namespace selftest
