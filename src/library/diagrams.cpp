/*
 * Keeps 3D diagrams as files in one folder, up to three for one id: a .json record, a .js scene
 * and a .jpg picture. load reads the records into a list sorted by last update and brings over
 * earlier answers from the history once; commit writes the files first and changes the list after
 * that. Functions that take a Store do no locking and rely on the caller to hold the DiagramsState
 * lock, while those that take the app and look into the store lock it themselves. Ids become file
 * names, so they are validated before a path is built from them.
 */
#include "library/diagrams.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "asking/overlay.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "notes/read_file.hpp"
#include "platform/clock.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"

namespace diagrams {
namespace {

namespace fs = std::filesystem;
using framework::Json;

// The files that may exist for one id, in the order remove_files deletes them.
constexpr std::string_view kExtensions[] = {"json", "js", "jpg"};

// One JSON value with nothing after it; none when it does not parse or a key appears twice
// in any object of it.
std::optional<Json> parse_strict(std::string_view text) {
  auto value = framework::json::parse_unique_keys(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Fractions of a second are dropped on reading, so a time from a file compares equal to one that
// commit or now_utc cut the same way.
std::optional<Time> read_time(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto t = sync_::parse_date_precise(value.get_ref<const std::string&>());
  if (!t) return std::nullopt;
  return cut_to_seconds(*t);
}

// One element that is not a string spoils the whole list; steps are not dropped one by one.
std::optional<std::vector<std::string>> read_texts(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : value) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// For code that runs once the state is set up. The queries below use try_get_state instead and
// treat a missing state as an empty list.
DiagramsState& get_state(framework::App& app) { return app.state<DiagramsState>(); }
DiagramsState* try_get_state(framework::App& app) { return app.try_state<DiagramsState>(); }

// ---- Ids, texts and times ------------------------------------------------------------------

bool is_valid_id(std::string_view id) { return history::is_valid_id(id); }

std::string new_id() { return notes::text::lower(notes::text::new_uuid()); }

// Ignores ASCII case, unlike the file names and a plain ==. Code that finds a diagram this way
// should build paths from the id in the list, not from the one it was given.
bool same_id(std::string_view a, std::string_view b) { return notes::text::iequals_ascii(a, b); }

std::string collapse_spaces(std::string_view text) { return framework::utf8::collapse_spaces(text); }

std::string cut_chars(std::string_view text, std::size_t n) {
  return std::string(notes::text::first_chars(text, n));
}

// Rounds towards the past on both sides of 1970: 1.9 s becomes 1 s and -0.5 s becomes -1 s.
Time cut_to_seconds(Time time) { return std::chrono::floor<std::chrono::seconds>(time); }

Time now_utc() { return cut_to_seconds(Time(platform::clock().wall())); }

std::int64_t to_millis(Time time) {
  const auto s = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  return static_cast<std::int64_t>(s) * 1000;
}

Time time_from_millis(std::int64_t ms) {
  // Plain integer division would round negative values towards zero, so they are rounded by hand
  // to match cut_to_seconds: -1500 gives -((1500 + 999) / 1000) = -2, and -1000 gives -1.
  const sync_::TimeRep seconds = ms >= 0 ? ms / 1000 : -((-(sync_::TimeRep(ms)) + 999) / 1000);
  const Time t{std::chrono::duration<sync_::TimeRep, std::nano>(seconds * 1'000'000'000)};
  // A time that a record cannot hold is replaced by the present rather than refused.
  if (!sync_::in_record_range(t)) return now_utc();
  return t;
}

// Falls back from the title to the question and then to kUntitled; text made up of spaces counts
// as empty.
std::string display_title(const Diagram& record) {
  std::string title = collapse_spaces(record.title);
  if (!title.empty()) return title;
  std::string question = collapse_spaces(record.question);
  if (question.empty()) return std::string(kUntitled);
  // The first character may take several bytes, so the rest starts after its size in bytes and not
  // at index 1. "how gears work" becomes "How gears work".
  const std::string_view first = notes::text::first_chars(question, 1);
  return notes::text::upper(first) + question.substr(first.size());
}

std::string debug_text(const Diagram& r) {
  // Dumping as JSON escapes quotes and line breaks, which keeps the result on one line; bytes that
  // are not UTF-8 are replaced, where the default would throw.
  auto quoted = [](std::string_view s) { return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string steps = "[";
  for (std::size_t i = 0; i < r.steps.size(); ++i) steps += (i ? ", " : "") + quoted(r.steps[i]);
  steps += "]";
  return fmt::format(
      "Diagram {{ id: {}, question: {}, title: {}, steps: {}, from_screen: {}, flat: {}, created_at: {}, "
      "updated_at: {}, opened_at: {}, imported_from: {} }}",
      quoted(r.id), quoted(r.question), quoted(r.title), steps, r.from_screen, r.flat,
      sync_::to_rfc3339(r.created_at), sync_::to_rfc3339(r.updated_at),
      r.opened_at ? "Some(" + sync_::to_rfc3339(*r.opened_at) + ")" : std::string("None"),
      r.imported_from ? "Some(" + quoted(*r.imported_from) + ")" : std::string("None"));
}

// ---- Record files --------------------------------------------------------------------------

fs::path file_path(const fs::path& folder, std::string_view id, std::string_view extension) {
  // Puts the id into the path unchecked. Callers test it with is_valid_id first or take it from a
  // listed record.
  return folder / fmt::format("{}.{}", id, extension);
}

// The two optional fields are left out when unset, and read_diagram takes a missing one as unset.
// Invalid UTF-8 in a text is replaced, so saving does not throw over it.
std::string record_text(const Diagram& r) {
  Json o = Json::object();
  o["id"] = r.id;
  o["question"] = r.question;
  o["title"] = r.title;
  o["steps"] = r.steps;
  o["fromScreen"] = r.from_screen;
  o["flat"] = r.flat;
  o["createdAt"] = sync_::to_rfc3339(r.created_at);
  o["updatedAt"] = sync_::to_rfc3339(r.updated_at);
  if (r.opened_at) o["openedAt"] = sync_::to_rfc3339(*r.opened_at);
  if (r.imported_from) o["importedFrom"] = *r.imported_from;
  return o.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Accepts an object with these keys, where further keys are ignored, or an array of exactly ten
// values in the same order. A missing field or a wrong type rejects the whole record. Whether the
// id is usable is not tested here; load_store does that.
std::optional<Diagram> read_diagram(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::nullopt;
  static constexpr std::string_view kKeys[] = {"id", "question", "title", "steps", "fromScreen",
                                               "flat", "createdAt", "updatedAt", "openedAt", "importedFrom"};
  // Points into `parsed`, which must stay alive and unchanged until the fields are copied out.
  std::array<const Json*, 10> v{};
  static const Json null_value = nullptr;
  if (parsed->is_array()) {
    if (parsed->size() != 10) return std::nullopt;
    for (std::size_t i = 0; i < 10; ++i) v[i] = &(*parsed)[i];
  } else if (parsed->is_object()) {
    for (std::size_t i = 0; i < 10; ++i) {
      auto it = parsed->find(kKeys[i]);
      if (it == parsed->end()) {
        // The first eight keys are required. The last two may be missing and then point at a
        // shared null, so the code below has one test for both missing and null.
        if (i < 8) return std::nullopt;
        v[i] = &null_value;
      } else {
        v[i] = &*it;
      }
    }
  } else {
    return std::nullopt;
  }
  Diagram d;
  // Types are settled before the values are fetched, because get throws on a mismatch.
  if (!v[0]->is_string() || !v[1]->is_string() || !v[2]->is_string() || !v[4]->is_boolean() ||
      !v[5]->is_boolean())
    return std::nullopt;
  d.id = v[0]->get<std::string>();
  d.question = v[1]->get<std::string>();
  d.title = v[2]->get<std::string>();
  auto steps = read_texts(*v[3]);
  auto created = read_time(*v[6]);
  auto updated = read_time(*v[7]);
  if (!steps || !created || !updated) return std::nullopt;
  d.steps = std::move(*steps);
  d.from_screen = v[4]->get<bool>();
  d.flat = v[5]->get<bool>();
  d.created_at = *created;
  d.updated_at = *updated;
  if (!v[8]->is_null()) {
    if (!v[8]->is_string()) return std::nullopt;
    d.opened_at = read_time(*v[8]);  // a text that is no time reads as never opened
  }
  if (!v[9]->is_null()) {
    if (!v[9]->is_string()) return std::nullopt;
    d.imported_from = v[9]->get<std::string>();
  }
  return d;
}

// A blank scene or one that is not UTF-8 counts as no scene, as there would be nothing to draw.
std::optional<std::string> read_scene(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  auto bytes = notes::read_whole_file(file_path(folder, id, "js"));
  if (!bytes || !framework::utf8::is_valid(*bytes) || framework::utf8::trim(*bytes).empty())
    return std::nullopt;
  return bytes;
}

std::optional<std::string> read_picture(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  return notes::read_whole_file(file_path(folder, id, "jpg"));
}

bool has_picture(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return false;
  std::error_code ec;
  // An error while looking, such as a folder without access, reads as no picture.
  return fs::exists(file_path(folder, id, "jpg"), ec);
}

void remove_picture(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return;
  std::error_code ec;
  fs::remove(file_path(folder, id, "jpg"), ec);
}

namespace {

// The one way record, scene and picture files are written, so the id check here covers them
// together. The folder is created on demand, which lets the first save work on a fresh profile.
std::expected<void, std::string> write_file(const fs::path& folder, std::string_view id,
                                            std::string_view extension, std::string_view bytes) {
  if (!is_valid_id(id)) return std::unexpected(std::string("the id is not valid"));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return sync_::write_atomically(file_path(folder, id, extension), bytes);
}

void remove_files(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return;
  // The record goes first: load_store starts from .json files, so a removal that is cut short does
  // not bring the diagram back at the next start. A file that does not exist is no error.
  for (auto ext : kExtensions) {
    std::error_code ec;
    fs::remove(file_path(folder, id, ext), ec);
  }
}

}  // namespace

bool save_record(const fs::path& folder, const Diagram& record) {
  if (auto written = write_file(folder, record.id, "json", record_text(record)); !written) {
    framework::log::warn(kLogTarget, "diagrams: could not save {} ({})", record.id, written.error());
    return false;
  }
  return true;
}

// The scene goes before the record because the record is what makes a diagram appear. If the
// second write fails for a new diagram, the lone scene is not listed by load_store.
bool save_scene_and_record(const fs::path& folder, const Diagram& record, std::string_view scene) {
  if (auto written = write_file(folder, record.id, "js", scene); !written) {
    framework::log::warn(kLogTarget, "diagrams: could not save the scene of {} ({})", record.id,
                         written.error());
    return false;
  }
  return save_record(folder, record);
}

// ---- The list ------------------------------------------------------------------------------

const Diagram* find_by_id(const std::vector<Diagram>& list, std::string_view id) {
  for (const auto& d : list)
    if (same_id(d.id, id)) return &d;
  return nullptr;
}

// Diagrams made from the screen are passed over, so the same words asked about a screen do not
// match. In a sorted list the first hit is the one updated last.
const Diagram* find_by_question(const std::vector<Diagram>& list, std::string_view question) {
  const std::string key = history::normalise_key(question);
  for (const auto& d : list)
    if (!d.from_screen && history::normalise_key(d.question) == key) return &d;
  return nullptr;
}

// Newest first. Times are whole seconds, so ties are common; the stable sort leaves tied entries
// in the order they had.
void sort_list(std::vector<Diagram>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Diagram& a, const Diagram& b) { return a.updated_at > b.updated_at; });
}

Store load_store(const fs::path& folder) {
  Store store;
  store.folder = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that does not exist yet is the normal case before the first save and gives an empty
  // store.
  if (ec) return store;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = notes::read_whole_file(path);
    auto record = bytes ? read_diagram(*bytes) : std::nullopt;
    // One damaged file costs one diagram; the rest still load.
    if (!record) {
      framework::log::warn(kLogTarget, "diagrams: skipping an unreadable file");
      continue;
    }
    // The record's id names every file written for it later; a copy under another name
    // would otherwise come back after its diagram was deleted.
    if (!is_valid_id(record->id) || record->id != path.stem().string()) continue;
    // A record without its scene has nothing to show and is left out, but its file stays on disk.
    std::error_code missing;
    if (!fs::exists(file_path(folder, record->id, "js"), missing)) continue;
    store.list.push_back(std::move(*record));
  }
  sort_list(store.list);
  return store;
}

// The import is skipped in a self-test and without a history. The history's lock is held
// throughout the import, since it reads entries and answers from there.
Store load(const fs::path& folder, history::HistoryState* history) {
  Store store = load_store(folder);
  if (!selftest::active() && history) {
    auto locked = history->lock();
    import_from_history(store, *locked);
  }
  framework::log::info(kLogTarget, "diagrams: {} 3D diagrams", store.list.size());
  return store;
}

// Creates a diagram or updates the one with the same question, and returns a copy of the stored
// record. A blank scene or a failed write gives none, and the list is then as it was.
std::optional<Diagram> commit(Store& store, CommitInput in) {
  if (framework::utf8::trim(in.scene).empty()) return std::nullopt;
  const Time time = cut_to_seconds(in.time);
  // Spaces are collapsed before cutting, so runs of them do not use up the character limit.
  std::string title = cut_chars(collapse_spaces(in.title), kMaxTitleChars);
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < in.steps.size() && i < kMaxSteps; ++i)
    steps.push_back(cut_chars(collapse_spaces(in.steps[i]), kMaxStepChars));
  // Cut before the lookup, so a question over the limit is compared in the same form in which it
  // was stored last time.
  std::string question = cut_chars(in.question, kMaxQuestionChars);

  // Points into store.list, so what is needed from it is copied before the list is changed further
  // down.
  const Diagram* existing = in.from_screen ? nullptr : find_by_question(store.list, question);
  Diagram record;
  std::optional<std::string> old_picture_of;
  if (existing) {
    // Starting from the old record keeps its id, creation time, opening time and import origin.
    // The old title also stays when the new one is blank.
    record = *existing;
    record.question = std::move(question);
    record.steps = std::move(steps);
    record.flat = in.flat;
    record.updated_at = time;
    if (!title.empty()) record.title = std::move(title);
    old_picture_of = existing->id;
  } else {
    record.id = new_id();
    record.question = std::move(question);
    record.title = std::move(title);
    record.steps = std::move(steps);
    record.from_screen = in.from_screen;
    record.flat = in.flat;
    record.created_at = record.updated_at = time;
    record.imported_from = std::move(in.imported_from);
  }
  if (!save_scene_and_record(store.folder, record, in.scene)) return std::nullopt;
  // The old picture shows the old scene; it goes once the new one is safely written, and the
  // picture task takes a new one.
  if (old_picture_of) remove_picture(store.folder, *old_picture_of);
  // Takes out the earlier version of an updated diagram; for a new id nothing matches. The list
  // changes after the files are written, so it does not show what was not saved.
  std::erase_if(store.list, [&](const Diagram& d) { return d.id == record.id; });
  store.list.push_back(record);
  sort_list(store.list);
  return record;
}

bool save_picture(Store& store, std::string_view id, std::string_view jpeg) {
  // Pictures come after the commit, and the diagram may have been deleted meanwhile. Without this
  // test a .jpg would be left with no record to own it.
  const bool listed = std::ranges::any_of(store.list, [&](const Diagram& d) { return d.id == id; });
  if (!listed) return false;
  if (auto written = write_file(store.folder, id, "jpg", jpeg); !written) {
    framework::log::warn(kLogTarget, "diagrams: could not save the picture of {} ({})", id, written.error());
    return false;
  }
  return true;
}

// Deletes the files under the id as given and again under the listed spelling, because same_id
// ignores case and a file system may not. The files go before the entry, which supplies that
// spelling. Ids that are not listed still have their files removed.
void remove_ids(Store& store, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    remove_files(store.folder, id);
    for (const auto& d : store.list)
      if (same_id(d.id, id)) remove_files(store.folder, d.id);
    std::erase_if(store.list, [&](const Diagram& d) { return same_id(d.id, id); });
  }
}

// Changes files and list but announces nothing; notify_changed is a separate call.
void remove_locked(framework::App& app, std::string_view id) {
  auto locked = get_state(app).lock();
  remove_ids(*locked, {std::string(id)});
}

bool has_picture_locked(framework::App& app, std::string_view id) {
  auto* st = try_get_state(app);
  if (!st) return false;
  auto locked = st->lock();
  return has_picture(locked->folder, id);
}

bool is_awaiting_undo(framework::App& app, std::string_view id) {
  auto* st = try_get_state(app);
  if (!st) return false;
  auto locked = st->lock();
  return locked->undo && locked->undo->record.id == id;
}

std::vector<Diagram> clone_list(framework::App& app) {
  auto* st = try_get_state(app);
  if (!st) return {};
  // The temporary lock lives until the end of this statement, so the list is fully copied before
  // it is released.
  return st->lock()->list;
}

// Returns a copy, since a pointer into the list would mean nothing once the lock is gone.
std::optional<Diagram> clone_diagram(framework::App& app, std::string_view id) {
  auto* st = try_get_state(app);
  if (!st) return std::nullopt;
  auto locked = st->lock();
  if (const auto* d = find_by_id(locked->list, id)) return *d;
  return std::nullopt;
}

std::size_t count(framework::App& app) {
  auto* st = try_get_state(app);
  if (!st) return 0;
  return st->lock()->list.size();
}

void notify_changed(framework::App& app) {
  sync_::emit_to(app, "main", "diagrams-changed");
  sync_::request_soon();
}

// Keeps the order of `ids` and compares without regard to case: {a, b, c} against {B} with c
// excluded leaves {a}.
std::vector<std::string> ids_not_in(const std::vector<std::string>& ids,
                                    const std::vector<std::string>& others,
                                    const std::optional<std::string>& excluded) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    if (excluded && same_id(id, *excluded)) continue;
    if (std::ranges::any_of(others, [&](const std::string& o) { return same_id(o, id); })) continue;
    out.push_back(id);
  }
  return out;
}

// ---- The one-time import --------------------------------------------------------------------

std::size_t import_from_history(Store& store, const history::Store& history) {
  std::error_code ec;
  const fs::path marker = store.folder / kMarkerName;
  // The marker ends the import for good, even if it brought nothing over.
  if (fs::exists(marker, ec)) return 0;
  // Answers brought over by an earlier, incomplete run; they are recognised by their origin, so a
  // retry does not double them.
  std::set<std::string> imported;
  for (const auto& d : store.list)
    if (d.imported_from) imported.insert(*d.imported_from);
  std::vector<const history::SavedAnswer*> entries;
  for (const auto& e : history.entries) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return a->last_shown > b->last_shown;
  });
  // Sorted with the latest shown first, so the cut drops the answers that have gone unseen
  // longest.
  if (entries.size() > kHistoryConsidered) entries.resize(kHistoryConsidered);
  std::size_t brought = 0;
  bool all_kept = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const history::SavedAnswer& e = **it;
    if (!e.high_quality || e.is_notebook() || imported.contains(e.id)) continue;
    auto answer = history::read_answer(history.folder, e.id);
    // A blank answer is nothing to keep, not a failure: it must not hold the marker back.
    if (!answer || framework::utf8::trim(*answer).empty()) continue;
    if (overlay::detect_drawing(*answer, true) == overlay::Verdict::Yes) continue;
    // Without a picture, commit would find the diagram with this question and replace its scene.
    // With one, it creates a separate diagram, so no test is needed.
    if (!e.has_picture && find_by_question(store.list, e.question)) continue;
    CommitInput in;
    in.question = e.question;
    in.title = e.title;
    in.scene = std::move(*answer);
    in.from_screen = e.has_picture;
    in.imported_from = e.id;
    // The answer's own age is kept, which sorts it among the other diagrams by when it was made
    // instead of to the top.
    in.time = time_from_millis(e.created);
    if (commit(store, std::move(in))) {
      ++brought;
      imported.insert(e.id);
    } else {
      all_kept = false;
    }
  }
  // Without the marker the next start tries again; an answer that failed to come over now is
  // not lost for good.
  if (all_kept) {
    // The folder may still be missing when nothing was committed.
    fs::create_directories(store.folder, ec);
    (void)sync_::write_atomically(marker, "1");
  }
  if (brought > 0) framework::log::info(kLogTarget, "diagrams: {} earlier 3D answers brought over", brought);
  return brought;
}

// ---- Self-test queries --------------------------------------------------------------------

Probe probe(framework::App& app, std::string_view id, std::string_view sample_scene) {
  Probe p;
  auto* st = try_get_state(app);
  if (!st) return p;
  auto locked = st->lock();
  p.count = locked->list.size();
  // The scene file is named from the listed id, as the one passed in may differ in case. The
  // sample matches only if the bytes are identical.
  if (const auto* d = find_by_id(locked->list, id)) {
    auto bytes = notes::read_whole_file(file_path(locked->folder, d->id, "js"));
    p.sample_scene = bytes && *bytes == sample_scene;
    p.picture = has_picture(locked->folder, d->id);
  }
  return p;
}

bool window_is_shown(framework::App& app, std::string_view label) {
  auto window = app.window(std::string(label));
  return window && window->is_visible();
}

// Reads the path as given, with no id check; the error names the path for the self-test's report.
std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto bytes = notes::read_whole_file(path);
  if (!bytes) return std::unexpected(fmt::format("{} cannot be read", path.string()));
  return std::move(*bytes);
}

}  // namespace diagrams
