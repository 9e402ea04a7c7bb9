#pragma once
// One pulled row of folders, notes, reminders or snippets: who wins, whether it removes a
// record here, whether a note's formatted text comes now or later, and how the row becomes
// a record in its store. Also the removal routines the sign-out clean-up shares.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "sync/rows.hpp"
#include "sync/state.hpp"

namespace sync_ {

// Why a row did not become a record here. Refused rows can never be stored as they are;
// the others failed on this computer (a write) and may succeed on a later pass.
struct ApplyError {
  std::string message;
  bool refused = false;
};

// The row as the record of its kind, stored; the stored record's row, or none when it was
// stored but is not found again.
std::expected<std::optional<Row>, ApplyError> apply_pulled_row(framework::App& app,
                                                                 std::string_view kind,
                                                                 std::string_view user_id,
                                                                 const Row& row,
                                                                 const std::optional<std::string>& html);

// Applied (a store changed) or not. Only a failure to fetch a note's formatted text ends the
// pass; a row the stores refuse or cannot write is skipped with a warning (see PassContext).
std::expected<bool, ServerError> pull_row(const Row& row, const std::string& kind,
                                          const LocalRows& local, State& state, PassContext& ctx);

void remove_notes_and_folders(notes::Store& store, const std::vector<std::string>& note_ids,
                              const std::optional<std::vector<std::string>>& folder_ids);
void remove_reminders_and_unlink(reminders::Store& store, const std::vector<std::string>& reminder_ids,
                                 const std::vector<std::string>& removed_note_ids);
void remove_snippets(snippets::Store& store, const std::vector<std::string>& ids);
void mark_kind_changed(PassContext& ctx, std::string_view kind);
void note_text_progress(framework::App& app);

// Forgets the rows refused so far in this process (tests start clean with it).
void forget_refused_rows();

}  // namespace sync_
