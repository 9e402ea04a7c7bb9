/*
 * Turns a spot in the marked picture into a labelled dot on the desktop. A spot goes from picture
 * pixels to physical desktop pixels, then to the points of the window that is placed over its
 * display, and is emitted to the page as label, x and y; a null payload takes the dot away. The
 * target and the last placement sit in PointerState under its mutex, which is released before any
 * window call or emit. Hiding clears the target at once and the window later, so a new target set
 * in between keeps the window up.
 */
#include "marking/pointer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

#include <asio/steady_timer.hpp>

#include "base/commands.hpp"
#include "framework/log.hpp"
#include "marking/mark.hpp"
#include "services/placement.hpp"

namespace pointer {
namespace {

PointerState* state_of(framework::App& app) { return app.try_state<PointerState>(); }

void send(framework::App& app, const framework::Json& payload) {
  app.emit_to("pointer", "pointer", payload);
}

// Returns void so that point_at can log and leave in one return statement.
void fail(std::string_view why) { framework::log::warn(kLogTarget, "pointer: {}", why); }

}  // namespace

std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  // An existing window is handed back as it is; the options below apply only to the first build.
  if (auto w = app.window("pointer")) return *w;
  auto o = framework::floating_window("pointer", "pointer.html", "brisklet pointer", {800, 600});
  o.focus = false;
  // What the small window shows around the dot where nothing shows through it: the colour
  // of the label's bubble.
  o.background = framework::Rgba{24, 26, 32, 255};
  auto built = app.build_window(o);
  if (!built) return std::unexpected(built.error());
  built->set_ignore_mouse(true);
  return *built;
}

void hide(framework::App& app) {
  auto* st = state_of(app);
  if (!st) return;
  std::optional<Target> had;
  {
    std::lock_guard lock(st->mutex);
    // Forgetting the display makes the next point_at place and show the window again, even on the
    // same display.
    st->placed_on.reset();
    had = std::exchange(st->target, std::nullopt);
  }
  // With no target there is nothing to clear, so repeated calls start no further timers.
  if (!had) return;
  send(app, nullptr);
  // A timer of the runtime rather than a thread of its own: it goes with the application.
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(),
                                                    std::chrono::milliseconds(300));
  // The handler holds its own shared_ptr to the timer; without it the timer would be destroyed
  // when hide returns and the wait cancelled.
  timer->async_wait([timer, &app, st](const std::error_code& error) {
    if (error) return;
    bool still_hidden;
    {
      std::lock_guard lock(st->mutex);
      still_hidden = !st->target;
    }
    if (still_hidden)
      if (auto w = app.window("pointer")) w->hide();
  });
}

