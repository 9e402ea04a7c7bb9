#pragma once
// The reminders store: every reminder in memory, loaded once at start and written through
// to one JSON file per reminder in "<notes root>/reminders". A deleted reminder stays as a
// tombstone (deletedAt set) until the first start more than 30 days later, so that sync can
// send the deletion.
//
// The operations taking a Store expect the caller to hold the state's mutex and announce
// nothing; add_reminder, complete_reminder and delete_reminder lock it themselves and, once
// it is released, ask for a sync pass and announce the change ("reminders-changed", which
// also wakes the notifier).
#include "notes/locked_state.hpp"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "notes/reminders.hpp"

namespace date {
class time_zone;
}

namespace lib {
class Commands;
}

namespace reminders {

inline constexpr std::size_t kMaxTitleChars = 500;
inline constexpr std::size_t kMaxNotesChars = 20'000;
inline constexpr std::size_t kMaxListChars = 60;
inline constexpr std::chrono::seconds kTombstoneAge{2'592'000};

// A change asked for by a page, the task agent or sync. Outer none: keep the value; for the
// fields that can be cleared, an inner none (a JSON null) clears it.
struct Edit {
  std::optional<std::string> title;  // null keeps
  std::optional<std::string> notes;  // null keeps
  std::optional<std::optional<std::string>> note_id;
  std::optional<std::optional<sync_::Time>> due_at;
  std::optional<std::optional<RepeatRule>> repeat_rule;
  std::optional<std::int64_t> priority;  // null keeps
  std::optional<std::optional<std::string>> list;
  bool operator==(const Edit&) const = default;
};

// An object with the Reminder's keys (unknown ones ignored) or an array of the seven values
// in the order above. The error is the reader's message ("not a date" for a dueAt text that
// does not parse).
std::expected<Edit, std::string> read_edit(const framework::Json& value);

struct Store {
  std::filesystem::path folder;  // "<notes root>/reminders"
  std::vector<Reminder> list;    // listing order at start, new ones appended; never sorted
};

class RemindersState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;
};

RemindersState& get_state(framework::App& app);
RemindersState* try_get_state(framework::App& app);

std::filesystem::path reminders_folder(const std::filesystem::path& notes_root);
std::filesystem::path reminder_file_path(const std::filesystem::path& folder, std::string_view id);

// Reads every "*.json" of the folder whose record has a UUID id equal (letter case aside) to
// its file's name; others are skipped with "reminders: skipping unreadable {}". Then drops
// tombstones older than 30 days (their files too) and logs "reminders: {} ({} open)".
std::vector<Reminder> load_list(const std::filesystem::path& folder);
// Start-up: loads "<notes root>/reminders" and manages the RemindersState.
RemindersState& load(framework::App& app, const std::filesystem::path& notes_root);

// Makes the folder and replaces the file through a temporary file; any failure gives
// "The reminder could not be saved ({})." A record whose id is not a UUID is refused.
std::expected<void, std::string> write_reminder_file(const std::filesystem::path& folder,
                                                     const Reminder& reminder);

// A UUID in hyphenated form, else "That is not a reminder."
std::expected<void, std::string> validate_reminder_id(std::string_view id);
// The edit's rules on `reminder`, in the order title, notes, noteID, dueAt, repeatRule,
// priority, list; stops at the first error (apply to a copy).
std::expected<void, std::string> apply_edit(Reminder& reminder, const Edit& edit);

// The next occurrence after `due` on the local wall-clock time of `zone` (the system's
// zone when none): the same time of day on the rule's next day; a month end that the
// target month lacks becomes its last day; an ambiguous local time takes the earlier
// instant; a time in a daylight-saving gap moves on by one hour. Never earlier than
// due + 1 s: without a usable candidate, due + 24 h.
sync_::Time next_due(const RepeatRule& rule, sync_::Time due);
sync_::Time next_due(const RepeatRule& rule, sync_::Time due, const date::time_zone& zone);
// The program's local zone (platform::local_zone): $TZ when it names a zone of the
// system's database, else the system's zone, else UTC.
const date::time_zone& local_zone();

// On a locked store.
std::expected<Reminder, std::string> edit_reminder(Store& store, std::string_view id, const Edit& edit);
std::expected<Reminder, std::string> complete_in_store(Store& store, std::string_view id, sync_::Time now);
std::expected<Reminder, std::string> reopen_in_store(Store& store, std::string_view id);
std::expected<Reminder, std::string> snooze_in_store(Store& store, std::string_view id, sync_::Time until);
std::expected<Reminder, std::string> mark_deleted(Store& store, std::string_view id);
// Drops (false) a reminder whose id is listed, removing its file; keeps (true) the others.
bool retain_unless_id_listed(const std::vector<std::string>& ids, const std::filesystem::path& folder,
                             const Reminder& reminder);
bool note_id_matches_any(const std::vector<std::string>& note_ids, const Reminder& reminder);
std::vector<Reminder> clone_live_reminders(const std::vector<Reminder>& list);
// The first reminder whose id is exactly `id` (letter case included).
std::optional<Reminder> take_reminder_by_id(std::vector<Reminder> list, std::string_view id);
// "%-d %b %H:%M" in the local zone.
std::string format_short_date(sync_::Time time);

// Lock the store themselves; on success they ask for a sync pass and announce the change.
std::expected<Reminder, std::string> add_reminder(framework::App& app, const Edit& edit);
std::expected<Reminder, std::string> complete_reminder(framework::App& app, std::string_view id, bool done);
std::expected<Reminder, std::string> delete_reminder(framework::App& app, std::string_view id);
std::vector<Reminder> list_reminders(framework::App& app);
// The command forms of edit and snooze, and the clean-up of completed ones (the count).
std::expected<Reminder, std::string> update_reminder(framework::App& app, std::string_view id, const Edit& edit);
std::expected<Reminder, std::string> snooze_reminder(framework::App& app, std::string_view id,
                                                     std::string_view until);
std::uint64_t clear_completed(framework::App& app);

// reminders_all, reminder_add, reminder_edit, reminder_complete, reminder_snooze,
// reminder_delete, reminders_clear_completed and reminder_prefs (the settings module
// answers set_reminder_prefs).
void register_commands(lib::Commands& commands);

}  // namespace reminders
