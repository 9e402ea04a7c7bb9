/*
 * Turns stored notes, folders, reminders and snippets into server rows and decides which of them
 * differ from the last exchange. A record goes through its JSON form and a field table, and
 * convert_out maps each value to its row form. The result is hashed by row_print, and
 * changed_since_seen compares that hash and the update time with a Seen entry. Walks over the
 * notes keep a NoteWalk between calls, so unchanged notes cost no new row; its marks hold only
 * while the store's hand-out count stays the same. Ids are upper-cased before they serve as keys,
 * because maps, sets and merges here compare them byte by byte.
 */
#include "sync/rows.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "store/text.hpp"
#include "sync/hasher.hpp"

namespace sync_ {
namespace {

namespace fs = std::filesystem;
using K = FieldKind;
constexpr auto kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinI64 = std::numeric_limits<std::int64_t>::min();

// The static outlives its callers, so member can return a reference to it when there is no value
// to point at.
const Row& null_row() {
  static const Row value;
  return value;
}

// The input must not be NaN, which would pass both comparisons and reach the cast; json_as_i64
// filters it out first. 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_saturating(double d) {
  const double r = std::round(d);  // halves away from zero
  // As a double this literal is 2^63, one above the largest 64-bit integer, so the test has to be
  // >=. Casting a double outside the range is undefined behaviour.
  if (r >= 9.223372036854775807e18) return kMaxI64;
  if (r <= -9.223372036854775808e18) return kMinI64;
  return static_cast<std::int64_t>(r);
}

// The readings of an id and a date, for a value of either JSON type.
template <class J>
std::optional<std::string> uuid_of(const J& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.template get_ref<const std::string&>();
  if (text.size() != 36 || !notes::text::is_uuid(text)) return std::nullopt;
  return upper(text);
}

template <class J>
std::optional<std::int64_t> date_ms_of(const J& value) {
  if (!value.is_string()) return std::nullopt;
  auto time = parse_date_precise(value.template get_ref<const std::string&>());
  if (!time) return std::nullopt;
  return time_ms(*time);
}

// Values of the wrong type do not fail: the required kinds fall back to an empty string, false, 0
// or an empty list, and the optional ones to null.
template <class J>
Row convert_out(const J& value, const Field& field) {
  switch (field.kind) {
    case K::Id:
      // The id is raised to upper case but not checked for form, unlike OptionalId, which turns
      // anything that is no id into null.
      return value.is_string() ? upper(value.template get_ref<const std::string&>()) : std::string();
    case K::OptionalId:
      if (auto id = uuid_of(value)) return *id;
      return nullptr;
    case K::Text:
      // max_chars is read for Text and OptionalText alone; the 0 in table entries of other kinds
      // is not a limit.
      return value.is_string() ? cut_chars(value.template get_ref<const std::string&>(), field.max_chars)
                               : std::string();
    case K::OptionalText:
      if (!value.is_string()) return nullptr;
      return cut_chars(value.template get_ref<const std::string&>(), field.max_chars);
    case K::Bool:
      return value.is_boolean() && value.template get<bool>();
    case K::Integer:
      // This test holds for signed and unsigned integers but not for floats, so 3.0 gives 0 just
      // as null does.
      if (value.is_number_integer()) return value.template get<std::int64_t>();
      return 0;
    case K::Date:
      // A date that is missing or cannot be read becomes 0, the start of 1970, where OptionalDate
      // gives null.
      return date_ms_of(value).value_or(0);
    case K::OptionalDate:
      if (auto ms = date_ms_of(value)) return *ms;
      return nullptr;
    case K::Repeat:
      return Row(value);  // a missing key arrives as null already
    case K::List:
      return value.is_array() ? Row(value) : Row::array();
  }
  return nullptr;
}

// Goes by file names alone and opens no file, so a record that cannot be parsed is still counted.
// A missing folder sets ec and adds nothing, and an error midway ends the loop with the ids found
// so far.
void add_files_of(IdSet& out, const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".json" && notes::text::is_uuid(p.stem().string()))
      out.insert(upper(p.stem().string()));
  }
}

}  // namespace

