/*
 * Drives the marking window by page events and by strokes, and turns what comes back into report
 * rows. text_card_rows has the page draw a loop, asks for the text card, judges the cached text
 * and then saves two texts. drag_rows sends a loop first into the gesture's stroke handler and
 * then through the installed poster; the second try reuses the monitor and scale found by the
 * first and is skipped when there were none. Both compare the count of finished marks before and
 * after the stroke. The one state kept here is the poster, behind its own mutex.
 */
#include "selftest/checks_textcard.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>

#include "framework/app.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/text.hpp"
#include "selftest/checks_settings.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"
#include "services/login.hpp"
#include "services/placement.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// `post` is empty until install_input_poster fills it, and both reading and writing it take the
// mutex.
struct Poster {
  std::mutex mutex;
  InputPoster post;
};
Poster& poster() {
  static Poster p;
  return p;
}

// Reads the home directory from the password database, so a HOME variable changed for the run has
// no effect on it. Without an entry the path is empty.
std::filesystem::path account_home() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Steps 1 to 4 of the marking check: a marking begun and its window up.
CheckResult marking_window_up(CheckContext& c, framework::Rect& frame) {
  if (auto begun = mark::begin_marking(c.app); !begun) return fail_with(begun.error());
  auto window = c.app.window("mark");
  if (!window) return fail_with("no marking window");
  if (!poll_until(5s, [&] { return window->is_visible(); }))
    return fail_with("the marking window did not show");
  pause(400ms);
  frame = window->frame();
  return std::string();
}

// ---- 35 to 37 -----------------------------------------------------------------------------

// The text card's row; true when its picture is to be taken.
bool text_card_row(CheckContext& c) {
  constexpr std::string_view kRow = "Tab: the words inside the mark, read for copying";
  const auto start = Clock::now();
  framework::Rect frame;
  if (auto up = marking_window_up(c, frame); !up) {
    record(c.report, kRow, start, up);
    return false;
  }
  const double w = frame.width, h = frame.height;
  // The loop grows with the window up to a limit: in a 1920 by 1080 frame the centre is (652.8,
  // 453.6), the x radius is capped from 230.4 to 190 and the y radius stays 97.2.
  auto points = plain_stroke(0.34 * w, std::min(0.12 * w, 190.0), 0.42 * h, std::min(0.09 * h, 100.0));
  auto list = framework::Json::array();
  for (const auto& p : points) list.push_back(framework::Json::array({p.x, p.y}));
  auto window = c.app.window("mark");
  if (!window) {
    record(c.report, kRow, start, fail_with("no marking window"));
    return false;
  }
  window->emit("selftest-draw", framework::Json{{"points", list}, {"question", ""}});
  if (!wait_event("marked", 10s)) {
    record(c.report, kRow, start, fail_with("the marking page did not report the mark"));
    return false;
  }
  window->emit("selftest-tab", framework::Json::object());
  // The reading time counts from here, while the row's own `start` also covers opening the window
  // and drawing.
  const auto t0 = Clock::now();
  if (!wait_event("text", 45s)) {
    record(c.report, kRow, start, fail_with("the text card did not show in 45 s"));
    return false;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // A missing text is judged as an empty one and ends as kNoWordsRead.
  auto verdict = judge_text_card(mark::cached_text(c.app).value_or(""), seconds);
  // `slow` is set together with a successful result, so the dereference is valid; a slow reading
  // is recorded with its detail as a soft failure.
  if (verdict.slow)
    record_soft(c.report, kRow, start, fail_with("slow: " + *verdict.result));
  else
    record(c.report, kRow, start, verdict.result);
  // With kNoWordsRead the card did show, so its picture is still taken even though the row failed.
  return verdict.result || verdict.result.error() == kNoWordsRead;
}

Flow save_texts_row(CheckContext& c) {
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    if (auto saved = mark::save_text(c.app, "Meeting notes\nCall the bank on Monday", false); !saved)
      return fail_with(saved.error());
    constexpr std::string_view kCode = "fn main() {\n    println!(\"hi\");\n}";
    if (auto saved = mark::save_text(c.app, kCode, true); !saved) return fail_with(saved.error());
    // Both halves matter: a test that called everything code would pass the first and fail the
    // second.
    if (text::looks_like_code(kCode) && !text::looks_like_code("Call the bank\non Monday"))
      return std::string("a note and a snippet saved");
    return fail_with("code was not told from prose");
  }();
  record(c.report, "Text card: Save to Notes and Save as Snippet", start, result);
  return Flow::Next;
}

// ---- 38 to 40 -----------------------------------------------------------------------------

