#pragma once
// Super held with a left-button drag over any application marks a region of the screen.
// The desktop layer watches the pointer (on X11 a passive grab of Super + left button on
// the root window), decides with should_start whether a press may start a stroke, keeps
// the stroke's events from the application under the pointer, gives a plain Super-click
// back, and hands the stroke here as Begin, Move and End. Here the stroke becomes a
// marking: Begin starts one on a thread of its own, and the points, buffered until the
// mark window is up, flow to its page as "mark-stroke".
//
// Everything here is in the desktop layer's unit, physical pixels of the whole desktop (the
// X root window's coordinates): the strokes, the press the start test is asked about and the
// rectangles it refuses. The one conversion is flush_stroke's, into the mark window's points
// (its origin is the marked display's top-left corner, its unit the display's pixels
// divided by the display's scale).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "platform/gesture_tap.hpp"

namespace lib {
class Commands;
}

namespace gesture {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::gesture";

// Super-drag marking is switched on.
inline std::atomic<bool> ON{false};
// The watcher thread was started (it then runs until the process ends).
inline std::atomic<bool> STARTED{false};

// The mark window's and the card's rectangles, where a press never starts a stroke, in
// physical pixels of the desktop like the presses they are compared with.
void set_mark_rect(std::optional<framework::Rect> rect);
void set_card_rect(std::optional<framework::Rect> rect);
std::optional<framework::Rect> mark_rect();
std::optional<framework::Rect> card_rect();
// Whether the tour window is open (set by the tour).
inline std::atomic<bool> TOUR_OPEN{false};

// Whether a press at (x, y), in physical pixels of the desktop, may start a stroke; logs
// why not, except when switched off.
bool should_start(double x, double y);
// Edges included.
bool contains(const framework::Rect& rect, double x, double y);

void install_tap_runner(TapRunner runner);

// Switches Super-drag marking; the first switch on starts the watcher thread. Stores
// `markWithDrag`.
void apply_mark_with_drag(framework::App& app, bool on, bool prompt);

// The stroke sink: buffers and forwards the points, starts the marking at Begin.
void on_stroke(framework::App& app, const GestureStroke& stroke);
// The marking thread of one stroke.
void open_marking_for_stroke(framework::App& app, std::uint64_t stroke);
// [[x, y], …]; a coordinate that is not finite is null.
framework::Json points_to_json(const std::vector<framework::Point>& points);
// The start the marking thread runs (mark::begin_marking unless a test replaces it).
void set_begin_marking(std::function<std::expected<void, std::string>(framework::App&)> begin);

// set_mark_with_drag.
void register_commands(lib::Commands& commands);

}  // namespace gesture
