/*
 * Converts a snippet between its in-memory record and JSON. Writing goes through to_json for both
 * files and command replies, so a new field added there shows up in both. Reading parses the
 * bytes, refuses repeated keys, brings the object or array form to one object and then takes the
 * fields from it one by one.
 */
#include "notes/snippets.hpp"

#include "notes/record_fields.hpp"
#include "platform/clock.hpp"

namespace snippets {
namespace {

using framework::Json;
using notes::fields::Dates;

}  // namespace

std::string default_language() { return "plain"; }

Json to_json(const Snippet& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["title"] = s.title;
  o["language"] = s.language;
  o["languageIsManual"] = s.language_is_manual;
  o["code"] = s.code;
  o["source"] = s.source;
  o["isPinned"] = s.is_pinned;
  o["createdAt"] = sync_::to_rfc3339(s.created_at);
  o["updatedAt"] = sync_::to_rfc3339(s.updated_at);
  if (s.last_copied_at) o["lastCopiedAt"] = sync_::to_rfc3339(*s.last_copied_at);
  o["copyCount"] = s.copy_count;
  return o;
}

std::string snippet_file_text(const Snippet& snippet) {
  // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
  // handler would throw on them.
  return to_json(snippet).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<Snippet, std::string> read_snippet(std::string_view bytes) {
  namespace f = notes::fields;
  auto parsed = f::parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto* d = f::duplicate_at(*parsed, {}))
    return std::unexpected("duplicate field `" + d->key + "`");
  // The order of these names matters for the array form: index 1 is the title, index 3
  // languageIsManual.
  auto object = f::record_object(
      parsed->value, {"id", "title", "language", "languageIsManual", "code", "source", "isPinned",
                      "createdAt", "updatedAt", "lastCopiedAt", "copyCount"});
  if (!object) return std::unexpected(object.error());

  // Read once, so a record lacking both dates gets the same instant for createdAt and updatedAt.
  const auto read_at =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall());
  f::FieldReader r(*object);
  Snippet s;
  s.id = r.required_text("id");
  s.title = r.text("title");
  s.language = r.text("language", default_language());
  s.language_is_manual = r.boolean("languageIsManual", false);
  s.code = r.text("code");
  s.source = r.text("source");
  s.is_pinned = r.boolean("isPinned", false);
  s.created_at = r.time("createdAt", read_at, Dates::Precise);
  s.updated_at = r.time("updatedAt", read_at, Dates::Precise);
  s.last_copied_at = r.optional_time("lastCopiedAt", Dates::Precise);
  s.copy_count = r.whole("copyCount", 0);
  // The reader is asked for an error only after the last field, so a record with a bad field is
  // dropped whole, never returned half filled.
  if (r.error()) return std::unexpected(*r.error());
  return s;
}

}  // namespace snippets
