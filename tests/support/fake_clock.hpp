#pragma once
// A clock for tests: wall time is set by hand, and advance() moves wall and monotonic
// time together, so code under test sees time pass without waiting.
#include <chrono>
#include <mutex>

#include "platform/clock.hpp"

namespace platform::testing {

class FakeClock final : public Clock {
 public:
  // Starts at 2024-01-01T00:00:00Z.
  FakeClock();
  explicit FakeClock(std::chrono::system_clock::time_point wall);

  std::chrono::system_clock::time_point wall() const override;
  std::chrono::steady_clock::time_point mono() const override;

  void set_wall(std::chrono::system_clock::time_point wall);
  void advance(std::chrono::nanoseconds by);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_;
};

// Makes a clock the process's current clock for the life of this object.
class UseClock {
 public:
  explicit UseClock(Clock& clock) { set_clock(&clock); }
  ~UseClock() { set_clock(nullptr); }
  UseClock(const UseClock&) = delete;
  UseClock& operator=(const UseClock&) = delete;
};

}  // namespace platform::testing
