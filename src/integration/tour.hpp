#pragma once
// The first-launch tour: a see-through page over the whole primary monitor that walks a new
// user through marking, the pill, asking, the shortcuts and the permissions. This module owns
// its window (label "tour"), the flags other parts read while it is up, the messages to its
// page ("tour" {fn, args}) and the page's messages (tour_show, tour_event).
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "marking/gesture.hpp"

namespace lib {
class Commands;
}

namespace tour {

// Set once the window is built; cleared by close_window and when the window goes.
inline std::atomic<bool> TOUR_OPEN{false};
// Set when the page says "ready"; cleared when a new window is about to be built, by
// close_window and when the window goes.
inline std::atomic<bool> TOUR_READY{false};
// Holds back Super-drag marking while the tour shows; the gesture reads it as its own flag.
inline std::atomic<bool>& TOUR_BLOCKS_GESTURE = gesture::TOUR_OPEN;

// The step the page starts at when it next says "ready", and the page's latest self-test
// results; each behind its own lock.
struct LockedState {
  std::mutex mutex;
  std::optional<std::string> pending_step;
  std::optional<framework::Json> selftest_results;
};
LockedState& lock_state();

// The pill's top-edge strip in physical pixels of the desktop, as the pill reports it.
struct NotchGeometry {
  framework::Rect screen;
  framework::Rect notch;
  double scale = 1.0;
  bool has_notch = false;
};

// What the tour reaches in other parts of the program; registered as managed state by the
// application. A missing entry is skipped (a missing notch geometry uses the fallback strip).
struct Hooks {
  std::function<std::optional<NotchGeometry>(framework::App&)> notch_geometry;
  std::function<void(framework::App&)> spawn_marking;
  std::function<void(framework::App&, std::string_view what)> request_permission;
  std::function<void(framework::App&)> restart_for_permission;
  std::function<void(framework::App&)> start_helper_follower;
  std::function<framework::Json()> permissions_status;
  std::function<bool(framework::App&)> drag_enabled;
  std::function<bool(framework::App&)> pill_on;
  // The display texts of the ask, new-note and reminder shortcuts.
  std::function<framework::Json(framework::App&)> keys;
  std::function<std::expected<void, std::string>(framework::App&, std::string_view)> copy_text;
};

// How long a freshly built tour waits for its page's "ready" before it closes itself, so a
// page that failed to load never leaves a full-screen window over every click.
inline constexpr std::chrono::milliseconds kReadyWait{25000};
// Another wait for the windows built from now on (tests).
void set_ready_wait(std::chrono::milliseconds wait);

// The window's options for a primary monitor frame (physical pixels) and its scale.
framework::WindowOptions window_options(const framework::Rect& monitor_frame, double scale);

// {x, y, w, h} in points and hasNotch for the page; the fallback strip when none is known.
struct NotchPoints {
  double x = 660, y = 0, w = 190, h = 8;
  bool has_notch = false;
};
NotchPoints notch_points(const std::optional<NotchGeometry>& geometry);

// The "setup" object; takes the pending step.
framework::Json setup_json(framework::App& app);

// Main thread. Shows the tour, building its window when there is none.
void open_window(framework::App& app);
// Shows and focuses the window when it exists.
void show_window(framework::App& app);
// Nothing to do here: the window manager raises the tour when it is shown and focused.
void activate_app(framework::App& app);
// Emits "tour" {fn, args} to the window "tour".
void send(framework::App& app, std::string_view fn, framework::Json args);
// Destroys the window when it exists, then clears the three flags.
void close_window(framework::App& app);
// Main thread. Brings the tour up at its permissions step.
void open_at_permissions(framework::App& app);
// The window went by any cause: nothing the tour set may stay behind.
void window_gone();

// One message of the page (tour_event's `msg`).
void handle_event(framework::App& app, const framework::Json& msg);

// tour_show and tour_event.
void register_commands(lib::Commands& commands);

}  // namespace tour