// Each entry gives the row key, the record key, the kind and the character limit. The record key
// is looked up exactly as spelled, capitals included.
const std::array<Field, 5> FOLDER_FIELDS{{
    {"id", "id", K::Id, 0},
    {"name", "name", K::Text, 200},
    {"created_at", "createdAt", K::Date, 0},
    {"updated_at", "updatedAt", K::Date, 0},
    {"deleted_at", "deletedAt", K::OptionalDate, 0},
}};

// The limit on "code" counts characters here, but snippet_row then replaces that value with one
// cut by bytes.
const std::array<Field, 11> SNIPPET_FIELDS{{
    {"id", "id", K::Id, 0},
    {"title", "title", K::Text, 500},
    {"language", "language", K::Text, 60},
    {"language_is_manual", "languageIsManual", K::Bool, 0},
    {"code", "code", K::Text, 524288},
    {"source", "source", K::Text, 2000},
    {"is_pinned", "isPinned", K::Bool, 0},
    {"last_copied_at", "lastCopiedAt", K::OptionalDate, 0},
    {"copy_count", "copyCount", K::Integer, 0},
    {"created_at", "createdAt", K::Date, 0},
    {"updated_at", "updatedAt", K::Date, 0},
}};

const std::array<Field, 15> REMINDER_FIELDS{{
    {"id", "id", K::Id, 0},
    {"note_id", "noteID", K::OptionalId, 0},
    {"title", "title", K::Text, 1000},
    {"notes", "notes", K::Text, 100000},
    {"due_at", "dueAt", K::OptionalDate, 0},
    {"repeat_rule", "repeatRule", K::Repeat, 0},
    {"priority", "priority", K::Integer, 0},
    {"color", "color", K::OptionalText, 40},
    {"list", "list", K::OptionalText, 200},
    {"snoozed_until", "snoozedUntil", K::OptionalDate, 0},
    {"completed_at", "completedAt", K::OptionalDate, 0},
    {"last_completed_at", "lastCompletedAt", K::OptionalDate, 0},
    {"created_at", "createdAt", K::Date, 0},
    {"updated_at", "updatedAt", K::Date, 0},
    {"deleted_at", "deletedAt", K::OptionalDate, 0},
}};

// A field added here must also go into note_fingerprint; otherwise a change to it alone would
// leave the fingerprint as it was, and a walk could keep an outdated print.
const std::array<Field, 12> NOTE_FIELDS{{
    {"id", "id", K::Id, 0},
    {"title", "title", K::Text, 1000},
    {"body", "body", K::Text, 1000000},
    {"color", "color", K::Text, 40},
    {"is_pinned", "isPinned", K::Bool, 0},
    {"attachment_names", "attachmentNames", K::List, 0},
    {"reminder_at", "reminderAt", K::OptionalDate, 0},
    {"archived_at", "archivedAt", K::OptionalDate, 0},
    {"folder_id", "folderID", K::OptionalId, 0},
    {"created_at", "createdAt", K::Date, 0},
    {"updated_at", "updatedAt", K::Date, 0},
    {"deleted_at", "deletedAt", K::OptionalDate, 0},
}};

