#include "platform/clock.hpp"

#include <atomic>

namespace platform {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point mono() const override {
    return std::chrono::steady_clock::now();
  }
};

RealClock real_clock;
std::atomic<Clock*> current{nullptr};

}  // namespace

Clock& system_clock() { return real_clock; }

Clock& clock() {
  Clock* c = current.load(std::memory_order_acquire);
  return c ? *c : real_clock;
}

void set_clock(Clock* clock) { current.store(clock, std::memory_order_release); }

}  // namespace platform
