#pragma once
// Before sign-out: one last pass within a time limit, then what is still only here. After
// sign-out: the loaded state dropped and, with wipe, the library removed. When the account
// changes: the previous account's synced items removed, its unsent ones kept aside until
// the user says whether they go to the new account.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "framework/app.hpp"
#include "sync/rows.hpp"

namespace sync_ {

inline constexpr std::chrono::seconds kSignOutCheckLimit{25};

// {"synced","unsent","what","error"}.
framework::Json sign_out_check(framework::App& app,
                               std::chrono::milliseconds limit = kSignOutCheckLimit);
std::pair<std::uint64_t, std::string> describe_unsent(framework::App& app);
void clear_synced_on_sign_out(framework::App& app, bool wipe);
void on_account_changed(framework::App& app, const std::optional<std::string>& person);
void drop_previous_account_items(framework::App& app, const std::string& person);

// "2 notes, 1 folder and 3 snippets".
std::string what_text(const std::vector<std::pair<std::uint64_t, std::string>>& entries);

// A note that holds attached files: those live only on this computer (sync carries no
// attachments), so such a note is never "safe on the server".
bool has_attachment_files(const std::filesystem::path& notes_root, const notes::Note& note);

// The previous account's unsent records, kept out of the pushes of the account that signed
// in after it until the user answers. "held-aside.json" in the sync folder.
IdSet held_aside_ids(std::string_view kind);
// The user's answer: true sends them with the next pass (asked for at once), false keeps
// them on this computer and out of this account.
void answer_previous_unsent(framework::App& app, bool send);
// The question about them while it still waits for the user's answer and the account that
// took them over is the one signed in: {"unsent","what"} as "sync-previous-unsent" carries
// it, or null. The main window reads it when it loads, since that event may have gone out
// before any page listened.
framework::Json previous_unsent_question(framework::App& app);

}  // namespace sync_