// The counter is atomic, so two threads cannot draw the same stamp. The first one handed out is 1.
std::uint64_t next_map_stamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string upper(std::string_view text) {
  // Ids are ASCII: their letters are raised here without decoding the text.
  std::string out(text);
  for (char& c : out) {
    // At the first non-ASCII byte the half-raised copy is dropped and the whole original text goes
    // to the Unicode-aware helper.
    if (static_cast<unsigned char>(c) >= 0x80) return notes::text::upper(text);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const Row& member(const Row& row, std::string_view key) {
  if (!row.is_object()) return null_row();
  auto it = row.find(key);
  // The reference points into `row`, so it must not be used after the row is changed or destroyed.
  return it == row.end() ? null_row() : *it;
}

std::int64_t i64_or_zero(const Row& value) { return json_as_i64(value).value_or(0); }

std::int64_t time_ms(sync_::Time time) {
  // floor rounds towards negative infinity, also before 1970: -1500 microseconds give -2 ms, where
  // a plain duration_cast would give -1.
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

sync_::Time time_from_ms(std::int64_t ms) {
  return sync_::Time(std::chrono::milliseconds(ms));
}

Row row_from_record(const framework::Json& record, std::span<const Field> table) {
  // Read in place: the record's keys are unique, so its first match is the only one.
  static const framework::Json missing;
  Row row = Row::object();
  for (const Field& f : table) {
    // A key the record lacks is read as null, so convert_out supplies the fallback and the row has
    // all keys of the table. A record that is no object gives a row of fallbacks.
    const framework::Json* value = &missing;
    if (record.is_object())
      if (auto it = record.find(f.camel); it != record.end()) value = &*it;
    row[std::string(f.snake)] = convert_out(*value, f);
  }
  return row;
}

Row snippet_row(const snippets::Snippet& snippet) {
  Row row = row_from_record(snippets::to_json(snippet), SNIPPET_FIELDS);
  // The store and the pull check count code in bytes; a cut by characters could send up to
  // four times as much, which would then be refused on the way back.
  row["code"] = cut_bytes(snippet.code, kMaxRowCodeBytes);
  // The snippet table has no deletion date, so the key is added by hand as null.
  row["deleted_at"] = nullptr;
  return row;
}

Row reminder_row(const reminders::Reminder& reminder) {
  return row_from_record(reminders::to_json(reminder), REMINDER_FIELDS);
}

Row note_row(const notes::Note& note, std::string_view user_id) {
  Row row = row_from_record(notes::to_json(note), NOTE_FIELDS);
  // The flag is false even for a note with rich text; that is told by content_r2_key instead.
  // note_html_path relies on both: it refuses a row whose flag is true and looks for this key's
  // ending.
  row["has_rich_text"] = false;
  if (note.has_rich_text)
    row["content_r2_key"] = fmt::format("u/{}/notes/{}", user_id, note_file_id(note.id));
  else
    row["content_r2_key"] = nullptr;
  return row;
}

Row folder_row(const notes::Folder& folder) {
  return row_from_record(notes::to_json(folder), FOLDER_FIELDS);
}

// Rows are assigned by upper-cased id, so of two records whose ids differ only in case the later
// one in the list wins. The store is held until all rows of the kind are made.
LocalRows collect_local_rows(framework::App& app, std::string_view kind, std::string_view user_id) {
  LocalRows out;
  if (kind == "notes") {
    auto store = notes::get_state(app).lock();
    for (const auto& n : store->notes) out[upper(n.id)] = note_row(n, user_id);
  } else if (kind == "folders") {
    auto store = notes::get_state(app).read();
    for (const auto& f : store->folders) out[upper(f.id)] = folder_row(f);
  } else if (kind == "reminders") {
    auto store = reminders::get_state(app).lock();
    for (const auto& r : store->list) out[upper(r.id)] = reminder_row(r);
  } else {
    auto store = snippets::get_state(app).lock();
    for (const auto& s : store->list)
      if (!snippets::is_blank(s)) out[upper(s.id)] = snippet_row(s);
  }
  return out;
}

namespace {

// The walk's memos still name every note of `notes` in its place.
bool walk_holds(const NoteWalk& walk, const std::vector<notes::Note>& notes) {
  // When two notes share an id, `order` is shorter than the list and `whole` is false, so the walk
  // does not count as holding and is rebuilt.
  if (!walk.whole || walk.list_size != notes.size() || walk.order.size() != notes.size()) return false;
  for (const NoteMemo& m : walk.order)
    if (m.at >= notes.size() || notes[m.at].id != m.stored_id) return false;
  return true;
}

// The order by id made again from the list; memos of ids still there keep what they knew.
void rebuild_walk(NoteWalk& walk, const std::vector<notes::Note>& notes) {
  // Sorts (id, place) pairs, then merges them with the old memos, which are in the same order. For
  // stored ids b, a, B the sorted pairs are (A,1), (B,0), (B,2); (B,0) is skipped, leaving A at 1
  // and B at 2, and `whole` is false because 2 memos stand for 3 notes.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) order.emplace_back(upper(notes[i].id), i);
  // The sort has to be stable: it keeps notes with equal ids in list order, so the last of a run
  // is the later note.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NoteMemo> made;
  made.reserve(order.size());
  auto old = walk.order.begin();
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Of two notes under one id, the later one, as in collect_local_rows.
    if (k + 1 < order.size() && order[k + 1].first == order[k].first) continue;
    auto& [id, at] = order[k];
    NoteMemo m;
    while (old != walk.order.end() && old->id < id) ++old;
    // Taking over the old memo keeps its fingerprint and print, so a note that only moved in the
    // list need not have its row made again.
    if (old != walk.order.end() && old->id == id) m = std::move(*old);
    m.id = std::move(id);
    m.stored_id = notes[at].id;
    m.at = at;
    made.push_back(std::move(m));
  }
  // Has to come before the move below, which leaves `made` without its entries.
  walk.whole = made.size() == notes.size();
  walk.order = std::move(made);
  walk.list_size = notes.size();
}

}  // namespace

// Covers more than the row does: a new revision alone changes the fingerprint, which costs a new
// row but leaves the row's print the same.
std::uint64_t note_fingerprint(const notes::Note& note, std::string_view user_id) {
  Hasher h;
  h.add(user_id);
  h.add(note.id);
  h.add(note.title);
  h.add(note.body);
  h.add(note.color);
  h.add(note.is_pinned);
  h.add(note.created_at);
  h.add(note.updated_at);
  h.add(note.deleted_at);
  h.add(static_cast<std::uint64_t>(note.revision));
  h.add(note.folder_id);
  h.add(note.archived_at);
  h.add(note.reminder_at);
  h.add(note.has_rich_text);
  // The count goes in ahead of the names, so lists of different lengths feed different input to
  // the hash.
  h.add(static_cast<std::uint64_t>(note.attachment_names.size()));
  for (const auto& name : note.attachment_names) h.add(name);
  return h.value();
}

void for_each_note_row(framework::App& app, std::string_view user_id, NoteWalk& walk,
                       const std::function<bool(const NoteMemo& memo)>& unchanged,
                       const std::function<void(NoteMemo& memo, Row&& row)>& each,
                       std::optional<std::uint64_t> settled) {
  constexpr std::size_t kChunk = 256;
  // While nobody has had the store in hand since the last walk, its notes are the ones the
  // memos were made from, fingerprints included.
  std::uint64_t began = 0;
  bool as_before = false;
  {
    auto store = notes::get_state(app).read();
    began = store.handed_out();
    as_before = walk.store_as_of == began && walk.user_id == user_id;
    // An empty `settled` turns this shortcut off. With a value, it applies only after a walk that
    // made no row, as line by line the answers would come out the same.
    if (as_before && settled && walk.settled == settled) return;
    if (!as_before && !walk_holds(walk, store->notes)) rebuild_walk(walk, store->notes);
  }
  // The marks are cleared before the work starts and set again only at the end, so a walk cut
  // short by an exception is not taken for a complete one.
  walk.store_as_of.reset();
  walk.settled.reset();
  walk.user_id = user_id;
  bool made = false;
  bool untouched = true;  // nobody has had the store in hand during this walk
  std::vector<std::pair<NoteMemo*, Row>> rows;
  for (std::size_t at = 0; at < walk.order.size();) {
    rows.clear();
    {
      auto store = notes::get_state(app).read();
      // Once somebody else has had the store, the remaining notes are fingerprinted again. Notes
      // already passed are not revisited, which is why `untouched` stays false and the next walk
      // checks them all.
      if (store.handed_out() != began) untouched = as_before = false;
      for (std::size_t taken = 0; at < walk.order.size() && taken < kChunk; ++taken) {
        NoteMemo& m = walk.order[at++];
        // The quick path: the store has not changed, so the memo's fingerprint is trusted without
        // hashing the note. It needs `printed`, because without a print `unchanged` has nothing to
        // judge by.
        if (as_before && m.printed && unchanged && unchanged(m)) continue;
        const notes::Note* note = nullptr;
        // The remembered place is tried first and checked against the stored id, since the list
        // may have shifted between two chunks.
        if (m.at < store->notes.size() && store->notes[m.at].id == m.stored_id)
          note = &store->notes[m.at];
        else
          note = notes::find_note(*store, m.id);  // the list has changed since
        if (!note) continue;
        const std::uint64_t fingerprint = note_fingerprint(*note, user_id);
        if (m.printed && m.fingerprint == fingerprint && unchanged && unchanged(m)) continue;
        m.fingerprint = fingerprint;
        // The old print belongs to the old content. If `each` does not set a new one, the flag
        // stays false and the next walk makes this row again.
        m.printed = false;
        // Keeps a pointer into walk.order, so that vector must not be resized or rebuilt before
        // the rows are handed over; `each` must therefore leave this walk alone.
        rows.emplace_back(&m, note_row(*note, user_id));
        made = true;
      }
    }
    // Runs after the block above has released the store, so `each` may take the store itself.
    for (auto& [m, row] : rows) each(*m, std::move(row));
  }
  // The count is read once more because the store may have been taken while the last rows were
  // being handed over.
  if (untouched && notes::get_state(app).read().handed_out() == began) {
    walk.store_as_of = began;
    if (!made) walk.settled = settled;
  }
}

void for_each_note_row(framework::App& app, std::string_view user_id,
                       const std::function<void(const std::string& id, Row&& row)>& each) {
  NoteWalk walk;
  // A fresh walk has no printed memos and the `unchanged` function is empty, so each note found
  // gets a row.
  for_each_note_row(app, user_id, walk, {}, [&](NoteMemo& m, Row&& row) { each(m.id, std::move(row)); });
}

LocalRows collect_local_rows_of(framework::App& app, std::string_view kind, std::string_view user_id,
                                const IdSet& ids) {
  if (kind != "notes") {
    // The other lists are walked once; only the rows asked for are made.
    LocalRows all;
    // Only the record's id is raised here; `ids` must be upper case already or nothing matches.
    auto keep = [&](const std::string& id) { return ids.contains(upper(id)); };
    if (kind == "folders") {
      auto store = notes::get_state(app).lock();
      for (const auto& f : store->folders)
        if (keep(f.id)) all[upper(f.id)] = folder_row(f);
    } else if (kind == "reminders") {
      auto store = reminders::get_state(app).lock();
      for (const auto& r : store->list)
        if (keep(r.id)) all[upper(r.id)] = reminder_row(r);
    } else {
      auto store = snippets::get_state(app).lock();
      for (const auto& s : store->list)
        if (!snippets::is_blank(s) && keep(s.id)) all[upper(s.id)] = snippet_row(s);
    }
    return all;
  }
  // Notes are looked up by id, so a page costs the same however large the store is; the
  // store is only read.
  LocalRows out;
  // Returns before the store is taken, so an empty request does not wait for it.
  if (ids.empty()) return out;
  auto store = notes::get_state(app).read();
  for (const auto& id : ids)
    if (const notes::Note* n = notes::find_note(*store, id)) out[upper(n->id)] = note_row(*n, user_id);
  return out;
}

namespace {

// Adds the ids of the note folders under `root` that hold a note.json; a folder whose id is
// in `out` already is not looked into.
void add_note_folders(std::vector<std::string>& out, const fs::path& root,
                      const std::function<bool(const std::string&)>& known) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!notes::text::is_uuid(name)) continue;
    std::string id = upper(name);
    // Asked before the disk is touched, which spares the note.json lookup for ids the caller has
    // already.
    if (known(id)) continue;
    // Uses its own error code: the loop stops when `ec` is set, and one folder that cannot be
    // examined must not end the search.
    std::error_code exists_ec;
    if (fs::exists(it->path() / "note.json", exists_ec)) out.push_back(std::move(id));
  }
}

}  // namespace

