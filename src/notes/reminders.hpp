#pragma once
// The reminders module: reminders with optional due times and repeat rules. This header
// holds the records and their JSON forms (the reminder file and the same object in command
// replies).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "store/files.hpp"

namespace reminders {

struct RepeatRule {
  std::string kind = "daily";           // "daily", "weekdays", "weekly", "monthly", "yearly", "everyNDays"
  std::optional<std::int64_t> interval;  // days, for "everyNDays"

  bool operator==(const RepeatRule&) const = default;
};

struct Reminder {
  std::string id;  // a UUID as text, kept as read
  std::string title;
  std::string notes;
  std::optional<std::string> note_id;
  std::optional<sync_::Time> due_at;
  std::optional<RepeatRule> repeat_rule;  // none: does not repeat
  std::int64_t priority = 0;
  std::optional<std::string> color;
  std::optional<std::string> list;
  std::optional<sync_::Time> snoozed_until;  // while set, stands in for dueAt
  std::optional<sync_::Time> completed_at;
  std::optional<sync_::Time> last_completed_at;
  sync_::Time created_at{};
  sync_::Time updated_at{};
  std::optional<sync_::Time> deleted_at;  // set: a tombstone kept for sync
  std::int64_t revision = 1;

  bool operator==(const Reminder&) const = default;
};

std::string default_repeat_kind();  // "daily"

// The record as a JSON object: keys in record order, absent optionals left out (interval
// too, inside repeatRule), times as RFC 3339 UTC text with whole seconds.
framework::Json to_json(const RepeatRule& rule);
framework::Json to_json(const Reminder& reminder);

// The bytes of a reminder file: two-space indentation, no final line break.
std::string reminder_file_text(const Reminder& reminder);

// Reads one repeat rule: an object {"kind", "interval"} (kind "daily" when missing, other
// keys ignored) or an array [kind, interval] with both optional from the end.
std::expected<RepeatRule, std::string> read_repeat_rule(const framework::Json& value);

// Reads the bytes of one reminder file: an object with keys in any order (unknown ones
// ignored, a key given twice fails), or an array of the sixteen values in record order.
// Only id is required; a missing createdAt or updatedAt is the time of reading, one that is
// not a date fails with "not a date: {}". A null or unreadable optional date-time is
// absent; a repeatRule that is not a valid rule is absent. Times are read to whole seconds.
std::expected<Reminder, std::string> read_reminder(std::string_view bytes);

}  // namespace reminders
