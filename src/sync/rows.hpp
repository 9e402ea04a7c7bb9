#pragma once
// Server rows of folders, notes, reminders and snippets: the field tables that pair the
// rows' snake_case keys with the records' camelCase keys, the rows of the local records,
// their prints and change test, and the small JSON readers the rest of sync shares.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "notes/notes.hpp"
#include "notes/reminders.hpp"
#include "notes/snippets.hpp"

namespace sync_ {

// A row is written with its keys in ascending byte order: nlohmann::json's std::map does that.
using Row = nlohmann::json;

enum class FieldKind { Id, OptionalId, Text, OptionalText, Bool, Integer, Date, OptionalDate, Repeat, List };

struct Field {
  std::string_view snake;
  std::string_view camel;
  FieldKind kind;
  std::size_t max_chars;
};

extern const std::array<Field, 5> FOLDER_FIELDS;
extern const std::array<Field, 11> SNIPPET_FIELDS;
extern const std::array<Field, 15> REMINDER_FIELDS;
extern const std::array<Field, 12> NOTE_FIELDS;

// The longest snippet code a row carries, in bytes: the same unit the snippets store and
// the pull check use, so that a snippet that goes up can always come back down.
inline constexpr std::size_t kMaxRowCodeBytes = 524'288;

// Last exchange of one record: the server's "updated_at" then and the row's print.
struct Seen {
  std::int64_t ms = 0;
  std::string print;
  bool operator==(const Seen&) const = default;
};
// A map by id that carries a stamp no other map has had, new after every change made
// through it, so that whatever is made from the map (the state file's text of it) can be
// kept while its stamp stays. Its entries are read through const iterators only; a reference
// operator[] gives is for the statement that asked for it.
std::uint64_t next_map_stamp();
template <class V>
class StampedMap {
 public:
  using Map = std::map<std::string, V>;
  using key_type = std::string;
  using mapped_type = V;
  using value_type = typename Map::value_type;
  using const_iterator = typename Map::const_iterator;
  using iterator = const_iterator;

  StampedMap() = default;
  StampedMap(const StampedMap&) = default;  // the same entries: the same stamp
  StampedMap& operator=(const StampedMap&) = default;
  StampedMap(StampedMap&& other) noexcept : map_(std::move(other.map_)), stamp_(other.stamp_) { other.emptied(); }
  StampedMap& operator=(StampedMap&& other) noexcept {
    if (this != &other) {
      map_ = std::move(other.map_);
      stamp_ = other.stamp_;
      other.emptied();
    }
    return *this;
  }

  V& operator[](const std::string& id) {
    renew();
    return map_[id];
  }
  // The same as (*this)[id] = value, and as quick as a step when `hint` is the place just
  // after id's (as it is for ids taken in order). The place of the entry.
  const_iterator assign(const_iterator hint, const std::string& id, V value) {
    renew();
    return map_.insert_or_assign(hint, id, std::move(value));
  }
  std::size_t erase(const std::string& id) {
    const std::size_t erased = map_.erase(id);
    if (erased > 0) renew();
    return erased;
  }
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    const std::size_t erased = std::erase_if(map_, pred);
    if (erased > 0) renew();
    return erased;
  }
  void clear() {
    renew();
    map_.clear();
  }

  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator find(const std::string& id) const { return map_.find(id); }
  bool contains(const std::string& id) const { return map_.contains(id); }
  std::size_t count(const std::string& id) const { return map_.count(id); }
  const V& at(const std::string& id) const { return map_.at(id); }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  bool operator==(const StampedMap& other) const { return map_ == other.map_; }
  const Map& entries() const { return map_; }

  std::uint64_t stamp() const { return stamp_; }

 private:
  void renew() { stamp_ = next_map_stamp(); }
  void emptied() {
    map_.clear();
    renew();
  }
  Map map_;
  std::uint64_t stamp_ = next_map_stamp();
};

template <class V>
void to_json(nlohmann::json& out, const StampedMap<V>& map) {
  out = map.entries();
}

// The last exchanges of one kind by id, in id order.
using SeenMap = StampedMap<Seen>;
// Times in milliseconds by note id.
using TimesMap = StampedMap<std::int64_t>;
using LocalRows = std::map<std::string, Row>;
using IdSet = std::set<std::string>;

Row row_from_record(const framework::Json& record, std::span<const Field> table);
Row snippet_row(const snippets::Snippet& snippet);
Row reminder_row(const reminders::Reminder& reminder);
Row note_row(const notes::Note& note, std::string_view user_id);
Row folder_row(const notes::Folder& folder);

// The rows of one kind ("notes", "reminders", "folders", anything else: snippets) keyed by
// upper-cased id; trashed notes and deleted folders/reminders included, blank snippets not.
LocalRows collect_local_rows(framework::App& app, std::string_view kind, std::string_view user_id);
// The rows of every note as collect_local_rows gives them, handed to `each` in id order, a
// few hundred at a time: the store's lock is let go between them, and a row `each` does not
// keep is gone before the next is made, so a pass over a large store holds neither the lock
// nor every row at once. A note changed meanwhile is read as it is when its turn comes; one
// removed meanwhile is left out.
void for_each_note_row(framework::App& app, std::string_view user_id,
                       const std::function<void(const std::string& id, Row&& row)>& each);
