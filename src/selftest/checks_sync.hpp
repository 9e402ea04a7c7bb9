#pragma once
// The sync rows: the library goes up to the mock's sync store on the first pass, changes
// planted there as another computer would make them come down, edits and deletions made here
// go up, and signing out and in again takes the library off this computer and brings it
// back. Every pass is driven from the run thread while the sync loop is held, so that no
// pass of the loop's own lands between a row's steps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "selftest/checks.hpp"
#include "selftest/mock_store.hpp"
#include "selftest/report.hpp"

namespace framework {
class App;
}

namespace selftest {

// What this computer holds: every note, reminders not deleted, snippets that are not blank,
// saved explanations.
struct LocalCounts {
  std::uint64_t notes = 0, reminders = 0, snippets = 0, explanations = 0;
  bool operator==(const LocalCounts&) const = default;
};
LocalCounts local_counts(framework::App& app);
// "(3, 1, 2, 0)".
std::string counts_text(const LocalCounts& counts);
// The four live counts of the mock: notes, reminders, snippets, explanations.
LocalCounts server_counts(const MockStore& store);

// The key of the file that holds a note row's formatted text: "notes/" and the last
// "/"-separated part of its "content_r2_key"; none when that is no text or ends in "/".
std::optional<std::string> note_file_key(const nlohmann::json& row);
// 2 for none, 1 for an object whose "is_pinned" is true, else 0.
int pinned_state(const std::optional<nlohmann::json>& row);
// The number of files whose key begins with "answers/".
std::size_t count_answer_files(const MockStore& store);
std::string compact_json(const std::optional<nlohmann::json>& value);

// The verdict of the first sync row once the counts agree and the note was found.
struct FirstSyncFacts {
  LocalCounts here, there;
  std::size_t live_folders = 0;
  std::optional<nlohmann::json> row;   // the server row of "Weekend plan"
  std::optional<std::string> html;     // its formatted text here
  std::optional<nlohmann::json> file;  // the file its row names
  std::size_t answer_files = 0;
};
CheckResult judge_first_sync(const FirstSyncFacts& facts);
// The row of a note deleted here for good must be an empty, deleted one.
CheckResult judge_deleted_row(const std::optional<nlohmann::json>& row);
// The other computer's formatted note must still say so on the server.
CheckResult judge_mac_note_row(const std::optional<nlohmann::json>& row);
// What the status showed while the first pass after signing in again ran.
struct FirstPassSeen {
  bool seen_first = false;    // running and first together at some reading
  bool still_first = false;   // first, read after the pass
  std::uint32_t most_notes = 0;
  bool all_in = false;        // notesDone reached a non-zero notesTotal
};
std::optional<std::string> judge_first_pass_seen(const FirstPassSeen& seen);

void run_sync_checks(framework::App& app, SelftestReport& report, const MockHandle& mock);
Flow sync_rows(CheckContext& c);  // "Sync: the first sync sends everything" and the six after

}  // namespace selftest