void point_at(framework::App& app, const framework::Rect& frame, std::uint32_t width,
              std::uint32_t height, const std::optional<Spot>& spot) {
  auto* st = state_of(app);
  if (!st) return;
  // A frame without area means there is no marked picture to point into.
  if (!spot || width == 0 || height == 0 || !(frame.width > 0) || !(frame.height > 0) ||
      !std::isfinite(spot->x) || !std::isfinite(spot->y) || spot->x < -4 ||
      spot->x > width + 4.0 || spot->y < -4 || spot->y > height + 4.0) {
    hide(app);
    return;
  }
  auto window = ensure_window(app);
  if (!window) return fail(window.error());
  // Clamping puts a spot in the tolerated 4 pixel margin on the picture's edge. With frame.x 100,
  // frame.width 800 and a picture 400 wide, spot x 50 gives 100 + 50 * 800 / 400 = 200, and spot x
  // -3 gives 100.
  double gx = frame.x + std::min(std::max(spot->x, 0.0), double(width)) * frame.width / width;
  double gy = frame.y + std::min(std::max(spot->y, 0.0), double(height)) * frame.height / height;

  auto screens = mark::screens_of(app);
  std::optional<framework::Point> preferred;
  if (auto* ms = app.try_state<mark::MarkState>()) {
    // The origin is copied out so that the display lookup runs without this lock, and the two
    // states' mutexes are never held together.
    std::lock_guard lock(ms->mutex);
    if (ms->monitor) preferred = framework::Point{double(ms->monitor->x), double(ms->monitor->y)};
  }
  auto monitor = mark::monitor_at_point(screens.monitors, preferred, gx, gy);
  if (!monitor) monitor = screens.primary;
  if (!monitor) return fail("no screen");
  framework::Point position{monitor->frame.x, monitor->frame.y};
  double scale = monitor->scale > 0 ? monitor->scale : 1.0;

  if (!app.is_composited()) {
    // Nothing shows through the window: instead of a sheet over the whole display it is a
    // small box at the spot, moved with each spot.
    const auto box = compact_frame(monitor->frame, scale, gx, gy);
    {
      std::lock_guard lock(st->mutex);
      st->target = Target{gx, gy, spot->label};
      // The box does not cover the display, so a later call with a compositor must not take the
      // window as already placed.
      st->placed_on.reset();
    }
    // The old dot is cleared before the window moves, since its coordinates belong to the previous
    // box.
    send(app, nullptr);
    mark::apply_window_frame(*window, box, scale);
    window->show();
    window->set_ignore_mouse(true);
    framework::Json payload = framework::Json::object();
    payload["label"] = spot->label;
    // Measured from the box as placed, because near a display edge the dot is not at kCompactDot.
    payload["x"] = (gx - box.x) / scale;
    payload["y"] = (gy - box.y) / scale;
    send(app, payload);
    return;
  }

  bool placed = false;
  {
    std::lock_guard lock(st->mutex);
    st->target = Target{gx, gy, spot->label};
    // Displays are told apart by their origin alone; while it stays the same, a new spot only
    // needs a new payload.
    if (st->placed_on && *st->placed_on == position)
      placed = true;
    else
      st->placed_on = position;
  }
  // Visibility is checked too, since a window placed earlier may have been hidden since.
  if (!placed || !window->is_visible()) {
    send(app, nullptr);
    mark::apply_window_frame(*window, monitor->frame, monitor->scale);
    window->show();
    window->set_ignore_mouse(true);
  }
  framework::Json payload = framework::Json::object();
  payload["label"] = spot->label;
  payload["x"] = (gx - monitor->frame.x) / scale;
  payload["y"] = (gy - monitor->frame.y) / scale;
  send(app, payload);
}

// Works in physical pixels, with the size and dot offset scaled up from points. On a 1920 wide
// display at origin 0 and scale 1, x 1900 would put the left edge at 1880, but it is held to 1920
// - 340 = 1580, so the dot sits 320 into the box. The inner max keeps the upper bound from falling
// below the lower one, which std::clamp requires; on a display smaller than the box, the box
// starts at the display's origin and runs past its far edge.
framework::Rect compact_frame(const framework::Rect& monitor, double scale, double x, double y) {
  const double s = scale > 0 ? scale : 1.0;
  const double w = kCompactSize.width * s, h = kCompactSize.height * s;
  const double left = std::clamp(x - kCompactDot.x * s, monitor.x,
                                 std::max(monitor.x, monitor.x + monitor.width - w));
  const double top = std::clamp(y - kCompactDot.y * s, monitor.y,
                                std::max(monitor.y, monitor.y + monitor.height - h));
  return {left, top, w, h};
}

// Hands out a copy taken under the lock; none when the state is not managed or nothing is pointed
// at.
std::optional<Target> current_target(framework::App& app) {
  auto* st = state_of(app);
  if (!st) return std::nullopt;
  std::lock_guard lock(st->mutex);
  return st->target;
}

bool is_page_ready(framework::App& app) {
  auto* st = state_of(app);
  if (!st) return false;
  std::lock_guard lock(st->mutex);
  return st->page_ready;
}

void register_commands(lib::Commands& commands) {
  commands.immediate("pointer_page_ready",
                     [](framework::App& app, const framework::Invoke&,
                        const lib::Args&) -> framework::CommandResult {
                       if (auto* st = state_of(app)) {
                         std::lock_guard lock(st->mutex);
                         st->page_ready = true;
                       }
                       return nullptr;
                     });
}

}  // namespace pointer
