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
using SeenMap = std::map<std::string, Seen>;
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
// The same for the records with these ids (upper case) only.
LocalRows collect_local_rows_of(framework::App& app, std::string_view kind, std::string_view user_id,
                                const IdSet& ids);
// Upper-cased ids of every note ("notes") or snippet (anything else), including the ones
// whose record file is on disk but could not be read: such a record is still here, so its
// absence from the store must not read as a deletion.
IdSet local_id_set(framework::App& app, std::string_view kind);
// The ids whose record file lies on disk under the store's folder, readable or not.
IdSet ids_on_disk(framework::App& app, std::string_view kind);
bool id_set_contains(const IdSet& set, std::string_view id);

std::string row_print(const Row& row);
bool changed_since_seen(const Row& row, const Seen* seen);
// The same with the row's print made already.
bool changed_since_seen(const Row& row, std::string_view print, const Seen* seen);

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
