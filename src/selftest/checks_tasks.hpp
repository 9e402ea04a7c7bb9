#pragma once
// The task agent checks: five typed requests planned by the mock planner with the task card
// in test mode (every plan is asked of the mock, no step is carried out): a plan that waits
// for "Yes, do it", confirming it, a made-up address left out of a Gmail step, a payment
// refused, and a question handed to the ask.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/taskcard.hpp"
#include "selftest/checks.hpp"

namespace selftest {

inline constexpr std::string_view kPlannedRow = "Agent task: planned and waiting for \"Yes, do it\"";
inline constexpr std::string_view kTaskPictureRow = "Task card picture";
inline constexpr std::string_view kConfirmedRow = "Agent task: \"Yes, do it\" runs the steps";
inline constexpr std::string_view kLeftOutRow = "Agent task: a made-up email address is left out";
inline constexpr std::string_view kRefusedRow = "Agent task: what brisklet never does is refused";
inline constexpr std::string_view kQuestionRow = "Agent task: a question after all is explained";

inline constexpr std::string_view kNotionRequest = "is page ka summary notion me daal do";
inline constexpr std::string_view kNotATask = "yeh kya hai";
inline constexpr std::string_view kMailRequest = "[mail] dorvak ko email likho ki kal meeting hai";
inline constexpr std::string_view kPayRequest = "[pay] bijli ka bill pay kar do";
inline constexpr std::string_view kQuestionRequest =
    "[question] summary bana do is code ka kaise chalta hai";

// "[\"a\", \"b\"]".
std::string debug_texts(const std::vector<std::string>& texts);
// "[StepOutcome { message: \"…\", link: None, ok: true }]".
std::string debug_outcomes(const std::vector<taskcard::StepOutcome>& outcomes);

// What the first check found, judged in its fixed order.
struct PlannedFindings {
  bool classified = false;           // the request is a task and the non-task words are not
  bool reached_ready = false;
  std::string phase;                 // the phase at the end of the wait
  const MockRequest* plan_request = nullptr;  // the first new planner request
  std::string prompt;                // the planner prompt built from the kept input
  taskcard::TaskView view;
};
CheckResult judge_planned(const PlannedFindings& f, std::string_view typed);
CheckResult judge_confirmed(bool reached_done, std::string_view phase,
                            const std::vector<taskcard::StepOutcome>& outcomes);
// `address` is the made-up recipient of the mock planner's Gmail step.
CheckResult judge_left_out(const taskcard::TaskView& view, std::string_view address);
CheckResult judge_refused(const taskcard::TaskView& view);

// The five agent rows and the task card picture; test mode is off again afterwards.
Flow agent_task_rows(CheckContext& c);

}  // namespace selftest
