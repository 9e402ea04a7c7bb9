/*
 * Walks the tour window through opening, a picture, the page's own trial and closing, and reports
 * a row for each. The window is opened and closed on the main thread, while the calling thread
 * polls flags and shared state for the outcome. The trial's results come back through the tour
 * state, read under its mutex. A page that does not get ready in time ends the rows early, after
 * the window has been told to close.
 */
#include "selftest/checks_tour.hpp"

#include <fmt/format.h>

#include <thread>

#include "framework/app.hpp"
#include "integration/tour.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

}  // namespace

CheckResult judge_tour_results(const std::optional<framework::Json>& results) {
  if (!results || !results->is_array()) return fail_with("no results from the page in 30 s");
  std::vector<std::string> failed;
  for (const auto& step : *results) {
    const bool ok = step.is_object() && step.contains("ok") && step["ok"].is_boolean() &&
                    step["ok"].get<bool>();
    if (ok) continue;
    std::string name;
    if (step.is_object() && step.contains("name") && step["name"].is_string())
      name = step["name"].get<std::string>();
    failed.push_back(std::move(name));
  }
  // An empty array fails too, as "0 of 0 failed", so a page that tried nothing does not pass.
  if (failed.empty() && !results->empty())
    return fmt::format("{} of {} steps work", results->size(), results->size());
  return fail_with(fmt::format("{} of {} failed: {}", failed.size(), results->size(),
                               fmt::join(failed, " | ")));
}

Flow tour_rows(CheckContext& c) {
  auto start = Clock::now();
  (void)c.app.on_main([&] { tour::open_window(c.app); });
  const bool ready = poll_until(20s, [] { return tour::TOUR_READY.load(); });
  if (!ready) {
    record(c.report, "Tour opens", start, fail_with("the tour page did not say ready in 20 s"));
    (void)c.app.on_main([&] { tour::close_window(c.app); });
    return Flow::Next;
  }
  record(c.report, "Tour opens", start, std::string("the page is ready"));
  std::this_thread::sleep_for(2500ms);
  start = Clock::now();
  record_soft(c.report, "Tour picture", start, window_picture(c.report.folder, c.app, "tour", "tour.png"));

  start = Clock::now();
  {
    auto& st = tour::lock_state();
    std::lock_guard lock(st.mutex);
    // Earlier results are cleared before the trial is asked for; otherwise the first poll could
    // take them for the new ones.
    st.selftest_results.reset();
  }
  c.app.emit_to("tour", "tour-selftest", nullptr);
  std::optional<framework::Json> results;
  poll_until(30s, [&] {
    auto& st = tour::lock_state();
    std::lock_guard lock(st.mutex);
    results = st.selftest_results;
    return results.has_value();
  });
  record(c.report, "Tour: every step can be tried", start, judge_tour_results(results));

  start = Clock::now();
  (void)c.app.on_main([&] { tour::close_window(c.app); });
  // The window must be gone and the open flag cleared; either alone is not enough.
  const bool closed = poll_until(3s, [&] { return !c.app.window("tour") && !tour::TOUR_OPEN.load(); });
  record(c.report, "Tour closes", start,
         closed ? CheckResult(std::string("closed, marking by dragging is back"))
                : fail_with("the tour window is still there"));
  return Flow::Next;
}

}  // namespace selftest
