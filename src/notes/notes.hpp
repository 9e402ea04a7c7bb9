#pragma once
// The notes module: the user's notes and note folders. This header holds the records and
// their JSON forms (note.json, folders.json and the same objects in command replies).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "store/files.hpp"

namespace notes {

struct Note {
  std::string id;  // a UUID as text, kept as read
  std::string title;
  std::string body;  // the plain-text twin of the formatted content
  std::string color = "yellow";
  bool is_pinned = false;
  sync_::Time created_at{};
  sync_::Time updated_at{};
  std::optional<sync_::Time> deleted_at;  // set while the note is in the Trash
  std::int64_t revision = 1;
  std::optional<std::string> folder_id;
  std::optional<sync_::Time> archived_at;
  std::optional<sync_::Time> reminder_at;
  bool has_rich_text = false;  // content.html holds the formatted text
  std::vector<std::string> attachment_names;

  bool operator==(const Note&) const = default;
};

struct Folder {
  std::string id;
  std::string name;
  sync_::Time created_at{};
  sync_::Time updated_at{};
  std::optional<sync_::Time> deleted_at;  // a deleted folder stays listed, hidden from pages

  bool operator==(const Folder&) const = default;
};

// The colour names, in the order the pages offer them; the first is the default.
inline constexpr std::array<std::string_view, 7> kColors{"yellow", "green",  "blue", "pink",
                                                         "purple", "orange", "gray"};
std::string default_color();
bool is_color(std::string_view name);  // exact, case included

// The record as a JSON object: keys in record order, absent optionals left out, times as
// RFC 3339 UTC text with whole seconds. Command replies send it compact.
framework::Json to_json(const Note& note);
framework::Json to_json(const Folder& folder);

// The bytes of note.json and folders.json: two-space indentation, no final line break.
std::string note_file_text(const Note& note);
std::string folders_file_text(const std::vector<Folder>& folders);

// Reads note.json / folders.json. Keys in any order, unknown keys ignored, a key given twice
// fails; only "id" is required; a missing createdAt or updatedAt is the time of reading.
// Times keep their fraction of a second. An optional time whose text is not a date reads as
// absent (a value that is neither a text nor null still fails). The error is the parser's or
// reader's message.
std::expected<Note, std::string> read_note(std::string_view text);
std::expected<Folder, std::string> read_folder(const framework::Json& value);
// Every entry must read.
std::expected<std::vector<Folder>, std::string> read_folders(std::string_view text);

// folders.json as the store loads it: one entry that does not read must not cost the others.
struct FoldersRead {
  std::vector<Folder> folders;  // every entry that read, in file order
  std::size_t bad = 0;          // entries that did not
  bool whole_file_bad = false;  // not JSON, or not an array
};
FoldersRead parse_folders(std::string_view text);

}  // namespace notes
