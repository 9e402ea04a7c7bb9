/*
 * Takes the local library through sign-out and a change of account, deciding record by record
 * whether the server already holds what is here. The test compares local rows with the sync state
 * saved per person: a match may be removed, a difference counts as unsent. sign_out_check runs a
 * last pass and counts what is left, clear_synced_on_sign_out drops the loaded state and, if
 * asked, the library, and drop_previous_account_items sorts the items when someone else signs in.
 * Leftover ids go to held-aside.json, guarded by held_mutex. Where both locks are needed, the run
 * lock comes first.
 */
#include "sync/signout.hpp"

#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "framework/json.hpp"
#include "framework/log.hpp"
#include "library/diagrams.hpp"
#include "library/explanations.hpp"
#include "notes/read_file.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"
#include "sync/explanations_sync.hpp"
#include "sync/loop.hpp"
#include "sync/pull.hpp"
#include "sync/state.hpp"

namespace sync_ {
namespace {

namespace fs = std::filesystem;
using framework::Json;
constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";

struct KindWords {
  const char* kind;
  const char* one;
  const char* many;
};
// The order here is the order in which counts are read out to the user. Diagrams are absent
// because their sync state is a separate map of ids to times, so code that loops over this table
// has to deal with them on its own.
constexpr KindWords kKinds[] = {{"notes", "note", "notes"},
                                {"folders", "folder", "folders"},
                                {"reminders", "reminder", "reminders"},
                                {"snippets", "snippet", "snippets"}};

// Guards held-aside.json. read_held and write_held do not take it, so a caller that reads, changes
// and writes back holds it throughout. remove_held does take it and, as the mutex is not
// recursive, must not be called with it held.
std::mutex held_mutex;

// Empty while there is no shared sync record; reading then gives an empty object, and writing or
// removing does nothing.
std::optional<fs::path> held_path() {
  Shared* record = shared();
  if (!record) return std::nullopt;
  return record->sync_folder() / "held-aside.json";
}

Json read_held() {
  auto path = held_path();
  if (!path) return Json::object();
  auto bytes = notes::read_whole_file(*path);
  if (!bytes) return Json::object();
  // A failed parse becomes a discarded value, which is not an object, so a damaged file reads the
  // same as a missing one: nothing held.
  Json value = framework::json::parse(*bytes).value_or(Json::value_t::discarded);
  return value.is_object() ? value : Json::object();
}

// The replace handler matters in the dump: with the default one, a string that is not valid UTF-8
// would throw.
void write_held(const Json& value) {
  auto path = held_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  (void)write_atomically(*path, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void remove_held() {
  std::lock_guard lock(held_mutex);
  if (auto path = held_path()) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
}

// Of `folders`, those that no note staying here is in once `leaving` notes are gone: a
// note that stays (its attached files exist only here, or it is not on the server) keeps
// its folder, rather than pointing at one that is no more.
std::vector<std::string> folders_left_unused(const notes::Store& store,
                                             const std::vector<std::string>& folders,
                                             const std::vector<std::string>& leaving) {
  std::vector<std::string> out;
  for (const auto& folder : folders) {
    // A folder is in use when some note in it is not among the leaving ones. With notes A and B in
    // folder F and only A leaving, B keeps F; with both leaving, F is returned. Ids that differ
    // only in ASCII case count as the same.
    const bool in_use = std::any_of(store.notes.begin(), store.notes.end(), [&](const notes::Note& n) {
      if (!n.folder_id || !notes::text::iequals_ascii(*n.folder_id, folder)) return false;
      return std::none_of(leaving.begin(), leaving.end(), [&](const std::string& id) {
        return notes::text::iequals_ascii(id, n.id);
      });
    });
    if (!in_use) out.push_back(folder);
  }
  return out;
}

// The ids are stored in upper case. Callers look up the ids of collect_local_rows as they come, so
// those must be in upper case too for a match.
std::set<std::string> attachment_note_ids(framework::App& app) {
  std::set<std::string> out;
  auto store = notes::get_state(app).lock();
  for (const auto& n : store->notes)
    if (has_attachment_files(store->root, n)) out.insert(upper(n.id));
  return out;
}

// A row with no entry in the seen map was never recorded as sent and so counts as not synced.
bool row_synced(const SeenMap& seen, const std::string& id, const Row& row) {
  auto it = seen.find(id);
  return it != seen.end() && !changed_since_seen(row, &it->second);
}

// A matching row says nothing about the note's text, which is tracked by time in the html map.
// Without a content_r2_key string there is no separate text to check; with one, the recorded time
// must equal updated_at exactly. Recorded 1000 against updated_at 2000 means the text is not
// synced.
bool note_text_synced(const Row& row, const TimesMap& html,
                      const std::string& id) {
  if (!member(row, "content_r2_key").is_string()) return true;
  auto it = html.find(id);
  return it != html.end() && it->second == i64_or_zero(member(row, "updated_at"));
}

// Per kind, the ids of records here that the given state does not hold as sent.
std::map<std::string, std::vector<std::string>> unsent_ids(framework::App& app, State& state,
                                                           bool with_deletions,
                                                           std::map<std::string, std::uint64_t>* counts) {
  // The lists hold local records only, while with_deletions also raises the counts for ids that
  // are gone here, so a count can be larger than its list.
  std::map<std::string, std::vector<std::string>> out;
  const auto attached = attachment_note_ids(app);
  const std::string user = state.user_id.value_or("");
  for (const auto& k : kKinds) {
    const std::string kind = k.kind;
    SeenMap& seen = seen_of_kind(state, kind);
    std::uint64_t count = 0;
    for (const auto& [id, row] : collect_local_rows(app, kind, user)) {
      bool unsent = false;
      if (auto it = seen.find(id); it != seen.end()) {
        unsent = changed_since_seen(row, &it->second) ||
                 (kind == "notes" && !note_text_synced(row, state.html, id));
      } else {
        // A folder or reminder that was never sent and is already deleted gives the server nothing
        // to learn, so it is passed over. A never-sent note or snippet counts even with deleted_at
        // set.
        unsent = !((kind == "folders" || kind == "reminders") && !member(row, "deleted_at").is_null());
      }
      // Overrides both branches above: matching row and text do not make up for files that exist
      // only here.
      if (kind == "notes" && attached.contains(id)) unsent = true;
      if (unsent) {
        out[kind].push_back(id);
        ++count;
      }
    }
    // A note or snippet still in the seen map but no longer here is a delete not yet recorded as
    // sent: seen ids A, B and C with only A and B here add 1. Folders and reminders can carry
    // their delete as a row with deleted_at, which the loop above has already compared.
    if (with_deletions && (kind == "notes" || kind == "snippets")) {
      const IdSet here = local_id_set(app, kind);
      for (const auto& [id, s] : seen)
        if (!here.contains(id)) ++count;
    }
    // Each kind gets a count, zero included, whereas the result has a key only for kinds with
    // something unsent.
    if (counts) (*counts)[kind] = count;
  }
  return out;
}

// Sets total afresh and words the counts in kKinds order, diagrams last, leaving out zeros. Notes
// 2, folders 0 and diagrams 1 give a total of 3 and "2 notes and 1 3D diagram".
std::string entries_text(const std::map<std::string, std::uint64_t>& counts, std::uint64_t& total) {
  std::vector<std::pair<std::uint64_t, std::string>> entries;
  total = 0;
  for (const auto& k : kKinds) {
    auto it = counts.find(k.kind);
    if (it == counts.end() || it->second == 0) continue;
    total += it->second;
    entries.emplace_back(it->second, it->second == 1 ? k.one : k.many);
  }
  if (auto it = counts.find("diagrams"); it != counts.end() && it->second > 0) {
    total += it->second;
    entries.emplace_back(it->second, it->second == 1 ? "3D diagram" : "3D diagrams");
  }
  return what_text(entries);
}

// True when the server holds this very version of the diagram.
bool diagram_synced(const std::map<std::string, std::int64_t>& server, const diagrams::Diagram& d) {
  // The first matching id decides. The diagram's own time is turned into milliseconds first, the
  // unit the server map uses; a diagram missing from the map is not synced.
  for (const auto& [id, ms] : server)
    if (diagrams::same_id(id, d.id)) return ms == diagrams::to_millis(d.updated_at);
  return false;
}

void drop_diagram_undo(framework::App& app) {
  if (auto* st = diagrams::try_get_state(app)) st->lock()->undo.reset();
}

// The saved person outlives a sign-out without wipe. At the next sign-in it tells whether the
// items here belong to someone else.
void set_sync_person(framework::App& app, std::optional<std::string> person) {
  settings::update(app, [&](settings::Settings& s) { s.syncPerson = person; });
}

void status_off(framework::App& app) {
  update_status(app, [](SyncStatus& s) {
    s.on = false;
    s.running = false;
    s.first = false;
  });
}

}  // namespace

std::string what_text(const std::vector<std::pair<std::uint64_t, std::string>>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // With three entries, i = 1 gets a comma and i = 2, where i + 1 equals the size, gets "and". A
    // single entry gets no separator, and an empty list gives an empty text.
    if (i > 0) out += i + 1 == entries.size() ? " and " : ", ";
    out += fmt::format("{} {}", entries[i].first, entries[i].second);
  }
  return out;
}

bool has_attachment_files(const fs::path& notes_root, const notes::Note& note) {
  // The disk is looked at only when the note lists no names, which catches files the list does not
  // mention.
  if (!note.attachment_names.empty()) return true;
  auto folder = notes::note_folder(notes_root, note.id);
  if (!folder) return false;
  std::error_code ec;
  fs::directory_iterator it(*folder / "files", ec);
  // A folder that is missing or cannot be opened counts as having no files; otherwise one entry is
  // enough.
  return !ec && it != fs::directory_iterator();
}

// Does not look at "kept" or "to": ids are held back for as long as the file lists them, whether
// the question is still open or was answered with no.
IdSet held_aside_ids(std::string_view kind) {
  std::lock_guard lock(held_mutex);
  IdSet out;
  const Json held = read_held();
  if (auto ids = held.find("ids"); ids != held.end() && ids->is_object())
    if (auto list = ids->find(kind); list != ids->end() && list->is_array())
      for (const Json& id : *list)
        if (id.is_string()) out.insert(id.get<std::string>());
  return out;
}

void answer_previous_unsent(framework::App& app, bool send) {
  if (send) {
    // Removing the file is what releases the ids. It has to come before request_now, or a pass
    // starting at once could still read the old list.
    remove_held();
    framework::log::info(kTarget, "sync: the previous account's unsent items go to this account");
    request_now();
    return;
  }
  {
    std::lock_guard lock(held_mutex);
    Json held = read_held();
    // With nothing held there is nothing to answer, and writing would create a file with only
    // "kept" in it.
    if (held.empty()) return;
    // The ids stay in the file, so the records remain held back; only the question goes quiet.
    held["kept"] = true;
    write_held(held);
  }
  framework::log::info(kTarget, "sync: the previous account's unsent items stay aside");
  (void)app;
}

Json previous_unsent_question(framework::App& app) {
  if (!is_available()) return nullptr;
  Json held;
  {
    std::lock_guard lock(held_mutex);
    held = read_held();
  }
  const auto kept = held.find("kept");
  // A missing "kept" is treated as not answered yet.
  if (kept != held.end() && *kept == true) return nullptr;
  const auto to = held.find("to");
  const auto person = settings::load(app).syncPerson;
  if (to == held.end() || !to->is_string() || !person || to->get_ref<const std::string&>() != *person)
    return nullptr;
  // The held ids are exactly what the next passes leave out, so their counts are the question.
  std::map<std::string, std::uint64_t> counts;
  if (auto ids = held.find("ids"); ids != held.end() && ids->is_object())
    for (const auto& k : kKinds)
      if (auto list = ids->find(k.kind); list != ids->end() && list->is_array()) counts[k.kind] = list->size();
  std::uint64_t total = 0;
  const std::string what = entries_text(counts, total);
  if (total == 0) return nullptr;
  return Json{{"unsent", total}, {"what", what}};
}

// Holds the run lock while counting, so the state cannot change midway; code that already has that
// lock must not call this. Unsent deletions are included. With no account loaded the answer is 0
// and an empty text.
std::pair<std::uint64_t, std::string> describe_unsent(framework::App& app) {
  if (!is_available()) return {0, ""};
  auto run = lock_run();
  if (!*run) return {0, ""};
  std::map<std::string, std::uint64_t> counts;
  unsent_ids(app, (*run)->state, true, &counts);
  for (const auto& d : diagrams::clone_list(app))
    if (!diagram_synced((*run)->state.diagrams.server, d)) ++counts["diagrams"];
  std::uint64_t total = 0;
  std::string what = entries_text(counts, total);
  return {total, what};
}

// "synced" in the answer says that the check was carried out, not that everything got through.
// After a failed or overlong pass it is still true, with "error" set and "unsent" telling what is
// left.
Json sign_out_check(framework::App& app, std::chrono::milliseconds limit) {
  Json answer = {{"synced", false}, {"unsent", 0}, {"what", ""}, {"error", nullptr}};
  if (!is_available()) return answer;
  {
    // Released again before the pass starts, since the pass needs the run lock itself.
    auto run = lock_run();
    if (!*run) return answer;
  }
  // A diagram deleted moments ago is gone for good now, so that its delete goes in this pass.
  drop_diagram_undo(app);
  std::stop_source stop;
  // The async policy matters: a deferred task would not start, and wait_for would never report it
  // ready. Capturing app by reference holds because both branches below wait for the pass to end.
  auto pass = std::async(std::launch::async, [&app, token = stop.get_token()] {
    return run_pass(app, token);
  });
  if (pass.wait_for(limit) == std::future_status::ready) {
    auto outcome = pass.get();
    if (!outcome) answer["error"] = outcome.error();
  } else {
    // Stops at its next request or step and lets go of the run lock; waited for, so that
    // no clean-up that follows the check can run beside it.
    stop.request_stop();
    // The limit is thus when the stop is asked for, not the longest the check can take.
    pass.wait();
    answer["error"] = "The last sync took too long.";
  }
  // Counted after the pass has ended, so what it managed to send is no longer in the number.
  auto [unsent, what] = describe_unsent(app);
  answer["synced"] = true;
  answer["unsent"] = unsent;
  answer["what"] = what;
  return answer;
}

// With wipe, items go whether or not they were sent, apart from notes with attached files and the
// folders those need. Without it, the library, the state file and the saved person stay. Any count
// of unsent items has to come before this call, as nothing is loaded to compare with afterwards.
void clear_synced_on_sign_out(framework::App& app, bool wipe) {
  if (!is_available()) return;
  std::optional<LoadedState> loaded;
  {
    auto run = lock_run();
    // Empties the slot in one step under the lock, so a pass that gets the lock later finds no
    // account. The state is kept in loaded because its path is needed to remove the file further
    // down.
    loaded = std::exchange(*run, std::nullopt);
  }
  publish_note_links(nullptr);
  if (wipe) {
    std::vector<std::string> kept;
    {
      auto store = notes::get_state(app).lock();
      std::vector<std::string> ids, folders;
      for (const auto& n : store->notes) {
        if (has_attachment_files(store->root, n))
          kept.push_back(n.id);  // its files are on this computer only
        else
          ids.push_back(n.id);
      }
      for (const auto& f : store->folders) folders.push_back(f.id);
      remove_notes_and_folders(*store, ids, folders_left_unused(*store, folders, ids));
    }
    {
      auto store = reminders::get_state(app).lock();
      std::vector<std::string> ids;
      for (const auto& r : store->list) ids.push_back(r.id);
      // No note ids are passed for unlinking: every reminder in the list goes, so none is left to
      // point at a removed note.
      remove_reminders_and_unlink(*store, ids, {});
    }
    {
      auto store = snippets::get_state(app).lock();
      std::vector<std::string> ids;
      for (const auto& s : store->list) ids.push_back(s.id);
      remove_snippets(*store, ids);
    }
    if (auto* saved = explanations::try_get_state(app)) {
      // Their files, and the thumbnails of any the store did not load; a note that stays
      // plays its explanation from the account again.
      auto store = saved->lock();
      std::error_code ec;
      for (const auto& [key, record] : store->saved) {
        fs::remove(store->folder / (record.id + ".json"), ec);
        fs::remove(store->folder / (record.id + ".jpg"), ec);
      }
      store->saved.clear();
      // Paths are gathered first and removed after the walk, because it is unspecified what a
      // directory iterator returns when entries vanish under it.
      std::vector<fs::path> thumbs;
      for (fs::directory_iterator it(store->folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".jpg") thumbs.push_back(it->path());
      for (const auto& t : thumbs) fs::remove(t, ec);
    }
    if (auto* st = diagrams::try_get_state(app)) {
      {
        auto store = st->lock();
        std::vector<std::string> ids;
        for (const auto& d : store->list) ids.push_back(d.id);
        diagrams::remove_ids(*store, ids);
        // Otherwise a diagram deleted just before the sign-out could still be brought back after
        // the wipe.
        store->undo.reset();
      }
      emit_to(app, "main", "diagrams-changed");
    }
    // A state file left behind would list as seen the notes just removed, and unsent_ids counts
    // those as deletions.
    if (loaded) {
      std::error_code ec;
      fs::remove(loaded->path, ec);
    }
    remove_held();
    set_sync_person(app, std::nullopt);
    emit_store_changes(true, true, true, app);
    if (!kept.empty())
      framework::log::info(kTarget, "sync: {} notes with attached files stay on this computer",
                           kept.size());
    framework::log::info(kTarget, "sync: signed out; synced items left this computer");
  }
  if (is_available()) status_off(app);
}

// Without a person only the loaded state is dropped; the saved person stays, so a later sign-in
// can still tell whose items these are.
void on_account_changed(framework::App& app, const std::optional<std::string>& person) {
  if (person) return drop_previous_account_items(app, *person);
  if (!is_available()) return;
  {
    auto run = lock_run();
    *run = std::nullopt;
  }
  status_off(app);
}

// Holds the run lock from the first check until the new state is in place, so that no pass can run
// while the library is half sorted. Synced items are removed first, then the rest is counted and
// held aside, and only then does the new person take over.
void drop_previous_account_items(framework::App& app, const std::string& person) {
  if (!is_available()) return;
  {
    auto run = lock_run();
    // A repeated call for the person already loaded must not replace the live state with the copy
    // on disk.
    if (*run && (*run)->person == person) return;
    const auto previous = settings::load(app).syncPerson;
    // Back in the account that held items came from: they are its own again.
    std::set<std::string> returning;
    {
      std::lock_guard lock(held_mutex);
      const Json held = read_held();
      // These ids may still be unsent in the account being left now, so they are remembered in
      // returning; otherwise they would be held back again further down.
      if (held.value("from", std::string()) == person) {
        if (auto ids = held.find("ids"); ids != held.end() && ids->is_object())
          for (const auto& list : *ids)
            for (const auto& id : list)
              if (id.is_string()) returning.insert(id.get<std::string>());
        // remove_held cannot be used here, as it would lock held_mutex a second time.
        if (auto path = held_path()) {
          std::error_code ec;
          fs::remove(*path, ec);
        }
      }
    }
    if (previous && *previous != person) {
      // Read from the previous person's file, since the slot may be empty after a sign-out. A
      // missing file gives an empty state, in which nothing counts as sent, so nothing is removed.
      LoadedState old = load_state(shared()->sync_folder(), *previous);
      const auto attached = attachment_note_ids(app);
      const std::string user = old.state.user_id.value_or("");
      std::map<std::string, std::vector<std::string>> picked;
      for (const auto& k : kKinds) {
        const std::string kind = k.kind;
        const SeenMap& seen = seen_of_kind(old.state, kind);
        for (const auto& [id, row] : collect_local_rows(app, kind, user)) {
          if (!row_synced(seen, id, row)) continue;
          if (kind == "notes" && (!note_text_synced(row, old.state.html, id) || attached.contains(id)))
            continue;
          picked[kind].push_back(id);
        }
      }
      {
        auto store = notes::get_state(app).lock();
        remove_notes_and_folders(*store, picked["notes"],
                                 folders_left_unused(*store, picked["folders"], picked["notes"]));
      }
      {
        auto store = reminders::get_state(app).lock();
        // Reminders that stay may point at notes that have just gone, so the removed note ids are
        // passed along to unlink them.
        remove_reminders_and_unlink(*store, picked["reminders"], picked["notes"]);
      }
      {
        auto store = snippets::get_state(app).lock();
        remove_snippets(*store, picked["snippets"]);
      }
      // Saved explanations uploaded for the previous account leave here once their store
      // handles it; its synced 3D diagrams leave now.
      std::size_t diagrams_removed = 0;
      if (auto* st = diagrams::try_get_state(app)) {
        {
          auto store = st->lock();
          std::vector<std::string> ids;
          for (const auto& d : store->list)
            if (diagram_synced(old.state.diagrams.server, d)) ids.push_back(d.id);
          diagrams_removed = ids.size();
          diagrams::remove_ids(*store, ids);
        }
        if (diagrams_removed > 0) emit_to(app, "main", "diagrams-changed");
      }
      std::error_code ec;
      // Only the file goes; old.state is still needed in memory for counting the leftovers below.
      fs::remove(old.path, ec);
      emit_store_changes(true, true, true, app);
      const std::size_t removed = picked["notes"].size() + picked["folders"].size() +
                                  picked["reminders"].size() + picked["snippets"].size() + diagrams_removed;
      framework::log::info(
          kTarget, "sync: another account signed in; {} items safe in the previous one left this computer",
          removed);

      // What is left of the previous account is not on any server yet: it waits for the
      // user's word before it goes into this account.
      std::map<std::string, std::uint64_t> counts;
      // Deletions are left out of the counts, because the items just removed are still in the old
      // seen maps and would show up as deleted.
      auto left = unsent_ids(app, old.state, false, &counts);
      for (auto& [kind, list] : left) {
        // The count falls by as many ids as were erased: 5 unsent with 2 returning leave 3. It
        // starts equal to the list's size, so it cannot drop below zero.
        const auto before = list.size();
        std::erase_if(list, [&](const std::string& id) { return returning.contains(id); });
        counts[kind] -= before - list.size();
      }
      std::uint64_t total = 0;
      const std::string what = entries_text(counts, total);
      if (total > 0) {
        Json ids = Json::object();
        for (const auto& [kind, list] : left) ids[kind] = list;
        {
          std::lock_guard lock(held_mutex);
          // Written before the event goes out, so a page that asks again finds the question, and
          // while the run lock is held, so no pass can send these records first.
          write_held(Json{{"from", *previous}, {"to", person}, {"ids", ids}, {"kept", false}});
        }
        app.emit_to("main", "sync-previous-unsent", Json{{"unsent", total}, {"what", what}});
      }
    }
    // Changed only now: should the program stop earlier, the next sign-in still finds the previous
    // person and goes through the items again.
    set_sync_person(app, person);
    LoadedState loaded = load_state(shared()->sync_folder(), person);
    // Copied out first, since loaded is moved into the slot on the next line.
    const auto synced_at = loaded.state.synced_at;
    *run = std::move(loaded);
    update_status(app, [&](SyncStatus& s) {
      s.on = true;
      s.synced_at = synced_at;
      s.error = std::nullopt;
    });
  }
  // Asked for after the block, when the run lock is free for the pass.
  request_now();
}

}  // namespace sync_
