/*
 * Turns notes and folders into JSON and back. Writing goes from record to JSON object to indented
 * text. Reading note or folder-list text parses it, looks for repeated keys and then pulls the
 * fields through a FieldReader, whose error is examined once after the last field. Folder lists
 * have a strict reader, which gives up at the first bad entry, and a tolerant one, which counts
 * bad entries and keeps the rest; both build folders with the same helper. Nothing is kept between
 * calls, and the clock is consulted only to fill in missing dates.
 */
#include "notes/notes.hpp"

#include <algorithm>

#include "notes/record_fields.hpp"
#include "platform/clock.hpp"

namespace notes {
namespace {

using framework::Json;
using fields::Dates;

Json time_json(sync_::Time t) { return sync_::to_rfc3339(t); }

void put_optional(Json& out, const char* key, const std::optional<sync_::Time>& t) {
  if (t) out[key] = time_json(*t);
}

sync_::Time now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall());
}

// The replace handler substitutes a replacement character for invalid UTF-8, where the default
// handler would throw and the record could not be written. Characters outside ASCII stay
// unescaped.
std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The caller supplies read_at so that all entries of one list that lack dates get the same time.
// Repeated keys are not looked for here; callers that hold the parse result check before calling.
std::expected<Folder, std::string> folder_from(const Json& value, sync_::Time read_at) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected a folder"));
  fields::FieldReader r(value);
  Folder f;
  f.id = r.required_text("id");
  f.name = r.text("name");
  f.created_at = r.time("createdAt", read_at, Dates::Precise);
  f.updated_at = r.time("updatedAt", read_at, Dates::Precise);
  f.deleted_at = r.optional_time("deletedAt", Dates::Precise, true);
  if (r.error()) return std::unexpected(*r.error());
  return f;
}

}  // namespace

std::string default_color() { return std::string(kColors.front()); }

bool is_color(std::string_view name) {
  return std::find(kColors.begin(), kColors.end(), name) != kColors.end();
}

Json to_json(const Note& n) {
  Json o = Json::object();
  o["id"] = n.id;
  o["title"] = n.title;
  o["body"] = n.body;
  o["color"] = n.color;
  o["isPinned"] = n.is_pinned;
  o["createdAt"] = time_json(n.created_at);
  o["updatedAt"] = time_json(n.updated_at);
  put_optional(o, "deletedAt", n.deleted_at);
  o["revision"] = n.revision;
  if (n.folder_id) o["folderID"] = *n.folder_id;
  put_optional(o, "archivedAt", n.archived_at);
  put_optional(o, "reminderAt", n.reminder_at);
  o["hasRichText"] = n.has_rich_text;
  o["attachmentNames"] = n.attachment_names;
  return o;
}

Json to_json(const Folder& f) {
  Json o = Json::object();
  o["id"] = f.id;
  o["name"] = f.name;
  o["createdAt"] = time_json(f.created_at);
  o["updatedAt"] = time_json(f.updated_at);
  put_optional(o, "deletedAt", f.deleted_at);
  return o;
}

std::string note_file_text(const Note& note) { return pretty(to_json(note)); }

std::string folders_file_text(const std::vector<Folder>& folders) {
  Json list = Json::array();
  for (const auto& f : folders) list.push_back(to_json(f));
  return pretty(list);
}

std::expected<Note, std::string> read_note(std::string_view text) {
  auto parsed = fields::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& v = parsed->value;
  if (!v.is_object()) return std::unexpected(std::string("invalid type: expected a note"));
  // The empty path means the note object itself. A file with "title" twice fails here with
  // "duplicate field `title`", before any field is read.
  if (auto* d = fields::duplicate_at(*parsed, {}))
    return std::unexpected("duplicate field `" + d->key + "`");

  // Taken once, so a note lacking both createdAt and updatedAt gets two equal times.
  const sync_::Time read_at = now();
  fields::FieldReader r(v);
  Note n;
  n.id = r.required_text("id");
  n.title = r.text("title");
  n.body = r.text("body");
  n.color = r.text("color", default_color());
  n.is_pinned = r.boolean("isPinned", false);
  n.created_at = r.time("createdAt", read_at, Dates::Precise);
  n.updated_at = r.time("updatedAt", read_at, Dates::Precise);
  n.deleted_at = r.optional_time("deletedAt", Dates::Precise, true);
  n.revision = r.whole("revision", 1);
  n.folder_id = r.optional_text("folderID");
  n.archived_at = r.optional_time("archivedAt", Dates::Precise, true);
  n.reminder_at = r.optional_time("reminderAt", Dates::Precise, true);
  n.has_rich_text = r.boolean("hasRichText", false);
  n.attachment_names = r.texts("attachmentNames");
  // The record may be only partly filled when a field failed, so it must not be returned before
  // this check.
  if (r.error()) return std::unexpected(*r.error());
  return n;
}

// Takes an already parsed value, in which a repeated key can no longer be seen.
std::expected<Folder, std::string> read_folder(const Json& value) {
  return folder_from(value, now());
}

std::expected<std::vector<Folder>, std::string> read_folders(std::string_view text) {
  auto parsed = fields::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& v = parsed->value;
  if (!v.is_array()) return std::unexpected(std::string("invalid type: expected a list of folders"));
  const sync_::Time read_at = now();
  std::vector<Folder> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The path to an entry is its array index written as text, "0" for the first.
    if (auto* d = fields::duplicate_at(*parsed, {std::to_string(i)}))
      return std::unexpected("duplicate field `" + d->key + "`");
    auto f = folder_from(v[i], read_at);
    if (!f) return std::unexpected(f.error());
    out.push_back(std::move(*f));
  }
  return out;
}

// Three entries of which the second has no id give two folders, bad = 1 and whole_file_bad false.
// An empty array gives no folders and bad = 0, which keeps it distinct from an unreadable file.
FoldersRead parse_folders(std::string_view text) {
  FoldersRead out;
  auto parsed = fields::parse(text);
  if (!parsed || !parsed->value.is_array()) {
    out.whole_file_bad = true;
    return out;
  }
  const Json& v = parsed->value;
  const sync_::Time read_at = now();
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The error text stays empty because a failed entry is only counted.
    auto f = fields::duplicate_at(*parsed, {std::to_string(i)})
                 ? std::expected<Folder, std::string>(std::unexpected(std::string()))
                 : folder_from(v[i], read_at);
    if (f)
      out.folders.push_back(std::move(*f));
    else
      ++out.bad;
  }
  return out;
}

}  // namespace notes
