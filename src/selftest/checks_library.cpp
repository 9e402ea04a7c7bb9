/*
 * Checks the 3D model library through the running app: the list itself, one model with its tour,
 * then the listed models one after another, and last that none of it added a model request. The
 * judge functions turn plain readings into a verdict or row text without touching the app;
 * library_rows takes the readings and records the rows. Each opening keeps the same order: clear
 * the last explain outcome, open the model, wait for the new outcome. The request count taken
 * right after the list is the base that the last row subtracts.
 */
#include "selftest/checks_library.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "asking/panel.hpp"
#include "base/selftest_mode.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::expected<explain::Report, std::string>;
using namespace std::chrono_literals;

// Falls back to the working directory when no output folder is set.
std::filesystem::path folder() { return selftest::output_dir().value_or(std::filesystem::path(".")); }

// A missing request log counts as zero requests instead of being dereferenced.
std::size_t request_count(const CheckContext& c) {
  return c.mock.requests ? model_requests(*c.mock.requests).size() : 0;
}

}  // namespace

CheckResult judge_library_list(const std::vector<library::LibraryEntry>& entries) {
  const std::size_t n = entries.size();
  std::size_t m = 0;
  for (const auto& e : entries)
    if (!e.name.empty() && !e.parts.empty()) ++m;
  // Both conditions must hold: 95 entries of which 94 are complete fail as "95 models, 94 named
  // with parts".
  if (n >= kLibraryMinimum && m == n) return fmt::format("{} models, every one named and with its parts", n);
  return fail_with(fmt::format("{} models, {} named with parts", n, m));
}

CheckResult judge_tour(const Outcome& outcome, std::string_view placeholder) {
  if (!outcome) return fail_with(outcome.error());
  // One step is not enough here, although model_failure accepts it, because this row is about the
  // tour.
  if (outcome->route != "library" || !outcome->shown || outcome->steps < 2)
    return fail_with(outcome_text(*outcome));
  return fmt::format("{}, {} steps, {} ms, panel {}", debug_quoted(outcome->title), outcome->steps,
                     outcome->elapsed_ms, debug_quoted(placeholder));
}

// Here nullopt is the success and a text is the failure. The reason falls back to "no steps" when
// the outcome carries no error text.
std::optional<std::string> model_failure(std::string_view id, const Outcome& outcome) {
  if (!outcome) return fmt::format("{}: {}", id, outcome.error());
  if (outcome->shown && outcome->steps >= 1) return std::nullopt;
  return fmt::format("{}: {}", id, outcome->error.value_or("no steps"));
}

std::pair<std::string, std::string> every_model_row(const EveryModel& t) {
  // A failure outranks a run cut short by the budget: 60 tried of 95 is "warn" without failures
  // and "fail" with one.
  const std::string status = !t.failures.empty() ? "fail" : t.tried < t.entries ? "warn" : "pass";
  std::string detail = fmt::format("{} of {} opened ({} in the library), {:.0f} s", t.opened, t.tried,
                                   t.entries, t.seconds);
  if (!t.failures.empty()) {
    detail += "; failed: ";
    for (std::size_t i = 0; i < t.failures.size() && i < kFailuresShown; ++i)
      detail += (i ? " | " : "") + t.failures[i];
  }
  return {status, detail};
}

CheckResult judge_free(std::size_t requests) {
  if (requests == 0) return std::string("0 requests");
  return fail_with(fmt::format("{} requests", requests));
}

Flow library_rows(CheckContext& c) {
  // The list.
  auto start = Clock::now();
  const auto entries = library::library_list(c.app);
  record(c.report, "3D models: the library list", start, judge_library_list(entries));
  const std::size_t base = request_count(c);

  // One model with its tour.
  start = Clock::now();
  clear_explain_outcome(c.app);
  if (auto opened = library::open(c.app, "jet_engine"); !opened) {
    push_row(c.report, "3D models: a model opens with its tour", "fail", opened.error(), start);
  } else {
    const auto outcome = wait_explain_outcome(c.app, kTourSeconds);
    const auto verdict =
        judge_tour(outcome, explain::panel_payload(c.app).placeholder.value_or(std::string()));
    push_row(c.report, "3D models: a model opens with its tour", verdict ? "pass" : "fail",
             verdict ? *verdict : verdict.error(), start);
    if (verdict) {
      std::this_thread::sleep_for(1500ms);
      auto at = Clock::now();
      record_soft(c.report, "3D models picture (jet engine)", at,
                  window_picture(folder(), c.app, "stage", "library-jet-engine.png"));
      at = Clock::now();
      record_soft(c.report, "3D models panel picture", at,
                  window_picture(folder(), c.app, "panel", "library-panel.png"));
    }
  }

  // Every model, within the budget.
  start = Clock::now();
  EveryModel tally;
  tally.entries = entries.size();
  for (const auto& e : entries) {
    // The budget is tested only between models, so the model in progress may overrun it. Entries
    // not reached leave tried below entries, which every_model_row turns into a warning.
    if (Clock::now() - start > kLibraryBudget) break;
    ++tally.tried;
    clear_explain_outcome(c.app);
    if (auto opened = library::open(c.app, e.id); !opened) {
      tally.failures.push_back(fmt::format("{}: {}", e.id, opened.error()));
      // A model that did not open has no outcome to wait for, and waiting would eat into the
      // budget.
      continue;
    }
    const auto outcome = wait_explain_outcome(c.app, kModelSeconds);
    if (auto failure = model_failure(e.id, outcome)) tally.failures.push_back(std::move(*failure));
    else ++tally.opened;
  }
  tally.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto [status, detail] = every_model_row(tally);
  push_row(c.report, "3D models: every model opens", status, detail, start);

  // Nothing of it reached the server.
  start = Clock::now();
  // The difference is unsigned, so it relies on the request log only growing between the two
  // counts.
  const std::size_t now = request_count(c);
  record(c.report, "3D models: free (nothing sent to Claude)", start, judge_free(now - base));
  panel::close(c.app);
  return Flow::Next;
}

}  // namespace selftest
