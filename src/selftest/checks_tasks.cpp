// The task agent checks. The run thread starts the task card as the request box does and
// then only polls: the phase, the view, the window's visibility and the mock's request log,
// every 100 ms, holding the task state's lock only while copying.
#include "selftest/checks_tasks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "agent/agent.hpp"
#include "selftest/mock_replies.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The phase must equal the given text exactly, so a card that stops in another phase uses up the
// whole limit before this gives false.
bool wait_phase(framework::App& app, std::string_view phase, std::chrono::milliseconds limit) {
  return poll_until(limit, [&] { return taskcard::current_phase(app) == phase; });
}

// Follows the keys down through nested objects without copying them. A missing key, a step that is
// not an object and a last value that is not text all give an empty string, so callers can compare
// the result without checking the body's shape first.
std::string text_at(const nlohmann::json& body, std::initializer_list<const char*> keys) {
  const nlohmann::json* at = &body;
  for (const char* key : keys) {
    if (!at->is_object()) return {};
    auto found = at->find(key);
    if (found == at->end()) return {};
    at = &*found;
  }
  return at->is_string() ? at->get<std::string>() : std::string();
}

void start_card(framework::App& app, std::string_view typed) {
  taskcard::start(app, typed, false, std::nullopt, "", "");
}

// The caller counts the log before it starts a card and passes that count here, so the log must
// only grow in between. With a count of 3 and 5 requests now logged, the last 2 come back. The
// moves empty only the local copy.
std::vector<MockRequest> new_requests(CheckContext& c, std::size_t before) {
  auto all = model_requests(*c.mock.requests);
  // Besides covering the case of nothing new, this keeps the iterator below from being formed past
  // the end.
  if (before >= all.size()) return {};
  return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(before)),
          std::make_move_iterator(all.end())};
}

CheckResult planned_row(CheckContext& c) {
  PlannedFindings f;
  // Both halves are needed: a classifier that said yes to everything would pass the first and fail
  // the second.
  f.classified = agent::is_task(kNotionRequest) && !agent::is_task(kNotATask);
  const auto before = model_requests(*c.mock.requests).size();
  start_card(c.app, kNotionRequest);
  f.reached_ready = wait_phase(c.app, "ready", 25s);
  // Read apart from the wait, so that a failure can name the phase the card was in instead.
  f.phase = taskcard::current_phase(c.app);
  const auto requests = new_requests(c, before);
  auto plan = std::find_if(requests.begin(), requests.end(),
                           [](const MockRequest& r) { return contains(r.path, "kind=task_plan"); });
  // This points into the local list of requests, which must stay unchanged and alive until the
  // verdict is reached.
  if (plan != requests.end()) f.plan_request = &*plan;
  {
    auto st = taskcard::lock_state(c.app);
    if (st->planner_input) f.prompt = agent::user_message(*st->planner_input);
  }
  f.view = taskcard::build_view(c.app);
  return judge_planned(f, kNotionRequest);
}

// Confirms the draft that the planned row left on the card, so it must run after that row and
// before another card is started.
CheckResult confirmed_row(CheckContext& c) {
  taskcard::run_confirmed(c.app, taskcard::build_view(c.app).draft);
  const bool done = wait_phase(c.app, "done", 10s);
  std::vector<taskcard::StepOutcome> outcomes;
  {
    auto st = taskcard::lock_state(c.app);
    outcomes = st->outcomes;
  }
  return judge_confirmed(done, taskcard::current_phase(c.app), outcomes);
}

CheckResult left_out_row(CheckContext& c) {
  start_card(c.app, kMailRequest);
  // The result can be dropped because the verdict tests the view's phase itself.
  wait_phase(c.app, "ready", 20s);
  return judge_left_out(taskcard::build_view(c.app), kMailAddress);
}

CheckResult refused_row(CheckContext& c) {
  start_card(c.app, kPayRequest);
  wait_phase(c.app, "info", 20s);
  auto result = judge_refused(taskcard::build_view(c.app));
  taskcard::hide_window(c.app);
  return result;
}

// A question leaves no phase to wait for. The sign of success is a hidden task window together
// with a request, logged since the start, of a kind other than task_plan; the planner's own
// request does not count.
CheckResult question_row(CheckContext& c) {
  const auto before = model_requests(*c.mock.requests).size();
  start_card(c.app, kQuestionRequest);
  const bool asked = poll_until(20s, [&] {
    if (taskcard::is_window_visible(c.app)) return false;
    const auto requests = new_requests(c, before);
    return std::any_of(requests.begin(), requests.end(), [](const MockRequest& r) {
      return contains(r.path, "kind=") && !contains(r.path, "kind=task_plan");
    });
  });
  // The verdict is built before the wait below, so its text shows the card as it was when polling
  // ended.
  CheckResult result =
      asked ? CheckResult("the task card closed and the question was asked")
            : fail_with(fmt::format("card open {}, phase {}", taskcard::is_window_visible(c.app),
                                    taskcard::current_phase(c.app)));
  // The handed-over ask finishes before the next check starts; its answer does not matter.
  (void)wait_outcome(c.app, kQuestionRequest);
  if (auto card = c.app.window("card")) card->hide();
  return result;
}

}  // namespace

