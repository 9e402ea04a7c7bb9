#pragma once
// The 3D road's checks: the card handing a question over to 3D, a reply cut short asked
// again at low effort, scene code that does not build repaired once, today's 3D ask used up
// falling back to the quick drawing, a flat diagram answering a 3D ask, the same ask again
// played from the saved answers, and a 3D answer opened again from History.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asking/explain.hpp"
#include "selftest/checks.hpp"
#include "selftest/mock_server.hpp"

namespace selftest {

inline constexpr std::string_view kHandoverQuestion =
    "[3d] Self-test: how does a DNA double helix twist?";
inline constexpr std::string_view kCutQuestion = "[cut] Self-test: a long scene";
inline constexpr std::string_view kBrokenQuestion = "[broken] Self-test: a broken scene";
inline constexpr std::string_view kLimitQuestion = "[3d-limit] Self-test: once more in 3D";
inline constexpr std::string_view kFlatQuestion = "[flat] Self-test: how does TCP connect?";

// The text after the first "kind=" of a request's path, up to the next "kind=" or the end;
// empty without one.
std::string path_kind(std::string_view path);
// The kinds of the model-proxy requests (paths holding "/v1/claude/"), in order.
std::vector<std::string> model_kinds(const std::vector<MockRequest>& requests);
// The kinds as ["a", "b"].
std::string kinds_text(const std::vector<std::string>& kinds);
// The entries of the "Ready-made models" list of a 3D system text: its "- " lines.
std::size_t ready_made_count(std::string_view system_text);
// Whether that list has an entry for the model: "- name (Label)…" or "- name: …".
bool lists_model(std::string_view system_text, std::string_view name);

// What the hand-over check saw.
struct Handover {
  std::vector<std::string> kinds;           // of the model requests since
  std::optional<nlohmann::json> hq_body;    // the first "kind=hq_3d" request's body
  bool card_never_asked = false;            // the card's generation is still 0
  int card_visible = 2;                     // 2 no window, 1 visible, 0 hidden
};
CheckResult judge_handover(const explain::Report& outcome, const Handover& seen);
// The first request of the repair ask: its effort and its number of messages.
CheckResult judge_cut(const explain::Report& outcome, const std::optional<nlohmann::json>& repair);
CheckResult judge_broken(const explain::Report& outcome,
                         const std::optional<nlohmann::json>& repair);
CheckResult judge_daily_limit(const explain::Report& outcome,
                              const std::vector<std::string>& kinds, std::string_view notice);
CheckResult judge_flat(const explain::Report& outcome);
CheckResult judge_saved_again(const explain::Report& outcome, std::size_t requests,
                              bool saved_line);
CheckResult judge_history_open(const explain::Report& outcome);
// A failure that tells an explanation ended without drawing ("ok: false" in it, or, where
// `outcome_first`, beginning with "Outcome").
bool ended_undrawn(const CheckResult& result, bool outcome_first);

// The rows above, in that order, then "History opens a 3D answer on the screen".
Flow road3d_rows(CheckContext& c);

}  // namespace selftest
