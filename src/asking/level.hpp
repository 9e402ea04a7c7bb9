#pragma once
// Explanation levels: their names, the texts added to a question at each level, the phrases
// of a redraw at another level, and the "level" message that tells the card which level it
// shows and which it already holds.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "services/settings.hpp"

namespace level {

using ExplainLevel = settings::ExplainLevel;

// Every list of levels is made in this order.
inline constexpr ExplainLevel kAll[] = {ExplainLevel::Kid, ExplainLevel::Normal,
                                        ExplainLevel::Expert};

// "kid", "normal", "expert".
std::string_view name(ExplainLevel level);
// Trimmed, ASCII letters in any case; anything else is no level.
std::optional<ExplainLevel> parse(std::string_view text);
// "level" [current's name, names of `levels` in the order kid, normal, expert, busy].
void send_level(framework::App& app, ExplainLevel current, const std::vector<ExplainLevel>& levels,
                bool busy);

}  // namespace level

namespace ask {

using ExplainLevel = settings::ExplainLevel;
using KeptLevels = std::map<ExplainLevel, std::string>;

// The level in the settings; normal when it does not parse.
ExplainLevel current_level(framework::App& app);
// The text added to the question at this level (empty at normal).
std::string_view level_text(ExplainLevel level, bool in_words);
// The phrase a redraw request names its target level with.
std::string_view redraw_phrase(ExplainLevel level, bool in_words);
// The card's waiting label while a redraw at this level runs.
std::string_view waiting_label(ExplainLevel level, bool in_words);
// The levels that hold an answer, in the order kid, normal, expert.
std::vector<ExplainLevel> kept_level_list(const KeptLevels& kept);

}  // namespace ask