// A 64-bit hash of every field of the note and of the user id its row names: two notes with
// the same fingerprint make the same row (barring a collision, the same risk a print takes).
std::uint64_t note_fingerprint(const notes::Note& note, std::string_view user_id);

// What a walk over the notes keeps for the next one, per note in id order: where the note
// stands in the store's list, the fingerprint of the note as the last walk met it, and the
// print and "updated_at" of the row that note made, once the walk's user has set them.
struct NoteMemo {
  std::string id;         // upper case
  std::string stored_id;  // as the store holds it
  std::size_t at = 0;
  std::uint64_t fingerprint = 0;
  bool printed = false;  // print and updated_ms belong to the note of this fingerprint
  std::string print;
  std::int64_t updated_ms = 0;
};
struct NoteWalk {
  std::vector<NoteMemo> order;
  std::size_t list_size = 0;
  bool whole = false;  // `order` names every place in the list once (no id twice)
  // The store's hand-out count (NotesState::read) when a walk last went through it with
  // nobody else having it in hand: while the count stays, the memos' fingerprints (for
  // `user_id`) are the notes' own.
  std::optional<std::uint64_t> store_as_of;
  std::string user_id;
  // What else the last walk's `unchanged` answers rested on, as its caller named it, when
  // that walk made no row: while it and the store stay as they were, no walk is needed.
  std::optional<std::uint64_t> settled;
  // The stamp of the map of last exchanges in which notes_not_here last found every id here,
  // with the store's hand-out count then.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> all_here;
};
// for_each_note_row that remembers: the order by id is kept while the list holds the same
// notes in the same places, and a note whose fingerprint is the one its memo holds is handed
// to `unchanged` with the memo (print and updated_ms from the last walk) before any row is
// made; when it answers true, no row is made. Otherwise the memo is reset to the note's
// fingerprint (printed false) and `each` gets it with the row, to set the print.
// `settled` names everything but the notes that `unchanged` answers from (the caller's own
// stamps and sets): when the store and it are as they were after a walk that made no row,
// this walk makes none either and `unchanged` is not asked.
void for_each_note_row(framework::App& app, std::string_view user_id, NoteWalk& walk,
                       const std::function<bool(const NoteMemo& memo)>& unchanged,
                       const std::function<void(NoteMemo& memo, Row&& row)>& each,
                       std::optional<std::uint64_t> settled = std::nullopt);
// The same for the records with these ids (upper case) only.
LocalRows collect_local_rows_of(framework::App& app, std::string_view kind, std::string_view user_id,
                                const IdSet& ids);
// Upper-cased ids of every note ("notes") or snippet (anything else), including the ones
// whose record file is on disk but could not be read: such a record is still here, so its
// absence from the store must not read as a deletion.
IdSet local_id_set(framework::App& app, std::string_view kind);
// Of the ids of `seen` and `more` (upper case), the ones that are no note here as
// local_id_set counts them: in neither the store (read through `walk`, brought up to date
// with the list) nor a note folder on disk. The folders are looked at only when some id is
// not in the store.
IdSet notes_not_here(framework::App& app, NoteWalk& walk, const SeenMap& seen, const IdSet& more);
// The ids whose record file lies on disk under the store's folder, readable or not.
IdSet ids_on_disk(framework::App& app, std::string_view kind);
bool id_set_contains(const IdSet& set, std::string_view id);

std::string row_print(const Row& row);
bool changed_since_seen(const Row& row, const Seen* seen);
// The same with the row's print made already.
bool changed_since_seen(const Row& row, std::string_view print, const Seen* seen);
// The same from a row's print and "updated_at".
bool changed_since_seen(std::string_view print, std::int64_t updated_ms, const Seen* seen);

std::string note_file_id(std::string_view note_id);
std::optional<std::string> note_html_path(std::string_view note_id, const Row& row);

std::optional<std::string> json_as_uuid(const Row& value);
std::optional<std::int64_t> json_as_i64(const Row& value);
std::optional<std::int64_t> json_date_ms(const Row& value);
std::string cut_chars(std::string_view text, std::size_t max);
// At most `max` bytes, never splitting a character.
std::string cut_bytes(std::string_view text, std::size_t max);

// A member of a row, or null when the row is no object or lacks it.
const Row& member(const Row& row, std::string_view key);
std::int64_t i64_or_zero(const Row& value);

// Milliseconds since 1970 of a record time (sub-millisecond parts cut).
std::int64_t time_ms(sync_::Time time);
sync_::Time time_from_ms(std::int64_t ms);
std::string upper(std::string_view text);

}  // namespace sync_
