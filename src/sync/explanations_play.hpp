#pragma once
// A note's explanation and playing a saved explanation from a note's Play link, fetched from
// the account through the sync's transport when it was saved on another computer.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "library/explanations.hpp"

namespace lib {
class Commands;
}

namespace explanations {

// {"id", "picture"} of the explanation belonging to the note, or null.
framework::Json note_explanation(framework::App& app, std::string_view note_id);
// The record of the account's answer to "v1/explanations/<id>"; an error text for a status
// other than 200 or an empty answer.
std::expected<SavedExplanation, std::string> record_from_reply(std::string_view id,
                                                               std::uint16_t status,
                                                               std::string_view body,
                                                               const std::string& user_id);
// Fetches the explanation from the account and keeps it here.
std::expected<SavedExplanation, std::string> fetch_from_account(framework::App& app,
                                                                const std::string& id);
// Plays the explanation of a note link: at once when it is here, else fetched in the
// background (failures go to the log and to "notes-error").
std::expected<void, std::string> play_link(framework::App& app, const std::string& id);

// note_explanation.
void register_commands(lib::Commands& commands);

}  // namespace explanations
