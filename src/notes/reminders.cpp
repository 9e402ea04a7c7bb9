/*
 * Converts reminders to JSON file text and back. Writing leaves out optional fields that are
 * empty, and reading takes a missing key as none, so the two sides agree. read_reminder parses the
 * text, refuses repeated top-level keys, brings the record to an object and reads its fields
 * through one FieldReader, whose error is checked at the end. The repeat rule takes its own path,
 * so that a bad rule costs only the rule and not the reminder.
 */
#include "notes/reminders.hpp"

#include <limits>

#include "notes/record_fields.hpp"
#include "platform/clock.hpp"

namespace reminders {
namespace {

using framework::Json;
using notes::fields::Dates;

void put_time(Json& out, const char* key, const std::optional<sync_::Time>& t) {
  if (t) out[key] = sync_::to_rfc3339(*t);
}

void put_text(Json& out, const char* key, const std::optional<std::string>& s) {
  if (s) out[key] = *s;
}

// Accepts exactly the whole numbers that fit a signed 64-bit value. A float such as 2.0 gives
// none, and so does an unsigned value above the signed maximum.
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return std::nullopt;
}

// A missing kind leaves the one a new RepeatRule starts with, while a null kind is an error. A
// missing or null interval means none. Zero and negative intervals pass through unchanged.
std::expected<RepeatRule, std::string> rule_from(const Json* kind, const Json* interval) {
  RepeatRule rule;
  if (kind) {
    if (!kind->is_string()) return std::unexpected(std::string("repeat kind is not a text"));
    rule.kind = kind->get<std::string>();
  }
  if (interval && !interval->is_null()) {
    rule.interval = as_i64(*interval);
    if (!rule.interval)
      return std::unexpected(std::string("repeat interval is not a whole number"));
  }
  return rule;
}

}  // namespace

std::string default_repeat_kind() { return "daily"; }

Json to_json(const RepeatRule& rule) {
  Json o = Json::object();
  o["kind"] = rule.kind;
  if (rule.interval) o["interval"] = *rule.interval;
  return o;
}

Json to_json(const Reminder& r) {
  Json o = Json::object();
  o["id"] = r.id;
  o["title"] = r.title;
  o["notes"] = r.notes;
  put_text(o, "noteID", r.note_id);
  put_time(o, "dueAt", r.due_at);
  if (r.repeat_rule) o["repeatRule"] = to_json(*r.repeat_rule);
  o["priority"] = r.priority;
  put_text(o, "color", r.color);
  put_text(o, "list", r.list);
  put_time(o, "snoozedUntil", r.snoozed_until);
  put_time(o, "completedAt", r.completed_at);
  put_time(o, "lastCompletedAt", r.last_completed_at);
  o["createdAt"] = sync_::to_rfc3339(r.created_at);
  o["updatedAt"] = sync_::to_rfc3339(r.updated_at);
  put_time(o, "deletedAt", r.deleted_at);
  o["revision"] = r.revision;
  return o;
}

// Bytes that are not valid UTF-8 are written as the replacement character; with the default
// handler dump would throw on them. Other non-ASCII text is written as it is, not escaped.
std::string reminder_file_text(const Reminder& reminder) {
  return to_json(reminder).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<RepeatRule, std::string> read_repeat_rule(const Json& value) {
  if (value.is_object()) {
    auto kind = value.find("kind");
    auto interval = value.find("interval");
    return rule_from(kind == value.end() ? nullptr : &*kind,
                     interval == value.end() ? nullptr : &*interval);
  }
  // The list form is kind, then interval: ["weekly", 2] repeats weekly with interval 2, and an
  // empty list gives the default rule.
  if (value.is_array()) {
    if (value.size() > 2)
      return std::unexpected(std::string("a repeat rule has at most two values"));
    return rule_from(value.size() > 0 ? &value[0] : nullptr, value.size() > 1 ? &value[1] : nullptr);
  }
  return std::unexpected(std::string("not a repeat rule"));
}

std::expected<Reminder, std::string> read_reminder(std::string_view bytes) {
  namespace f = notes::fields;
  auto parsed = f::parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  // An empty path matches only keys of the top object. Repeats inside the repeat rule are dealt
  // with further down.
  if (auto* d = f::duplicate_at(*parsed, {}))
    return std::unexpected("duplicate field `" + d->key + "`");
  // Must come from the parsed value, because record_object returns an object for both shapes.
  const bool is_list = parsed->value.is_array();
  // The order of these names is the meaning of a record written as a list. A name inserted in the
  // middle would shift every later value, and the position of repeatRule used below.
  auto object = f::record_object(
      parsed->value, {"id", "title", "notes", "noteID", "dueAt", "repeatRule", "priority", "color",
                      "list", "snoozedUntil", "completedAt", "lastCompletedAt", "createdAt",
                      "updatedAt", "deletedAt", "revision"});
  if (!object) return std::unexpected(object.error());

  // Read once, so a reminder lacking both createdAt and updatedAt gets the same time for each.
  const auto read_at =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall());
  f::FieldReader r(*object);
  Reminder m;
  // The only field a reminder must have; the others fall back when missing.
  m.id = r.required_text("id");
  m.title = r.text("title");
  m.notes = r.text("notes");
  m.note_id = r.optional_text("noteID");
  m.due_at = r.optional_time("dueAt", Dates::Whole, true);
  // Lenient: a rule that cannot be read, a key repeated inside it included, means the
  // reminder does not repeat.
  if (const Json* rule = r.raw("repeatRule")) {
    // In a list record the rule is the sixth value, so its duplicates lie under position "5",
    // counting from zero.
    const bool repeated_key = f::duplicate_at(*parsed, {is_list ? "5" : "repeatRule"}) != nullptr;
    // The rule's error is dropped here and never reaches the FieldReader. A null rule also ends up
    // as no rule.
    if (auto read = read_repeat_rule(*rule); read && !repeated_key) m.repeat_rule = *read;
  }
  m.priority = r.whole("priority", 0);
  m.color = r.optional_text("color");
  m.list = r.optional_text("list");
  m.snoozed_until = r.optional_time("snoozedUntil", Dates::Whole, true);
  m.completed_at = r.optional_time("completedAt", Dates::Whole, true);
  m.last_completed_at = r.optional_time("lastCompletedAt", Dates::Whole, true);
  m.created_at = r.time("createdAt", read_at, Dates::Whole);
  m.updated_at = r.time("updatedAt", read_at, Dates::Whole);
  m.deleted_at = r.optional_time("deletedAt", Dates::Whole, true);
  m.revision = r.whole("revision", 1);
  // One wrongly typed field, such as a text for priority, refuses the whole reminder; date texts
  // that do not parse do so only for createdAt and updatedAt.
  if (r.error()) return std::unexpected(*r.error());
  return m;
}

}  // namespace reminders
