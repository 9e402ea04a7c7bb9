#pragma once
// The asynchronous runtime: one io_context run by a few threads for tasks and timers, and
// a pool for blocking work (files, capture, HTTP).
//
// Blocking jobs wait for very different lengths of time: a model request holds its thread
// for minutes while the stream runs, a file read for a millisecond. A pool of a fixed size
// lets a handful of long waits starve every short job behind them, so the pool keeps a few
// threads and starts another whenever a job would otherwise have to queue, up to a high
// cap; threads beyond the core ones end after a while without work.
//
// No job ends the process: an exception that leaves a job, a timer handler or a spawned
// task is logged, and a job posted with a failure handler gets its failure through it.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace framework {

// What an escaped exception says, for a log line and a failure text.
std::string exception_text(std::exception_ptr error);

class BlockingPool {
 public:
  using Job = std::move_only_function<void()>;
  // Gets the text of the exception that ended the job.
  using FailureFn = std::move_only_function<void(const std::string&)>;

  struct Settings {
    unsigned core_threads = 4;   // kept while idle
    unsigned max_threads = 64;   // beyond this, jobs queue
    std::chrono::milliseconds keep_alive{10000};  // idle time after which an extra thread ends
  };

  BlockingPool() : BlockingPool(Settings{}) {}
  explicit BlockingPool(Settings settings);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread. Returns false (and drops the job) once the pool stopped.
  bool post(Job job, FailureFn on_failure = {});

  // No new jobs; queued jobs that have not started are dropped. Running jobs go on.
  void stop();
  // Waits for every pool thread to end (after stop()).
  void join();

  // For tests and diagnostics.
  unsigned threads() const;
  std::size_t queued() const;

 private:
  struct Entry {
    Job job;
    FailureFn on_failure;
  };
  static Settings normalised(Settings s);
  void start_thread();  // with mutex_ held
  void work(std::list<std::thread>::iterator self);
  void join_finished();

  const Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;   // workers: a job or the stop
  std::condition_variable ended_;  // join(): a thread ended
  std::deque<Entry> queue_;
  std::list<std::thread> threads_;
  std::vector<std::thread> finished_;  // ended threads still to be joined
  unsigned running_ = 0;  // threads that have not ended
  unsigned idle_ = 0;     // threads waiting for a job
  bool stopped_ = false;
};

class Runtime {
 public:
  explicit Runtime(unsigned io_threads = 3, BlockingPool::Settings blocking = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // A spawned task that ends with an exception is logged; nothing else sees it.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(io_, std::forward<Awaitable>(task), [](std::exception_ptr error, auto&&...) {
      if (error) log_escaped("a task on the runtime", error);
    });
  }

  // Blocking work. An exception that leaves `f` is logged, and `on_failure` (when given)
  // is called with its text so that the job's owner can report the job as failed.
  template <class F>
  void post_blocking(F&& f) {
    blocking_.post(BlockingPool::Job(std::forward<F>(f)));
  }
  template <class F, class G>
  void post_blocking(F&& f, G&& on_failure) {
    blocking_.post(BlockingPool::Job(std::forward<F>(f)),
                   BlockingPool::FailureFn(std::forward<G>(on_failure)));
  }

  // Stops the io threads and the pool and waits for them.
  void stop();

  // For jobs on the pool that wait or run for the life of the program: the runtime drains
  // the pool when it stops, so such a job waits with pause() (which ends early, giving
  // false, once the runtime is stopping) and returns when stopping() holds.
  bool pause(std::chrono::steady_clock::duration wait);
  bool stopping() const;
  // Called once when stopping begins, before the pool is drained (at once when it began
  // already): wakes a job that waits on something of its own.
  void on_stop(std::function<void()> wake);

  static void log_escaped(std::string_view what, std::exception_ptr error);

 private:
  void run_io();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  BlockingPool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  mutable std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<std::function<void()>> stop_wakes_;
};

}  // namespace framework
