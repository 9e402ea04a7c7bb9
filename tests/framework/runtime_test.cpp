// The runtime: jobs that throw end as failures of their own, never the process, and short
// blocking jobs run while long ones wait.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "framework/runtime.hpp"
#include "support/wait.hpp"

using framework::BlockingPool;
using framework::Runtime;
using test_support::wait_ready;
using test_support::wait_until;

namespace {

// A latch the slow jobs wait on; opened by the test, or at the latest when it goes away.
class Gate {
 public:
  Gate() : opened_(promise_.get_future().share()) {}
  ~Gate() { open(); }
  void open() {
    std::call_once(once_, [&] { promise_.set_value(); });
  }
  // What a slow job does: wait until the test opens the gate (bounded, so that a broken
  // pool cannot keep the test running).
  bool wait() const { return opened_.wait_for(test_support::kWaitLimit) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::once_flag once_;
};

}  // namespace

TEST(BlockingPool, AThrowingJobBecomesItsFailureAndThePoolGoesOn) {
  Runtime runtime(1);
  struct Case {
    const char* name;
    std::function<void()> job;
    std::string failure;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("type_error.316: invalid UTF-8"); },
       "type_error.316: invalid UTF-8"},
      {"something else", [] { throw 42; }, "an exception of an unknown kind"},
  };
  for (auto& c : cases) {
    std::promise<std::string> failed;
    auto got = failed.get_future();
    runtime.post_blocking(c.job, [&](const std::string& text) { failed.set_value(text); });
    ASSERT_TRUE(wait_ready(got, std::string("the failure of ") + c.name));
    EXPECT_EQ(got.get(), c.failure) << c.name;
  }
  // A job without a failure handler that throws is only logged.
  runtime.post_blocking([] { throw std::logic_error("nobody listens"); });
  // A failure handler that throws as well does not end the process either.
  runtime.post_blocking([] { throw std::logic_error("first"); },
                        [](const std::string&) { throw std::logic_error("second"); });
  std::promise<void> ran;
  auto later = ran.get_future();
  runtime.post_blocking([&] { ran.set_value(); });
  EXPECT_TRUE(wait_ready(later, "a job after the ones that threw"));
}

TEST(BlockingPool, AThrowingHandlerOnTheIoThreadsIsLogged) {
  Runtime runtime(1);
  asio::post(runtime.io(), [] { throw std::runtime_error("a broken timer"); });
  std::promise<void> ran;
  auto later = ran.get_future();
  asio::post(runtime.io(), [&] { ran.set_value(); });
  EXPECT_TRUE(wait_ready(later, "a handler after the one that threw"));
}

TEST(BlockingPool, AShortJobRunsWhileMoreSlowJobsWaitThanThereAreCoreThreads) {
  BlockingPool pool({.core_threads = 4, .max_threads = 64});
  Gate gate;
  constexpr int kSlow = 8;  // twice the core threads, as with a few slow asks and redraws
  std::atomic<int> waiting{0}, finished{0};
  for (int i = 0; i < kSlow; ++i)
    ASSERT_TRUE(pool.post([&] {
      ++waiting;
      if (gate.wait()) ++finished;
    }));
  ASSERT_TRUE(wait_until([&] { return waiting.load() == kSlow; }, "every slow job to start"));

  std::promise<void> short_done;
  auto done = short_done.get_future();
  ASSERT_TRUE(pool.post([&] { short_done.set_value(); }));
  ASSERT_TRUE(wait_ready(done, "the short job while the slow jobs wait"));
  EXPECT_EQ(finished.load(), 0) << "the slow jobs were still waiting when the short one ran";
  EXPECT_GE(pool.threads(), unsigned{kSlow + 1});

  gate.open();
  EXPECT_TRUE(wait_until([&] { return finished.load() == kSlow; }, "the slow jobs to end"));
}

TEST(BlockingPool, JobsQueueOnlyPastTheCapAndExtraThreadsEndWhenIdle) {
  BlockingPool pool({.core_threads = 1, .max_threads = 2, .keep_alive = std::chrono::milliseconds(1)});
  Gate gate;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post([&] {
    ++started;
    gate.wait();
  }));
  ASSERT_TRUE(wait_until([&] { return started.load() == 2; }, "two jobs on the two threads"));
  EXPECT_EQ(pool.threads(), 2u);
  EXPECT_EQ(pool.queued(), 1u);
  gate.open();
  EXPECT_TRUE(wait_until([&] { return started.load() == 3; }, "the queued job"));
  EXPECT_TRUE(wait_until([&] { return pool.threads() == 1u; }, "the extra thread to end"));
}

TEST(BlockingPool, AStoppedPoolDropsWhatWasQueuedAndRefusesMore) {
  BlockingPool pool({.core_threads = 1, .max_threads = 1});
  Gate gate;
  std::atomic<bool> started{false}, second_ran{false};
  auto held = std::make_shared<int>(0);
  ASSERT_TRUE(pool.post([&] {
    started = true;
    gate.wait();
  }));
  ASSERT_TRUE(wait_until([&] { return started.load(); }, "the first job"));
  ASSERT_TRUE(pool.post([&, held] { second_ran = true; }));
  EXPECT_EQ(held.use_count(), 2);
  pool.stop();
  EXPECT_EQ(held.use_count(), 1) << "a dropped job lets go of what it held";
  EXPECT_FALSE(pool.post([] {}));
  gate.open();
  pool.join();
  EXPECT_FALSE(second_ran.load());
}

TEST(Runtime, JobsThatRunForTheLifeOfTheProgramEndWhenItStops) {
  std::atomic<bool> looped_out{false}, woken{false}, paused_after{true};
  std::mutex m;
  std::condition_variable cv;
  {
    framework::Runtime runtime(1);
    std::atomic<int> started{0};
    // A loop that pauses, and one that waits on a condition of its own that the stop wakes.
    runtime.post_blocking([&] {
      ++started;
      while (runtime.pause(std::chrono::hours(1))) {
      }
      looped_out = true;
      paused_after = runtime.pause(std::chrono::hours(1));
    });
    runtime.on_stop([&] {
      std::lock_guard lock(m);
      cv.notify_all();
    });
    runtime.post_blocking([&] {
      ++started;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return runtime.stopping(); });
      woken = true;
    });
    ASSERT_TRUE(wait_until([&] { return started.load() == 2; }, "both loops"));
    EXPECT_FALSE(runtime.stopping());
    runtime.stop();  // returns only once both have ended
    EXPECT_TRUE(looped_out.load());
    EXPECT_TRUE(woken.load());
    EXPECT_FALSE(paused_after.load());
    // A wake asked for after the stop began is called at once.
    bool late = false;
    runtime.on_stop([&] { late = true; });
    EXPECT_TRUE(late);
  }
}
