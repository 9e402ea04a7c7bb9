#pragma once
// Notes, snippets and reminders made through the stores' own operations and read back from
// disk, to see that they are kept in the Classic app's layout and keys; each ends, when it
// passes, with a picture of its page in the main window.
#include <optional>
#include <string>
#include <string_view>

#include "selftest/checks.hpp"
#include "selftest/report.hpp"
#include "store/files.hpp"

namespace selftest {

// A local time `days` from today at hour:minute, in the program's local zone.
sync_::Time local_time(int days, int hour, int minute);
// The local month (1–12) and hour of a time.
unsigned month_of(sync_::Time time);
int local_hour(sync_::Time time);
// The first 8 bytes of an id.
std::string id_prefix(std::string_view id);
// The keys of `keys` that the object lacks, joined by ", "; empty when none is missing.
std::string missing_keys(const nlohmann::json& object, const std::vector<std::string>& keys);

// The verdicts on what was read back. Success: the part of the detail they stand for.
// note.json of a pinned note in a folder: its "updatedAt".
CheckResult judge_note_json(std::string_view text, std::string_view folder_id);
// A snippet file of a snippet pinned and copied once, language "classic".
CheckResult judge_snippet_file(std::string_view text, std::string_view id);
// A monthly reminder first due at `first_due` and completed once: its next due time must
// be 10:00 to 10:59 local, in another month.
CheckResult judge_monthly_move(const std::optional<sync_::Time>& next_due, sync_::Time first_due,
                               std::string_view debug_text);
// The reminder file of that reminder: its "dueAt".
CheckResult judge_reminder_file(std::string_view text, std::string_view id);

Flow notes_layout_rows(CheckContext& c);      // "Notes are kept in the Classic app's layout"
Flow snippets_layout_rows(CheckContext& c);   // "Snippets are kept in … and Copy works"
Flow reminders_layout_row(CheckContext& c);   // "Reminders are kept in the Classic app's layout"

}  // namespace selftest
