#pragma once
// Wall-clock and monotonic time behind one small interface, so that code that waits,
// stamps or compares times can be driven by a fake clock in tests.
#include <chrono>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time: stamps, dates written to files and replies.
  virtual std::chrono::system_clock::time_point wall() const = 0;
  // Never goes backwards: intervals, time-outs, debouncing.
  virtual std::chrono::steady_clock::time_point mono() const = 0;
};

// The machine's real clock.
Clock& system_clock();

// The process-wide current clock: the real one unless a test installed another.
Clock& clock();

// Installs `clock` as the current clock; nullptr goes back to the real one. The clock
// must outlive its use; any thread may read the current clock meanwhile.
void set_clock(Clock* clock);

}  // namespace platform
