#pragma once
// The first groups of the feature checks, on the sample answer the main run left on the
// card: asked again it comes from History for free, Try again asks afresh and replaces it in
// place; then the card's level slider: a kid redraw with one request, back to Normal and
// kid again from what was kept, and the next question asked at the level picked last.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "selftest/checks.hpp"
#include "services/settings.hpp"

namespace framework {
class App;
}

namespace selftest {

inline constexpr std::string_view kSecondQuestion = "Self-test: why is the sky blue?";

// Sends the card event {"type":"level","level":"normal"} (normal set) or "kid", as the
// card page does when its slider moves.
void move_level_slider(framework::App& app, bool normal);
// Polls the card every 100 ms until it reports a drawn card; one last poll at the limit.
bool drawn_within(framework::App& app, int seconds);
// The entry's kept levels under the History lock; empty when the entry is unknown.
std::vector<settings::ExplainLevel> kept_levels(framework::App& app, std::string_view id);
// True as soon as the entry's kept levels hold Kid; false after 5 s.
bool wait_kid_kept(framework::App& app, std::string_view id);

// "[Normal, Kid]".
std::string debug_levels(const std::vector<settings::ExplainLevel>& levels);
// "[\"user\", \"assistant\"]".
std::string debug_roles(const std::vector<std::string>& roles);

// The redraw request of the kid slider move, tested in a fixed order; the first finding is
// the failure. `answer` is the saved answer text, `instruction` the level's redraw message.
std::expected<void, std::string> judge_redraw_request(const MockRequest& request,
                                                      std::string_view answer,
                                                      std::string_view instruction);
// The next fresh question's request: sent to the notebook road with the kid level's line in
// its first text; `drawn` is the success text of the wait for its card.
CheckResult judge_next_question(const MockRequest& request, std::string_view level_line,
                                std::string_view drawn);

// "Same mark and question again: the saved answer, free", "Try again asks afresh", then
// the level slider rows, and the settings and History put back for the later checks.
Flow feature_level_rows(CheckContext& c);

}  // namespace selftest
