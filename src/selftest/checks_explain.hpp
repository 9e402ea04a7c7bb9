#pragma once
// The overlay and panel checks: the overlay page loads, a fixed flat scene played through
// the explain views is drawn on the overlay with its steps in the panel, pictures of both
// windows, and the panel's "next" moving the drawing on.
#include <string>
#include <string_view>

#include "asking/explain.hpp"
#include "selftest/checks.hpp"

namespace framework {
class App;
}

namespace selftest {

inline constexpr std::string_view kOverlayQuestion = "Self-test: how does TCP connect?";

// The debug text of an explanation's report: "Outcome { mode: \"play\", ok: true, … }".
std::string outcome_text(const explain::Report& report);
void clear_explain_outcome(framework::App& app);
// Plays a fixed answer through the explain views, with no request to the server.
void play_scene(framework::App& app, std::string_view question, std::string_view answer, bool is_3d);
// The report of the explanation, once there is one; "no outcome in {} s; panel: {}" else.
std::expected<explain::Report, std::string> wait_explain_outcome(framework::App& app, int seconds);
// The verdict on a flat drawing: the report, and the panel's step count and title.
CheckResult judge_quick_drawing(const explain::Report& report, std::size_t panel_steps,
                                std::string_view panel_title);

// "Overlay page loads" to "Panel: next step".
Flow overlay_panel_rows(CheckContext& c);

}  // namespace selftest
