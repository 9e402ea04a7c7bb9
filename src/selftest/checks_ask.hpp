#pragma once
// The checks that follow the first answered marking: the red pointer, the fading mark, the
// follow-up, and the three failing asks (busy server, expired sign-in, signed out). The
// verdicts are split from the steps that gather their inputs so that they can be tried on
// made-up readings.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "asking/ask.hpp"
#include "framework/geometry.hpp"
#include "marking/pointer.hpp"
#include "selftest/checks.hpp"
#include "selftest/report.hpp"

namespace selftest {

// Steps of the main run, each recording its rows.
Flow pointer_rows(CheckContext& c);       // "Red pointer goes to the spot …", its picture, "… goes away …"
Flow mark_fades_row(CheckContext& c);     // "Mark fades after asking"
Flow follow_up_row(CheckContext& c);      // "Follow-up question"
Flow busy_server_row(CheckContext& c);    // "Busy server (529): tried again"
Flow failed_follow_up_rows(CheckContext& c);  // "A failed follow-up leaves the answer on the card" and its picture
Flow expired_sign_in_rows(CheckContext& c);  // "Expired sign-in is told on the card" and its picture
Flow signed_out_row(CheckContext& c);     // "Signed out: asks to sign in, sends nothing"

// The card's point event for a spot of the marked picture, or for no spot.
nlohmann::json point_event(int index, std::optional<std::pair<double, double>> spot,
                           std::string_view label);
// Where the pointer should be for the spot a quarter across and half down the picture, and
// whether `target` is there (within 1.5 points, label "lift fan").
CheckResult judge_pointer(const framework::Rect& frame, std::uint32_t width, std::uint32_t height,
                          const std::optional<pointer::Target>& target);
// The follow-up request: three messages user, assistant, user; the first answer sent back.
// `drawn` is the card's success text.
CheckResult judge_follow_up(const nlohmann::json& body, std::string_view drawn);
CheckResult judge_busy(const ask::AskOutcome& outcome, std::string_view drawn);
CheckResult judge_expired(const ask::AskOutcome& outcome);
CheckResult judge_signed_out(const ask::AskOutcome& outcome, std::size_t requests_before,
                             std::size_t requests_after);
// "Outcome { question: …, … }".
std::string outcome_text(const ask::AskOutcome& outcome);

}  // namespace selftest
