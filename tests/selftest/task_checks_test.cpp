// The task agent checks' verdicts, in the order each check looks, and the mock planner's
// plans run through the card's own clean-up so that the checks' expectations meet what the
// card really shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/agent.hpp"
#include "agent/taskcard.hpp"
#include "selftest/checks_tasks.hpp"
#include "selftest/mock_replies.hpp"

namespace {

using namespace selftest;
using taskcard::StepOutcome;
using taskcard::TaskView;

// The defaults are the model and format that judge_planned accepts. Overriding both gives the
// verdict "model claude-sonnet, format text" further down.
MockRequest planner_request(std::string model = "claude-haiku-5-5", std::string format = "json_schema") {
  MockRequest r;
  r.path = "/v1/claude/messages?kind=task_plan";
  r.body = {{"model", model}, {"output_config", {{"format", {{"type", format}}}}}};
  return r;
}

// A run that passes judge_planned as it stands; each case below builds a new one and spoils part
// of it. The struct is not meant to be copied: a copy's f.plan_request would still point at the
// request inside the object it was copied from.
struct Planned {
  MockRequest request = planner_request();
  PlannedFindings f;
  Planned() {
    f.classified = true;
    f.reached_ready = true;
    f.phase = "ready";
    // Points at the member beside it, so a later change to request is seen by the check without
    // setting the pointer again.
    f.plan_request = &request;
    f.prompt = "<task>" + std::string(kNotionRequest) + "</task>\n<today>x</today>\n<screen>\n</screen>";
    f.view.phase = "ready";
    f.view.title = "Summary to Notion";
    // Ten characters but twelve bytes in UTF-8, since each é takes two. The "draft 10 chars" in
    // the passing verdict therefore shows that characters are counted.
    f.view.draft = "- één punt";
    f.view.lines = {"A line"};
  }
};

// A pass comes back marked "passed: " instead of reading error() from a result that holds a value.
// A case that wrongly passes then fails its comparison with readable text.
std::string failure(const CheckResult& r) { return r ? "passed: " + *r : r.error(); }

TEST(TaskChecks, PlannedVerdicts) {
  Planned ok;
  EXPECT_EQ(judge_planned(ok.f, kNotionRequest),
            CheckResult("claude-haiku-5-5, \"Summary to Notion\", 1 line(s), draft 10 chars"));

  Planned misread;  // a classifier that takes the non-task words for a task, planning fine
  misread.f.classified = false;
  EXPECT_EQ(failure(judge_planned(misread.f, kNotionRequest)), "the words were not seen as a task");
  // With the request gone as well, the classifier's message still wins, so that question is
  // settled before the missing request is.
  misread.f.plan_request = nullptr;
  EXPECT_EQ(failure(judge_planned(misread.f, kNotionRequest)), "the words were not seen as a task");

  Planned unasked;
  // Only f.phase is changed and f.view.phase stays "ready", so the "failed" in the message comes
  // from the findings, not from the view.
  unasked.f.plan_request = nullptr;
  unasked.f.phase = "failed";
  EXPECT_EQ(failure(judge_planned(unasked.f, kNotionRequest)), "no task_plan request; card failed");

  Planned late;
  late.f.reached_ready = false;
  late.f.phase = "thinking";
  late.f.view.result = "";
  EXPECT_EQ(failure(judge_planned(late.f, kNotionRequest)), "the card is thinking: ");

  Planned other_model;
  // Assigned in place, so f.plan_request now leads to the new model and format.
  other_model.request = planner_request("claude-sonnet", "text");
  EXPECT_EQ(failure(judge_planned(other_model.f, kNotionRequest)), "model claude-sonnet, format text");
  Planned no_format;
  // A body without output_config must not break the check: the format is reported as empty text
  // after "format ".
  no_format.request.body.erase("output_config");
  EXPECT_EQ(failure(judge_planned(no_format.f, kNotionRequest)), "model claude-haiku-5-5, format ");

  Planned no_today;
  // Only the <today> part is missing. The 300 trailing letters make the prompt longer than 200
  // characters, so the size comparison below proves that the message quotes just the first 200.
  no_today.f.prompt = "<task>" + std::string(kNotionRequest) + "</task>\n<screen>\n" + std::string(300, 'x');
  const auto no_today_text = failure(judge_planned(no_today.f, kNotionRequest));
  EXPECT_TRUE(no_today_text.starts_with("the planner's prompt: <task>is page")) << no_today_text;
  EXPECT_EQ(no_today_text.size(), std::string("the planner's prompt: ").size() + 200);

  Planned no_draft;
  no_draft.f.view.draft.clear();
  // One line is present, so the empty draft is enough to fail. The quotes inside the line also
  // show that the list is printed with escapes.
  no_draft.f.view.lines = {"a \"b\""};
  EXPECT_EQ(failure(judge_planned(no_draft.f, kNotionRequest)), "no draft or no lines: [\"a \\\"b\\\"\"]");
}

TEST(TaskChecks, ConfirmedVerdicts) {
  const std::vector<StepOutcome> two{{"(test) note not run", std::nullopt, true},
                                     {"(test) open_app not run", std::nullopt, true}};
  EXPECT_EQ(judge_confirmed(true, "done", two), CheckResult("(test) note not run; (test) open_app not run"));
  // Reaching "done" is not enough: one outcome with ok false fails the check, and so does an empty
  // list, where nothing failed but nothing ran either.
  EXPECT_EQ(failure(judge_confirmed(true, "done", {{"Notion did not open", std::nullopt, false}})),
            "card done, outcomes [StepOutcome { message: \"Notion did not open\", link: None, ok: false }]");
  EXPECT_EQ(failure(judge_confirmed(true, "done", {})), "card done, outcomes []");
  // Both outcomes are fine here, so the unfinished card causes the failure. The 25 characters
  // compared end just after the opening bracket and the S of StepOutcome.
  EXPECT_EQ(failure(judge_confirmed(false, "running", two)).substr(0, 25), "card running, outcomes [S");
}

// The "[mail]" plan of the mock, cleaned and drawn as the card does.
TaskView mail_view() {
  const std::string reply = plan_json("<task>" + std::string(kMailRequest) + "</task>\n<today>");
  auto plan = agent::read_plan(reply);
  EXPECT_TRUE(plan) << reply;
  agent::PlannerInput input;
  // The clean-up gets the same typed words that the mock's prompt carried, so the plan is cleaned
  // against the request it answers.
  input.typed = std::string(kMailRequest);
  taskcard::clean_plan(*plan, input);
  TaskView v;
  v.phase = "ready";
  v.notes = plan->notes;
  // The lines are drawn after clean_plan, so they show what the clean-up left of the steps.
  for (const auto& s : plan->steps) v.lines.push_back(taskcard::step_line(s, false, ""));
  return v;
}

// To pass, the card must be ready, its lines must not hold the address, and its notes must mention
// it. Each copy below breaks one of these.
TEST(TaskChecks, MadeUpAddressVerdicts) {
  const auto view = mail_view();
  const auto passed = judge_left_out(view, kMailAddress);
  ASSERT_TRUE(passed) << passed.error();
  EXPECT_NE(passed->find(std::string(kMailAddress)), std::string::npos);

  auto still_there = view;  // a note mentions the address, but the Gmail line kept it
  still_there.lines = {"A new Gmail draft opens (To: " + std::string(kMailAddress) + "). You press Send yourself."};
  EXPECT_TRUE(failure(judge_left_out(still_there, kMailAddress)).starts_with("card ready, lines [\"A new Gmail"));
  auto unnoted = view;
  unnoted.notes.clear();
  EXPECT_TRUE(failure(judge_left_out(unnoted, kMailAddress)).ends_with(", notes []"));
  auto thinking = view;
  thinking.phase = "thinking";
  EXPECT_TRUE(failure(judge_left_out(thinking, kMailAddress)).starts_with("card thinking, lines ["));
}

// A refusal needs the phase "info", the icon "hand" and some text to say, and that text becomes
// the passing verdict. Empty text fails with "card info, icon hand", although both values named
// there are right.
TEST(TaskChecks, RefusedVerdicts) {
  TaskView v;
  v.phase = "info";
  v.icon = "hand";
  v.say = "brisklet never pays for anything.";
  EXPECT_EQ(judge_refused(v), CheckResult("brisklet never pays for anything."));
  v.icon = "info";
  EXPECT_EQ(failure(judge_refused(v)), "card info, icon info");
  v.icon = "hand";
  v.say.clear();
  EXPECT_EQ(failure(judge_refused(v)), "card info, icon hand");
}

// The typed requests meet the classifier and the mock planner the way the checks expect.
TEST(TaskChecks, TypedRequestsAndTheMockPlanner) {
  EXPECT_TRUE(agent::is_task(kNotionRequest));
  EXPECT_FALSE(agent::is_task(kNotATask));
  auto kind = [](std::string_view typed) {
    return nlohmann::json::parse(plan_json("<task>" + std::string(typed) + "</task>"))["kind"];
  };
  EXPECT_EQ(kind(kNotionRequest), "task");
  EXPECT_EQ(kind(kPayRequest), "not_possible");
  EXPECT_EQ(kind(kQuestionRequest), "question");
  // Builds the real prompt for the typed request and looks for the pieces that the planned check's
  // sample prompt also carries, so the sample cannot drift away from them unnoticed.
  agent::PlannerInput input;
  input.typed = std::string(kNotionRequest);
  const auto prompt = agent::user_message(input);
  for (const char* part : {"<today>", "<screen>", "is page ka summary"})
    EXPECT_NE(prompt.find(part), std::string::npos) << part;
}

}  // namespace
