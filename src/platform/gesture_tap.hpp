#pragma once
// What the desktop layer's Super-drag watcher and the marking share: the strokes it hands
// over, in physical pixels of the whole desktop, and what it is given to run with. The
// watcher (on X11 a passive grab on the root window) lives in the Linux layer; what turns
// strokes into a marking is in marking/gesture.hpp.
#include <atomic>
#include <chrono>
#include <functional>

namespace gesture {

inline constexpr double kDragThreshold = 5.0;

struct GestureStroke {
  enum class Kind { Begin, Move, End };
  Kind kind = Kind::Begin;
  double x = 0;
  double y = 0;
};

// A grab is in place and events are being read.
inline std::atomic<bool> TAP_RUNNING{false};

// What the desktop layer's watcher is given: where strokes go and the start test.
struct TapParts {
  std::function<void(const GestureStroke&)> sink;
  std::function<bool(double, double)> start_test;
  // True once the program is ending; the watcher then returns.
  std::function<bool()> stopping;
  // Waits between grabs; false when the program is ending meanwhile.
  std::function<bool(std::chrono::steady_clock::duration)> pause;
};
// The watcher's body; returns once `stopping` holds.
using TapRunner = std::function<void(TapParts)>;

}  // namespace gesture

namespace platform::x11 {
// The X11 watcher: a passive grab of Super + left button (with every lock combination) on
// the root window of $DISPLAY, pointer events synchronous so that a refused press can be
// replayed to the application under it. Defined in the Linux layer; never returns.
void run_gesture_grab(gesture::TapParts parts);
}  // namespace platform::x11
