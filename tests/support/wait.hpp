#pragma once
// Waits of the tests, each with a limit and a name: a wait that runs out says what it
// waited for instead of hanging the test until CTest ends it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace test_support {

using namespace std::chrono_literals;

// Long enough for a loaded machine; a wait only takes it when something is wrong.
inline constexpr std::chrono::milliseconds kWaitLimit = 20s;

inline std::string gave_up(std::string_view what, std::chrono::milliseconds limit) {
  return "gave up after " + std::to_string(limit.count()) + " ms waiting for " +
         std::string(what);
}

// Polls `done` until it holds or `limit` passes.
template <class Pred>
::testing::AssertionResult wait_until(Pred&& done, std::string_view what,
                                      std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline)
      return ::testing::AssertionFailure() << gave_up(what, limit);
    std::this_thread::sleep_for(1ms);
  }
}

// Waits for a future to be ready.
template <class Future>
::testing::AssertionResult wait_ready(const Future& future, std::string_view what,
                                      std::chrono::milliseconds limit = kWaitLimit) {
  if (future.wait_for(limit) == std::future_status::ready) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << gave_up(what, limit);
}

// For waits outside a test body (destructors, helper threads) where a failure cannot be
// reported through an assertion: the message goes to the standard error stream and the
// process ends, so that the run stops at once with the reason instead of at CTest's limit.
[[noreturn]] inline void abandon(std::string_view what, std::chrono::milliseconds limit) {
  std::fprintf(stderr, "%s\n", gave_up(what, limit).c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace test_support