bool counter_grows(framework::App& app, std::uint64_t before) {
  return poll_until(10s, [&] { return mark::marks_done(app) > before; });
}

// Check 38; false when checks 39 and 40 are to be left out as well.
bool sink_drag_row(CheckContext& c, mark::Monitor& monitor, double& scale) {
  // False comes back for a missing screen or an unusable scale alone; a stroke that failed still
  // gives true, because `monitor` and `scale` are filled and the system drag can be tried.
  constexpr std::string_view kRow = "⌘-drag / Ctrl-drag: the stroke reaches the marking page";
  const auto start = Clock::now();
  auto screens = mark::screens_of(c.app);
  auto found = mark::monitor_under_cursor(screens);
  if (!found) found = screens.primary;
  if (!found) {
    push_row_text(c.report, kRow, "fail", "no screen", start);
    return false;
  }
  monitor = *found;
  // A broken scale from the window system is this row's failure, not the whole process's.
  auto s = usable_scale(monitor.scale);
  if (!s) {
    push_row_text(c.report, kRow, "fail", s.error(), start);
    return false;
  }
  scale = *s;
  // The frame is in physical pixels and drag_stroke wants points: 2880 pixels at scale 2 are 1440
  // points. to_desktop_pixels then multiplies the finished stroke back.
  const double w = monitor.frame.width / scale, h = monitor.frame.height / scale;
  const auto points = to_desktop_pixels(
      drag_stroke(0.62 * w, 0.42 * h, monitor.frame.x, monitor.frame.y, scale), scale);
  // Read ahead of the stroke: a count taken afterwards could already include the mark, and
  // counter_grows would wait in vain.
  const auto before = mark::marks_done(c.app);
  using Kind = gesture::GestureStroke::Kind;
  gesture::on_stroke(c.app, {Kind::Begin, points.front().x, points.front().y});
  // Begin and End take the first and last points, so of 37 points 35 go out as moves, spread over
  // at least 140 ms.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    gesture::on_stroke(c.app, {Kind::Move, points[i].x, points[i].y});
    pause(4ms);
  }
  gesture::on_stroke(c.app, {Kind::End, points.back().x, points.back().y});
  CheckResult result;
  if (counter_grows(c.app, before))
    result = fmt::format("{} points; the window came up under the drag and the mark was cut",
                         points.size());
  else if (mark_window_up(c.app))
    result = fail_with("the marking page did not finish the stroke");
  else
    result = fail_with("the marking window did not come up");
  record(c.report, kRow, start, result);
  if (result) {
    pause(300ms);
    const auto picture_start = Clock::now();
    record_soft(c.report, "Marking picture (⌘-drag / Ctrl-drag)", picture_start,
                window_picture(c.report.folder, c.app, "mark", "mark-gesture.png"));
  }
  // The system drag asks mark_window_up too, and a window left over from this row would mislead
  // it.
  mark::hide_window(c.app, std::nullopt);
  pause(300ms);
  return true;
}

void system_drag_row(CheckContext& c, const mark::Monitor& monitor, double scale) {
  constexpr std::string_view kRow = "⌘-drag / Ctrl-drag through the system's mouse events";
  const auto start = Clock::now();
  // X11 asks no permission of a grab; what stands in for it is that made-up input only ever
  // goes to a display, and a gesture switch only into settings, that belong to the run.
  if (!input_is_private(std::getenv("DISPLAY"), std::getenv("BRISKLET_OWN_DISPLAY"),
                        home_is_private(login::config_home(), account_home()))) {
    push_row_text(c.report, kRow, "warn",
                  "not on a display and home of the self-test's own: no input was made up "
                  "(Alt+Shift+E still marks)",
                  start);
    return;
  }
  gesture::apply_mark_with_drag(c.app, true, true);
  // The lambda gathers the early returns, so that each of them still passes the switching off and
  // the hiding below.
  auto result = [&]() -> CheckResult {
    if (!poll_until(4s, [] { return gesture::TAP_RUNNING.load(); }))
      return fail_with("the tap / hook was not installed");
    const auto before = mark::marks_done(c.app);
    const double w = monitor.frame.width / scale, h = monitor.frame.height / scale;
    const auto points = to_desktop_pixels(
        drag_stroke(0.38 * w, 0.58 * h, monitor.frame.x, monitor.frame.y, scale), scale);
    if (points.empty()) return fail_with("no points");
    for (std::size_t i = 0; i < points.size(); ++i) {
      // The first point presses, the last releases and those between drag: 37 points give one 1,
      // thirty-five 6 and one 2.
      const int kind = i == 0 ? 1 : i + 1 == points.size() ? 2 : 6;
      if (auto posted = post_mouse_event(kind, points[i].x, points[i].y); !posted)
        return fail_with(posted.error());
    }
    if (counter_grows(c.app, before))
      return fmt::format("a {} through the system made a mark", "Super-drag");
    if (mark_window_up(c.app)) return fail_with("the marking window came up, but the stroke was not finished");
    return fail_with("the drag did not start a mark");
  }();
  gesture::apply_mark_with_drag(c.app, false, false);
  mark::hide_window(c.app, std::nullopt);
  record(c.report, kRow, start, result);
}

}  // namespace

