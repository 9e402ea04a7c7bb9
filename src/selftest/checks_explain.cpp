// The overlay and panel checks. They play the mock's handshake scene through the real
// explain views and read the result from the explain state, the overlay's and the panel's.
#include "selftest/checks_explain.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "base/selftest_mode.hpp"
#include "framework/app.hpp"
#include "selftest/mock_replies.hpp"
#include "selftest/report.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

// Escapes quotes and backslashes, so a"b becomes "a\"b". Other characters, line breaks included,
// pass through unchanged.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", in_quotes(*text)) : std::string("None");
}

}  // namespace

// Puts the whole report on one line for failed rows. Absent errors show as None, which keeps them
// apart from an empty text, shown as Some("").
std::string outcome_text(const explain::Report& r) {
  std::string notes = "[";
  for (std::size_t i = 0; i < r.notes.size(); ++i) notes += (i ? ", " : "") + in_quotes(r.notes[i]);
  notes += "]";
  return fmt::format(
      "Outcome {{ mode: {}, ok: {}, error: {}, error_code: {}, first_error: {}, notes: {}, "
      "title: {}, steps: {}, ms: {}, answer_chars: {} }}",
      in_quotes(r.route), r.shown ? "true" : "false", optional_text(r.error),
      optional_text(r.error_code), optional_text(r.first_build_error), notes, in_quotes(r.title),
      r.steps, r.elapsed_ms, r.chars);
}

// Must run before a scene is played, because wait_explain_outcome accepts whatever report is
// stored and would return the previous one at once.
void clear_explain_outcome(framework::App& app) {
  auto& st = explain::get_state(app);
  std::lock_guard lock(st.mutex);
  st.last_report.reset();
}

// Prepares the panel, then sets the 3D wish, then shows the given answer. The inner block releases
// the state's mutex before show_asking is called.
void play_scene(framework::App& app, std::string_view question, std::string_view answer, bool is_3d) {
  explain::prepare_panel(app, std::string(question), std::nullopt, std::nullopt, std::nullopt, "");
  {
    auto& st = explain::get_state(app);
    std::lock_guard lock(st.mutex);
    st.wants_3d = is_3d;
  }
  explain::show_asking(app, std::string(answer), is_3d, explain::Source{}, std::nullopt, false,
                       "play");
}

// Polls every 100 ms and returns a copy made under the lock; the stored report stays in place. The
// state is looked at before the clock, so even a wait of 0 seconds checks once.
std::expected<explain::Report, std::string> wait_explain_outcome(framework::App& app, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      auto& st = explain::get_state(app);
      std::lock_guard lock(st.mutex);
      if (st.last_report) return *st.last_report;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Sleeps with the mutex released, so that another thread can store the report meanwhile.
    std::this_thread::sleep_for(100ms);
  }
  return std::unexpected(fmt::format("no outcome in {} s; panel: {}", seconds,
                                     explain::panel_payload(app).status));
}

// Takes plain values instead of the app, so the verdict depends on its arguments alone. It needs a
// shown drawing with at least one step, the same step count in the panel, and a panel title.
CheckResult judge_quick_drawing(const explain::Report& report, std::size_t panel_steps,
                                std::string_view panel_title) {
  if (!report.shown || report.steps == 0) return fail_with(outcome_text(report));
  if (panel_steps != report.steps || panel_title.empty())
    return fail_with(fmt::format("the panel shows {} steps, {}", panel_steps, in_quotes(panel_title)));
  return fmt::format("{}, {} steps on the overlay and in the panel, {} ms", in_quotes(report.title),
                     report.steps, report.elapsed_ms);
}

namespace {

CheckResult overlay_loads(framework::App& app) {
  if (poll_until(20s, [&] { return overlay::is_ready(app); })) return std::string("ready");
  return fail_with("the overlay page did not say ready in 20 s");
}

// The order matters: clear the old report, play, wait, and read the panel only once the outcome
// exists.
CheckResult quick_drawing(framework::App& app) {
  clear_explain_outcome(app);
  play_scene(app, kOverlayQuestion, kHandshakeScene, false);
  auto outcome = wait_explain_outcome(app, 20);
  if (!outcome) return fail_with(outcome.error());
  const auto panel = explain::panel_payload(app);
  return judge_quick_drawing(*outcome, panel.steps.size(), panel.title);
}

CheckResult next_step(framework::App& app) {
  overlay::next(app);
  // The panel's index counts from 0, so reaching 1 is reported as "step 2". The predicate stores
  // the index it read, which lets the message use the same value that ended the wait.
  std::int64_t index = 0;
  if (poll_until(3s, [&] { return (index = explain::panel_payload(app).index) >= 1; }))
    return fmt::format("step {}", index + 1);
  return fail_with("the drawing did not go on");
}

}  // namespace

// The rows build on one another: the pictures and the next step use the drawing that the quick
// drawing row leaves on the screen. A failed row does not stop those after it.
Flow overlay_panel_rows(CheckContext& c) {
  // Hides the card and mark windows before the overlay is checked; a label with no window is
  // skipped.
  for (const char* label : {"card", "mark"})
    if (auto w = c.app.window(label)) w->hide();
  const auto folder = selftest::output_dir().value_or(std::filesystem::path("."));
  auto start = Clock::now();
  record(c.report, "Overlay page loads", start, overlay_loads(c.app));
  start = Clock::now();
  record(c.report, "Overlay: quick drawing on the screen", start, quick_drawing(c.app));
  // Gives the drawing 900 ms more before its picture is taken. `start` is set again afterwards, so
  // the pause does not count towards the picture's time.
  std::this_thread::sleep_for(900ms);
  start = Clock::now();
  record_soft(c.report, "Overlay picture", start,
              window_picture(folder, c.app, "overlay", "overlay-quick.png"));
  start = Clock::now();
  record_soft(c.report, "Panel picture", start, window_picture(folder, c.app, "panel", "panel.png"));
  start = Clock::now();
  // Comes after both pictures, because it moves the drawing on from the step they show.
  record(c.report, "Panel: next step", start, next_step(c.app));
  return Flow::Next;
}

}  // namespace selftest