IdSet ids_on_disk(framework::App& app, std::string_view kind) {
  IdSet out;
  if (kind == "notes") {
    // The path is copied, so the store is free again while the disk is read.
    const fs::path root = notes::get_state(app).lock()->root;
    std::vector<std::string> found;
    add_note_folders(found, root, [](const std::string&) { return false; });
    out.insert(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  } else if (kind == "reminders") {
    // The handle from lock() is a temporary that lives to the end of the statement, so this store
    // stays held while its folder is listed.
    add_files_of(out, reminders::get_state(app).lock()->folder);
  } else {
    add_files_of(out, snippets::get_state(app).lock()->folder);
  }
  return out;
}

IdSet local_id_set(framework::App& app, std::string_view kind) {
  IdSet out;
  if (kind == "notes") {
    fs::path root;
    std::vector<std::string> ids;
    {
      auto store = notes::get_state(app).lock();
      ids.reserve(store->notes.size());
      for (const auto& n : store->notes) ids.push_back(upper(n.id));
      root = store->root;
    }
    // The notes loaded are here already; only the other folders need a look inside.
    std::vector<std::string> more;
    {
      // The set holds views into the strings of `ids`, so `ids` must not grow or be sorted while
      // it lives. New ids are gathered in `more` and appended after this block has closed.
      const std::unordered_set<std::string_view> loaded(ids.begin(), ids.end());
      add_note_folders(more, root, [&](const std::string& id) { return loaded.contains(id); });
    }
    ids.insert(ids.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    std::sort(ids.begin(), ids.end());
    // Building a set from sorted input takes linear time, and repeated ids collapse into one.
    out = IdSet(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  } else {
    {
      // The inner block releases the store before the statement after it locks the same store
      // again.
      auto store = snippets::get_state(app).lock();
      for (const auto& s : store->list) out.insert(upper(s.id));
    }
    add_files_of(out, snippets::get_state(app).lock()->folder);
  }
  return out;
}

IdSet notes_not_here(framework::App& app, NoteWalk& walk, const SeenMap& seen, const IdSet& more) {
  fs::path root;
  std::uint64_t began = 0;
  bool as_before = false;
  {
    auto store = notes::get_state(app).read();
    began = store.handed_out();
    as_before = walk.store_as_of == began;
    if (!as_before) {
      // Only ids and places are brought up to date here, not fingerprints, so the next
      // for_each_note_row must not take the memos as current.
      walk.store_as_of.reset();
      walk.settled.reset();
      if (!walk_holds(walk, store->notes)) rebuild_walk(walk, store->notes);
    }
    root = store->root;
  }
  const std::vector<NoteMemo>& order = walk.order;
  IdSet out;
  // Every id of the map was here when it was last looked at, and neither the map nor the
  // store has changed since.
  const std::pair<std::uint64_t, std::uint64_t> now{seen.stamp(), began};
  if (walk.all_here != now) {
    walk.all_here.reset();
    // The walk's ids and the map's keys are in the same byte order: one walk through each.
    auto present = order.begin();
    // With A and C in the walk and A, B and C in the map, `present` stops at C when B is asked
    // for, so B is reported. The ids come out ascending, which makes end() the right insertion
    // hint.
    for (const auto& [id, s] : seen) {
      while (present != order.end() && present->id < id) ++present;
      if (present == order.end() || present->id != id) out.insert(out.end(), id);
    }
    // Remembered only when nothing was missing; otherwise the next call compares again and looks
    // at the disk again.
    if (out.empty()) walk.all_here = now;
  }
  for (const auto& id : more) {
    // These ids are outside the stamped map, so the shortcut above does not cover them and each is
    // searched for on its own.
    auto at = std::lower_bound(order.begin(), order.end(), id,
                               [](const NoteMemo& m, const std::string& key) { return m.id < key; });
    if (at == order.end() || at->id != id) out.insert(id);
  }
  if (out.empty()) return out;
  // A folder on disk whose note did not load is still a note here.
  std::vector<std::string> on_disk;
  // The test is turned round: ids that are not missing count as known, so only the folders of
  // missing ids are checked for a note.json.
  add_note_folders(on_disk, root, [&](const std::string& id) { return !out.contains(id); });
  for (const auto& id : on_disk) out.erase(id);
  return out;
}

// IdSet compares std::string keys only, so the view is copied. Case matters.
bool id_set_contains(const IdSet& set, std::string_view id) { return set.contains(std::string(id)); }

std::string row_print(const Row& row) {
  // The text of the row's printed form, written as the dump of that form would write it (its
  // keys in the row's own sorted order), without building the form first.
  std::string bytes = "{";
  if (row.is_object()) {
    bool first = true;
    for (auto it = row.begin(); it != row.end(); ++it) {
      const std::string& key = it.key();
      // These keys do not affect the print, so a row that differs only in them prints the same;
      // changed_since_seen compares "updated_at" separately.
      if (key == "user_id" || key == "revision" || key == "synced_at" || key == "updated_at" ||
          key == "created_at")
        continue;
      if (!first) bytes += ',';
      first = false;
      // With `replace`, invalid UTF-8 is substituted in the output; the default handler would
      // throw.
      bytes += Row(key).dump(-1, ' ', false, Row::error_handler_t::replace);
      bytes += ':';
      if (key == "content_r2_key") {
        // Only whether a key is present counts, so a different non-empty key does not make the
        // note look changed.
        bytes += it->is_string() && !it->get_ref<const std::string&>().empty() ? "true" : "false";
      } else if (key.ends_with("_at") || key == "snoozed_until") {
        if (auto ms = json_as_i64(*it)) {
          // Times are compared in whole seconds, so 1200 and 1900 both print 1. Division cuts
          // towards zero, hence the step below: -1500 gives -1 with remainder -500, then -2.
          std::int64_t s = *ms / 1000;
          if (*ms % 1000 < 0) --s;  // towards negative infinity
          bytes += std::to_string(s);
        } else {
          bytes += "null";
        }
      } else {
        bytes += it->dump(-1, ' ', false, Row::error_handler_t::replace);
      }
    }
  }
  bytes += '}';
  // This is 64-bit FNV-1a. Prints are kept in Seen entries and compared later, so a change to the
  // bytes built above or to this hash makes records look changed against prints kept from before.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("{:x}", h);
}

bool changed_since_seen(const Row& row, const Seen* seen) {
  if (!seen) return true;
  return changed_since_seen(row, row_print(row), seen);
}

bool changed_since_seen(const Row& row, std::string_view print, const Seen* seen) {
  return changed_since_seen(print, i64_or_zero(member(row, "updated_at")), seen);
}

bool changed_since_seen(std::string_view print, std::int64_t updated_ms, const Seen* seen) {
  if (!seen) return true;
  if (print != seen->print) return true;
  // With equal prints, only a later row time counts as a change: against a seen 1000, a row at
  // 1001 is changed, while one at 1000 or 999 is not.
  return seen->ms < updated_ms;
}

// Built like a version 5 UUID: SHA-1 over a 16-byte namespace and the upper-cased id, of which the
// first 16 of 20 bytes are used. The same note id therefore gives the same file id every time, in
// whatever case it is written.
std::string note_file_id(std::string_view note_id) {
  static constexpr char kNamespace[] = "brisklet-note-ht";  // 16 bytes
  const std::string name = upper(note_id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  // The length is given as 16 to leave out the literal's closing zero byte, which would change
  // every id.
  EVP_DigestUpdate(ctx, kNamespace, 16);
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  // Puts the version 5 in the high half of the byte, so A7 becomes 57; the next line sets the two
  // variant bits, so FF becomes BF.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02X}", digest[i]);
  }
  return out;
}

std::optional<std::string> note_html_path(std::string_view note_id, const Row& row) {
  const Row& rich = member(row, "has_rich_text");
  if (rich.is_boolean() && rich.get<bool>()) return std::nullopt;
  const Row& key = member(row, "content_r2_key");
  // Raised to upper case because note_row writes "/notes/" in lower case while file ids are upper
  // case; one comparison then covers both.
  const std::string text = key.is_string() ? upper(key.get_ref<const std::string&>()) : std::string();
  const std::string file_id = note_file_id(note_id);
  // The key must end in the file id derived from this very note, and the path returned is built
  // from that id, not from the row's text.
  if (!text.ends_with("/NOTES/" + file_id)) return std::nullopt;
  return "v1/files/notes/" + file_id;
}

std::optional<std::string> json_as_uuid(const Row& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 36 || !notes::text::is_uuid(text)) return std::nullopt;
  return upper(text);
}

std::optional<std::int64_t> json_as_i64(const Row& value) {
  // Has to come before the next test, which also holds for unsigned values; reading one above the
  // signed maximum there would wrap to a negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMaxI64) ? kMaxI64 : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isnan(d)) return std::nullopt;
    return round_saturating(d);
  }
  if (value.is_string()) {
    std::string_view text = notes::text::trim(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole trimmed text must be a number: "12" gives 12, "2.5" gives 3, "12px" gives nothing.
    // "1e30" fits a double and saturates to the maximum, while "1e999" is out of range and gives
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size() || std::isnan(d)) return std::nullopt;
    return round_saturating(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> json_date_ms(const Row& value) {
  if (!value.is_string()) return std::nullopt;
  auto time = parse_date_precise(value.get_ref<const std::string&>());
  if (!time) return std::nullopt;
  return time_ms(*time);
}

std::string cut_chars(std::string_view text, std::size_t max) {
  return std::string(notes::text::first_chars(text, max));
}

std::string cut_bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t end = max;
  // Back up over continuation bytes so that the cut lands before a character's first byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace sync_