// Angles run from -0.5 to about 6.286 radians, which is 1.08 turns: the end passes the start by
// roughly 29 degrees, so the loop closes over itself without a gap.
std::vector<framework::Point> plain_stroke(double cx, double rx, double cy, double ry) {
  std::vector<framework::Point> points;
  for (int i = 0; i <= 44; ++i) {
    const double theta = static_cast<double>(i) / 44.0 * 2 * std::numbers::pi * 1.08 - 0.5;
    points.push_back({cx + rx * std::cos(theta), cy + ry * std::sin(theta)});
  }
  return points;
}

// Draws 1.06 turns of an ellipse with fixed radii of 110 and 64 points, so the ends overlap by
// about 22 degrees.
std::vector<framework::Point> drag_stroke(double cx, double cy, double monitor_x,
                                          double monitor_y, double scale) {
  std::vector<framework::Point> points;
  for (int i = 0; i <= 36; ++i) {
    const double theta = static_cast<double>(i) / 36.0 * 2 * std::numbers::pi * 1.06 - 0.4;
    points.push_back({cx + 110 * std::cos(theta) + monitor_x / scale,
                      cy + 64 * std::sin(theta) + monitor_y / scale});
  }
  return points;
}

std::vector<framework::Point> to_desktop_pixels(const std::vector<framework::Point>& points,
                                                double scale) {
  std::vector<framework::Point> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x * scale, p.y * scale});
  return out;
}

// isnormal turns away zero, subnormal numbers, infinities and NaN, and the comparison turns away
// negatives. The drag rows divide by the result.
std::expected<double, std::string> usable_scale(double scale) {
  if (std::isnormal(scale) && scale > 0) return scale;
  return std::unexpected(fmt::format("the screen's scale factor is {}, not a positive number", scale));
}

TextCardVerdict judge_text_card(std::string_view text, double seconds) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {fail_with(kNoWordsRead), false};
  std::string detail = fmt::format("{} characters, {} lines, in {:.1f} s: \"{}\"", char_count(text),
                                   mark::count_lines(text), seconds,
                                   cut_chars(flatten_lines(text), 80));
  // The seconds as the detail shows them decide, so that the row never contradicts itself.
  const auto at = detail.find(", in ") + 5;
  // 10.04 s is shown as 10.0 and is not slow; 10.06 s is shown as 10.1 and is.
  const double shown = std::strtod(detail.substr(at, detail.find(' ', at) - at).c_str(), nullptr);
  return {std::move(detail), shown > 10};
}

bool input_is_private(const char* display, const char* own_display, bool home_private) {
  // Null or empty names count as not private, so an unset variable on either side refuses the
  // input.
  return home_private && display && own_display && *display &&
         std::string_view(display) == std::string_view(own_display);
}

void install_input_poster(InputPoster p) {
  std::lock_guard lock(poster().mutex);
  poster().post = std::move(p);
}

std::expected<void, std::string> post_mouse_event(int kind, double x, double y) {
  InputPoster post;
  {
    std::lock_guard lock(poster().mutex);
    // The poster is copied under the lock and called outside it, so a slow post does not hold up
    // install_input_poster.
    post = poster().post;
  }
  if (!post || (kind != 1 && kind != 2 && kind != 6)) return std::unexpected(std::string("no mouse event"));
  auto posted = post(kind, x, y);
  pause(12ms);
  return posted;
}

bool mark_window_up(framework::App& app) {
  auto window = app.window("mark");
  return window && window->is_visible();
}

Flow text_card_rows(CheckContext& c) {
  if (text_card_row(c)) {
    pause(300ms);
    const auto start = Clock::now();
    record_soft(c.report, "Text card picture", start,
                window_picture(c.report.folder, c.app, "mark", "mark-text.png"));
  }
  mark::hide_window(c.app, std::nullopt);
  pause(300ms);
  return save_texts_row(c);
}

Flow drag_rows(CheckContext& c) {
  mark::Monitor monitor;
  double scale = 1;
  if (sink_drag_row(c, monitor, scale)) system_drag_row(c, monitor, scale);
  return Flow::Next;
}

}  // namespace selftest