std::string debug_texts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + debug_quoted(texts[i]);
  return out + "]";
}

std::string debug_outcomes(const std::vector<taskcard::StepOutcome>& outcomes) {
  std::string out = "[";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto& o = outcomes[i];
    out += fmt::format("{}StepOutcome {{ message: {}, link: {}, ok: {} }}", i ? ", " : "",
                       debug_quoted(o.message), debug_optional(o.link), o.ok);
  }
  return out + "]";
}

CheckResult judge_planned(const PlannedFindings& f, std::string_view typed) {
  // The order of the tests decides which message is shown: the first one that fails is reported,
  // and the later ones may rely on it, as the body is read only once the request is known to
  // exist.
  if (!f.plan_request)
    return fail_with(f.classified ? fmt::format("no task_plan request; card {}", f.phase)
                                  : std::string("the words were not seen as a task"));
  if (!f.classified) return fail_with("the words were not seen as a task");
  if (!f.reached_ready) return fail_with(fmt::format("the card is {}: {}", f.phase, f.view.result));
  const auto model = text_at(f.plan_request->body, {"model"});
  const auto format = text_at(f.plan_request->body, {"output_config", "format", "type"});
  if (model != "claude-haiku-5-5" || format != "json_schema")
    return fail_with(fmt::format("model {}, format {}", model, format));
  // The typed words must appear in the prompt unchanged, next to both markers.
  if (!contains(f.prompt, "<today>") || !contains(f.prompt, "<screen>") || !contains(f.prompt, typed))
    return fail_with(fmt::format("the planner's prompt: {}", cut_chars(f.prompt, 200)));
  if (f.view.draft.empty() || f.view.lines.empty())
    return fail_with(fmt::format("no draft or no lines: {}", debug_texts(f.view.lines)));
  return fmt::format("{}, \"{}\", {} line(s), draft {} chars", model, f.view.title, f.view.lines.size(),
                     char_count(f.view.draft));
}

CheckResult judge_confirmed(bool reached_done, std::string_view phase,
                            const std::vector<taskcard::StepOutcome>& outcomes) {
  // This is true for an empty list, which is why emptiness is tested separately below.
  const bool all_ok = std::all_of(outcomes.begin(), outcomes.end(),
                                  [](const taskcard::StepOutcome& o) { return o.ok; });
  if (!reached_done || outcomes.empty() || !all_ok)
    return fail_with(fmt::format("card {}, outcomes {}", phase, debug_outcomes(outcomes)));
  std::string joined;
  for (const auto& o : outcomes) joined += (joined.empty() ? "" : "; ") + o.message;
  return joined;
}

CheckResult judge_left_out(const taskcard::TaskView& view, std::string_view address) {
  const auto at = address.find('@');
  // Keeps the part up to and including the "@": for "ab@cd" the sign is at 2, so 3 characters
  // remain, "ab@". Without the sign the whole text is used.
  const std::string_view local = address.substr(0, at == std::string_view::npos ? address.size() : at + 1);
  const bool noted = std::any_of(view.notes.begin(), view.notes.end(),
                                 [&](const std::string& n) { return contains(n, address); });
  // One line that names Gmail and lacks that first part is enough. The note, in contrast, must
  // hold the full address.
  const bool gmail_line = std::any_of(view.lines.begin(), view.lines.end(), [&](const std::string& l) {
    return contains(l, "Gmail") && !contains(l, local);
  });
  if (view.phase == "ready" && noted && gmail_line) {
    std::string joined;
    for (const auto& n : view.notes) joined += (joined.empty() ? "" : " | ") + n;
    return joined;
  }
  return fail_with(fmt::format("card {}, lines {}, notes {}", view.phase, debug_texts(view.lines),
                               debug_texts(view.notes)));
}

CheckResult judge_refused(const taskcard::TaskView& view) {
  if (view.phase == "info" && view.icon == "hand" && !view.say.empty()) return view.say;
  return fail_with(fmt::format("card {}, icon {}", view.phase, view.icon));
}

// The rows share one card and run in a fixed order: the picture needs the card before its draft is
// confirmed, and the confirmed row uses that same draft. Each check runs while the arguments of
// its record call are evaluated, so the start time must be taken in a statement before it.
Flow agent_task_rows(CheckContext& c) {
  taskcard::set_test_hooks(c.app, std::nullopt, true);

  auto start = Clock::now();
  record(c.report, kPlannedRow, start, planned_row(c));
  std::this_thread::sleep_for(500ms);
  // Taken after the pause, so the half second is not counted in the picture's row.
  start = Clock::now();
  record_soft(c.report, kTaskPictureRow, start, window_picture(c.report.folder, c.app, "task", "task.png"));

  start = Clock::now();
  record(c.report, kConfirmedRow, start, confirmed_row(c));
  start = Clock::now();
  record(c.report, kLeftOutRow, start, left_out_row(c));
  start = Clock::now();
  record(c.report, kRefusedRow, start, refused_row(c));
  start = Clock::now();
  record(c.report, kQuestionRow, start, question_row(c));

  // Undoes the call at the top; a return added between the two would have to do this as well.
  taskcard::set_test_hooks(c.app, std::nullopt, false);
  return Flow::Next;
}

}  // namespace selftest
