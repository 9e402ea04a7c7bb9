/*
 * Keeps a wall time and a monotonic time as plain values behind one mutex, so a test can move them
 * while other threads read. Neither ticks by itself.
 */
#include "support/fake_clock.hpp"

namespace platform::testing {

FakeClock::FakeClock() : FakeClock(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}) {}

// The monotonic origin is arbitrary but far from zero, like a real steady clock's.
FakeClock::FakeClock(std::chrono::system_clock::time_point wall)
    : wall_(wall), mono_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1000)) {}

std::chrono::system_clock::time_point FakeClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::mono() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

// Leaves mono_ alone: a jump of the wall time, even backwards, does not shift deadlines measured
// on mono().
void FakeClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

void FakeClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
}

}  // namespace platform::testing
