#pragma once
// Placing a window beside the marked part of the screen, on the same display: display
// look-up, the frame beside a region, and moving a window to a frame. All coordinates are
// physical pixels of the whole desktop unless a name says otherwise.
#include <optional>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"

namespace mark {

struct Monitor {
  framework::Rect frame;      // the whole display
  framework::Rect work_area;  // the display less panels and docks
  double scale = 1.0;
  bool operator==(const Monitor&) const = default;
};

// What the window system tells about the displays at one moment.
struct Screens {
  std::vector<Monitor> monitors;
  std::optional<framework::Point> pointer;  // the mouse pointer
  std::optional<Monitor> current;           // the display the window is on now
  std::optional<Monitor> primary;
};

struct Placement {
  framework::Rect frame;
  double scale = 1.0;
  bool operator==(const Placement&) const = default;
};

// The monitors whose frame contains the point (left and top edges inside, right and bottom
// outside); of those the one at `preferred` (its frame's top-left corner), else the first.
std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& monitors,
                                        std::optional<framework::Point> preferred, double x,
                                        double y);
std::optional<Monitor> monitor_under_cursor(const Screens& screens);

// The frame of a window of `width` × `height` points beside `region` on the display with
// frame `monitor` and `scale`: shrunk to fit the display, then right of the region, else
// left, below, above; when none fits, the better of right and left; always clamped onto
// the display. Without a region the window is centred.
framework::Rect compute_beside_frame(const framework::Rect& monitor,
                                     const std::optional<framework::Rect>& region, double scale,
                                     double width, double height);

// The display for a window beside `region`: the one holding the region's centre (the one at
// `remembered`, the display of the latest marking, when several do), else the one under the
// pointer, else the window's current display, else the primary one. None without displays.
std::optional<Monitor> choose_monitor(const Screens& screens,
                                      const std::optional<framework::Rect>& region,
                                      std::optional<framework::Point> remembered);
std::optional<Placement> beside_region(const Screens& screens,
                                       const std::optional<framework::Rect>& region,
                                       std::optional<framework::Point> remembered, double width,
                                       double height);

// Moves and sizes the window to a frame in physical pixels; the window takes logical units,
// so everything is divided by `scale` (0 or below counts as 1).
void apply_window_frame(const framework::Window& window, const framework::Rect& frame,
                        double scale);

// Chooses, computes and applies; returns where the window went (for the gesture's card
// rectangle), or none when no display was known: then only the window's size is set, in
// logical units.
std::optional<Placement> place_window_beside_region(const framework::Window& window,
                                                    const Screens& screens,
                                                    const std::optional<framework::Rect>& region,
                                                    std::optional<framework::Point> remembered,
                                                    double width, double height);

}  // namespace mark

namespace mark {

// The displays and the pointer as the window system reports them now.
Screens screens_of(framework::App& app);

}  // namespace mark
