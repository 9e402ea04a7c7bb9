/*
 * Picks a display, computes a window frame next to a region of it, and moves the window there. The
 * display data is gathered once into a plain snapshot, and the choice and the arithmetic work on
 * that alone, without asking the window system. Sizes come in as points, are multiplied by the
 * chosen display's scale for the computation, and are divided by the same scale when the frame is
 * applied. The scale therefore travels with the frame in the result.
 */
#include "services/placement.hpp"

#include <algorithm>
#include <cmath>

namespace mark {
namespace {

using framework::Point;
using framework::Rect;

// In points; multiplied by the display's scale.
constexpr double kGap = 14;
// Taken off the gap, so at scale 1 a frame placed to the right starts 14 - 26 = -12 from the
// region's edge, which is 12 inside it.
constexpr double kMargin = 26;
constexpr double kLift = 10;
// A frame this close to the display's edge still counts as inside.
constexpr double kTolerance = 0.5;

// Half-open, so a point on the border shared by two adjacent displays belongs to one of them only.
bool contains(const Rect& r, double x, double y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// Each overlap is held at zero before multiplying; otherwise a frame apart from the display on
// both axes would yield a positive product of two negatives.
double visible_area(const Rect& m, double x, double y, double w, double h) {
  double vw = std::max(std::min(m.x + m.width, x + w) - std::max(m.x, x), 0.0);
  double vh = std::max(std::min(m.y + m.height, y + h) - std::max(m.y, y), 0.0);
  return vw * vh;
}

}  // namespace

std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& monitors,
                                        std::optional<Point> preferred, double x, double y) {
  std::optional<Monitor> first;
  for (const auto& m : monitors) {
    if (!contains(m.frame, x, y)) continue;
    // Several frames can hold the point when displays overlap, as mirrored ones do. The comparison
    // is exact, so the preferred corner has to be an unrounded frame origin.
    if (preferred && m.frame.x == preferred->x && m.frame.y == preferred->y) return m;
    if (!first) first = m;
  }
  return first;
}

std::optional<Monitor> monitor_under_cursor(const Screens& screens) {
  if (!screens.pointer) return std::nullopt;
  return monitor_at_point(screens.monitors, std::nullopt, screens.pointer->x, screens.pointer->y);
}

Rect compute_beside_frame(const Rect& monitor, const std::optional<Rect>& region, double s,
                          double width, double height) {
  const double mx = monitor.x, my = monitor.y, mw = monitor.width, mh = monitor.height;
  double W = width * s, H = height * s;
  // Shrink to fit, keeping the proportions; never grow.
  double f = std::min({mw / W, mh / H, 1.0});
  // For example, 1000 × 800 points at scale 2 are 2000 × 1600 pixels; on a 1920 × 1080 display f
  // is 0.675, giving 1350 × 1080.
  W *= f;
  H *= f;

  double x, y;
  if (!region) {
    x = mx + mw / 2 - W / 2;
    y = my + mh / 2 - H / 2;
  } else {
    const double rx = region->x, ry = region->y, rw = region->width, rh = region->height;
    const double g = kGap * s, m = kMargin * s;
    auto clamp_x = [&](double v) { return std::min(std::max(v, mx), mx + mw - W); };
    auto clamp_y = [&](double v) { return std::min(std::max(v, my), my + mh - H); };
    // Each candidate is clamped along the region's side only; the other axis stays free so that
    // fits() can reject it. With a 1920 × 1080 display at the origin, scale 1, region 500,400 of
    // 200 × 100 and window 400 × 300: right is 688,364, left 112,364, below 400,488 and above
    // 400,112. All four fit, so right is taken.
    const Point right{rx + rw + g - m, clamp_y(ry - m - kLift * s)};
    const Point left{rx - g + m - W, clamp_y(ry - m - kLift * s)};
    const Point below{clamp_x(rx + rw / 2 - W / 2), ry + rh + g - m};
    const Point above{clamp_x(rx + rw / 2 - W / 2), ry - g + m - H};
    auto fits = [&](const Point& p) {
      return p.x >= mx - kTolerance && p.y >= my - kTolerance &&
             p.x + W <= mx + mw + kTolerance && p.y + H <= my + mh + kTolerance;
    };
    std::optional<Point> chosen;
    // The order of this list is the order of preference.
    for (const Point& p : {right, left, below, above})
      if (fits(p)) {
        chosen = p;
        break;
      }
    if (!chosen) {
      // Nowhere fits whole: the side that shows more of the window, the right on a tie.
      chosen = visible_area(monitor, left.x, left.y, W, H) >
                       visible_area(monitor, right.x, right.y, W, H)
                   ? left
                   : right;
    }
    x = chosen->x;
    y = chosen->y;
  }
  // Pulls the fallback side, or a frame accepted within the tolerance, fully onto the display. The
  // lower bound is applied last, so the left and top edges win if rounding leaves the window a
  // hair too large.
  x = std::max(std::min(x, mx + mw - W), mx);
  y = std::max(std::min(y, my + mh - H), my);
  return {x, y, W, H};
}

std::optional<Monitor> choose_monitor(const Screens& screens, const std::optional<Rect>& region,
                                      std::optional<Point> remembered) {
  std::optional<Monitor> chosen;
  if (region)
    chosen = monitor_at_point(screens.monitors, remembered, region->x + region->width / 2,
                              region->y + region->height / 2);
  // Reached without a region, and also when the region's centre lies on no display.
  if (!chosen) chosen = monitor_under_cursor(screens);
  if (!chosen) chosen = screens.current;
  if (!chosen) chosen = screens.primary;
  return chosen;
}

std::optional<Placement> beside_region(const Screens& screens, const std::optional<Rect>& region,
                                       std::optional<Point> remembered, double width,
                                       double height) {
  auto monitor = choose_monitor(screens, region, remembered);
  if (!monitor) return std::nullopt;
  return Placement{compute_beside_frame(monitor->frame, region, monitor->scale, width, height),
                   monitor->scale};
}

void apply_window_frame(const framework::Window& window, const Rect& frame, double scale) {
  double s = scale > 0 ? scale : 1.0;  // also catches NaN
  window.set_frame({frame.x / s, frame.y / s, frame.width / s, frame.height / s});
}

std::optional<Placement> place_window_beside_region(const framework::Window& window,
                                                    const Screens& screens,
                                                    const std::optional<Rect>& region,
                                                    std::optional<Point> remembered,
                                                    double width, double height) {
  auto placement = beside_region(screens, region, remembered, width, height);
  if (!placement) {
    // With no display there is no scale to convert by, so the position is kept as the window
    // reports it.
    Rect now = window.frame();
    window.set_frame({now.x, now.y, width, height});
    return std::nullopt;
  }
  apply_window_frame(window, placement->frame, placement->scale);
  return placement;
}

}  // namespace mark

namespace mark {

// Leaves `current` empty; unless the caller fills it in, choose_monitor goes from the pointer
// straight to the primary display.
Screens screens_of(framework::App& app) {
  Screens s;
  for (const auto& m : app.monitors()) {
    Monitor monitor{m.frame, m.work_area, m.scale};
    s.monitors.push_back(monitor);
    if (m.primary) s.primary = monitor;
  }
  // With no display flagged as primary the first one stands in, so `primary` is empty only when
  // there are no displays.
  if (!s.primary && !s.monitors.empty()) s.primary = s.monitors.front();
  s.pointer = app.pointer_position();
  return s;
}

}  // namespace mark
