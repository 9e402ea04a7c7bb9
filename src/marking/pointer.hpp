#pragma once
// The pointer window: a transparent, click-through window over the display holding the
// marked region, on which the card can point at a spot of the marked picture with a short
// label. The page draws the pointer; this side keeps where it points, places the window on
// the right display and turns picture pixels into the window's points.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/geometry.hpp"

namespace lib {
class Commands;
}

namespace pointer {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::pointer";

struct Target {
  double x = 0;  // physical pixels of the desktop
  double y = 0;
  std::string label;
  bool operator==(const Target&) const = default;
};

// A spot in pixels of the marked picture.
struct Spot {
  double x = 0;
  double y = 0;
  std::string label;
};

// Managed state; every field under `mutex`.
struct PointerState {
  std::mutex mutex;
  std::optional<Target> target;
  std::optional<framework::Point> placed_on;  // the display the window was last sized to
  bool page_ready = false;
};

// The "pointer" window, built hidden and click-through when it is missing.
std::expected<framework::Window, std::string> ensure_window(framework::App& app);

// Points at `spot` of the picture shown at `frame` (physical pixels) whose size is
// `width` × `height` pixels. No spot, a spot more than 4 pixels off the picture, or a
// picture or frame without area hides the pointer.
void point_at(framework::App& app, const framework::Rect& frame, std::uint32_t width,
              std::uint32_t height, const std::optional<Spot>& spot);
// Without a compositor the window is not a sheet over the display but a box of this many
// points around the spot, the spot this far from its top-left corner: room for the dot and
// a label right of it and below.
inline constexpr framework::Size kCompactSize{340, 64};
inline constexpr framework::Point kCompactDot{20, 20};
// The box (physical pixels) for a spot at (x, y) on a display with `monitor` and `scale`,
// kept on the display.
framework::Rect compact_frame(const framework::Rect& monitor, double scale, double x, double y);

// Hides the pointer at once and the window 300 ms later, unless pointing began again.
void hide(framework::App& app);
std::optional<Target> current_target(framework::App& app);
// Whether the pointer page has said it is loaded.
bool is_page_ready(framework::App& app);

// pointer_page_ready.
void register_commands(lib::Commands& commands);

}  // namespace pointer
