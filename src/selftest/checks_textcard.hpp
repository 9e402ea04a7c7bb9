#pragma once
// The marking's other ways in and out: a drawn mark turned into the text card and two texts
// saved from it, then the Super-drag tried twice, once straight into the gesture's stroke
// sink and once as real pointer input through the display's grab.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/geometry.hpp"
#include "selftest/checks.hpp"
#include "selftest/report.hpp"

namespace selftest {

// The loop of the marking check without its jitter: 45 points around (cx, cy).
std::vector<framework::Point> plain_stroke(double cx, double rx, double cy, double ry);
// 37 points around (cx, cy), given in points of the monitor, moved by the monitor's origin
// (physical pixels) divided by its scale: global screen points.
std::vector<framework::Point> drag_stroke(double cx, double cy, double monitor_x,
                                          double monitor_y, double scale);
// The grab and the stroke sink of this desktop take physical pixels of the desktop.
std::vector<framework::Point> to_desktop_pixels(const std::vector<framework::Point>& points,
                                                double scale);

// The monitor's scale factor when it is a positive normal number, else the row's failure.
std::expected<double, std::string> usable_scale(double scale);

// Check 35's verdict on the text card's text and the seconds it took to show. Success: the
// detail; `slow` tells whether the row is a warning (more than 10 s as the detail shows it).
struct TextCardVerdict {
  CheckResult result;
  bool slow = false;
};
TextCardVerdict judge_text_card(std::string_view text, double seconds);
inline constexpr std::string_view kNoWordsRead = "no words were read inside the mark";

// Whether made-up input may be posted: only on the display the self-test's display script
// started for it (its name in `own_display` equals `display`) and only with a home of the
// run's own (the gesture switch is stored in the settings there).
bool input_is_private(const char* display, const char* own_display, bool home_private);

// Posting one pointer event: kind 1 down (Super held), 6 dragged, 2 up, at a point in
// physical pixels of the desktop. Installed by the desktop layer; without it every post
// fails with "no mouse event".
using InputPoster = std::function<std::expected<void, std::string>(int kind, double x, double y)>;
void install_input_poster(InputPoster poster);
// Posts through the installed poster, then pauses 12 ms.
std::expected<void, std::string> post_mouse_event(int kind, double x, double y);
// The window "mark" exists and is visible.
bool mark_window_up(framework::App& app);

Flow text_card_rows(CheckContext& c);  // "Tab: the words inside the mark, read for copying"
Flow drag_rows(CheckContext& c);       // "⌘-drag / Ctrl-drag: the stroke reaches the marking page"

}  // namespace selftest
