// The start-up permissions rule: when the tour opens on its permissions step.
#include <gtest/gtest.h>

#include "integration/startup.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/headless/driver.hpp"
#include "harness.hpp"
#include "support/wait.hpp"

TEST(StartupPermissions, WhenToPrompt) {
  struct Case {
    bool tour_shown, resume, missing;
    const char* checked;
    bool prompt;
  };
  for (const Case& c : {
           Case{false, true, true, "0.9.0", false},  // first start: the tour covers it
           Case{true, false, false, "0.9.0", false},  // everything granted
           Case{true, false, true, "1.0.0", false},   // missing, already asked in this version
           Case{true, false, true, "0.9.0", true},    // missing, after an update
           Case{true, true, false, "1.0.0", true},    // resuming a permission flow
       })
    EXPECT_EQ(lib::should_prompt_permissions(c.tour_shown, c.resume, c.missing, c.checked, "1.0.0"),
              c.prompt)
        << c.tour_shown << c.resume << c.missing << c.checked;
}

namespace {

std::atomic<int> tours_opened{0};

std::unique_ptr<framework::headless::Driver> started_app() {
  framework::Builder b;
  auto d = std::make_unique<framework::headless::Driver>(std::move(b), integration_test::context());
  settings::Settings prefs;  // a first launch: the tour is to come
  lib::StartupJobs jobs;
  jobs.open_tour = [](framework::App&) { ++tours_opened; };
  d->on_main([&] { lib::start_jobs(d->app(), prefs, jobs); });
  return d;
}

}  // namespace

// The first launch's tour comes a moment after the start, once; a program that quits
// within that moment is not reached by it afterwards.
TEST(StartupJobs, TheTourOpensOnceAndNeverOnceTheApplicationIsGone) {
  tours_opened = 0;
  {
    auto running = started_app();
    EXPECT_TRUE(test_support::wait_until([] { return tours_opened == 1; }, "the tour to open"));
  }
  started_app().reset();  // gone at once
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));  // past the tour's moment
  EXPECT_EQ(tours_opened, 1);
}
