/*
 * Runs asynchronous handlers on a few io threads and blocking jobs on a pool that grows and
 * shrinks with demand. A posted job goes into a queue under the pool's mutex, and a worker takes
 * it out and runs it with the mutex released. Ended workers hand over their thread handles, which
 * a later post or join collects. Stopping the runtime first wakes waiting jobs, then ends the io
 * threads, and drains the pool last.
 */
#include "framework/runtime.hpp"

#include <pthread.h>

#include <algorithm>

#include "framework/log.hpp"

namespace framework {
namespace {

constexpr std::string_view kTarget = "framework::runtime";

}  // namespace

std::string exception_text(std::exception_ptr error) {
  // rethrow_exception must not be given a null pointer.
  if (!error) return "no exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of an unknown kind";
  }
}

// ---- BlockingPool ---------------------------------------------------------------------------

BlockingPool::Settings BlockingPool::normalised(Settings s) {
  // At least one core thread, and never a maximum below the core count: core 8 with max 4 becomes
  // 8 and 8.
  s.core_threads = std::max(s.core_threads, 1u);
  s.max_threads = std::max(s.max_threads, s.core_threads);
  return s;
}

BlockingPool::BlockingPool(Settings settings) : settings_(normalised(settings)) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < settings_.core_threads; ++i) start_thread();
}

BlockingPool::~BlockingPool() {
  stop();
  join();
}

// The caller holds mutex_, so the new thread blocks at the start of work until its handle is
// stored in the list. work later moves that handle out through the same iterator.
void BlockingPool::start_thread() {
  threads_.emplace_front();
  auto self = threads_.begin();
  ++running_;
  *self = std::thread([this, self] { work(self); });
}

bool BlockingPool::post(Job job, FailureFn on_failure) {
  // Comes before the lock because join_finished takes the same mutex.
  join_finished();
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  // Queued before the check below so that this job counts: with two idle threads, a third waiting
  // job makes 3 > 2 and starts a thread, up to the maximum.
  queue_.push_back({std::move(job), std::move(on_failure)});
  // Every idle thread takes one queued job; a job no idle thread will take gets a thread
  // of its own rather than waiting behind jobs that may run for minutes.
  if (queue_.size() > idle_ && running_ < settings_.max_threads) start_thread();
  wake_.notify_one();
  return true;
}

void BlockingPool::work(std::list<std::thread>::iterator self) {
  pthread_setname_np(pthread_self(), "brisklet-pool");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) break;
    if (queue_.empty()) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, settings_.keep_alive,
                                        [&] { return stopped_ || !queue_.empty(); });
      --idle_;
      // A false result means the time ran out with no job and no stop. The count alone decides who
      // is extra, so a thread started at construction may end while a later one stays.
      if (!woken && running_ > settings_.core_threads) break;
      continue;
    }
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      entry.job();
    } catch (...) {
      const auto error = std::current_exception();
      Runtime::log_escaped("a job on the blocking pool", error);
      if (entry.on_failure) {
        try {
          entry.on_failure(exception_text(error));
        } catch (...) {
          Runtime::log_escaped("the failure handler of a job", std::current_exception());
        }
      }
    }
    // What the job held goes away outside the lock: its destructors may post again.
    entry = Entry{};
    lock.lock();
  }
  --running_;
  // A thread cannot join itself, so it leaves its handle for join_finished.
  finished_.push_back(std::move(*self));
  threads_.erase(self);
  ended_.notify_all();
}

void BlockingPool::join_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(finished_);
  }
  for (auto& t : done)
    if (t.joinable()) t.join();
}

void BlockingPool::stop() {
  // Declared outside the lock's scope so that the dropped jobs are destroyed after it is released;
  // their destructors may call post, which locks mutex_. Their failure handlers are not called.
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
    wake_.notify_all();
  }
}

// Needs stop() first: otherwise at least one core thread keeps waiting for work and running_ never
// reaches zero.
void BlockingPool::join() {
  {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
  }
  join_finished();
}

unsigned BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t BlockingPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ---- Runtime --------------------------------------------------------------------------------

Runtime::Runtime(unsigned io_threads, BlockingPool::Settings blocking)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking) {
  // The work guard already exists here, so run() does not return while there is nothing to do.
  for (unsigned i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "brisklet-rt");
      run_io();
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::run_io() {
  // A handler that throws leaves run(); the thread logs it and goes back to work, so one
  // broken timer or task does not end the process.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
      log_escaped("a handler on the runtime", std::current_exception());
    }
  }
}

void Runtime::log_escaped(std::string_view what, std::exception_ptr error) {
  framework::log::error(kTarget, "runtime: {} broke off: {}", what, exception_text(error));
}

bool Runtime::pause(std::chrono::steady_clock::duration wait) {
  std::unique_lock lock(stop_mutex_);
  // wait_for returns the predicate's value: a full wait gives true, a stop gives false, at once if
  // it has already begun.
  return !stop_cv_.wait_for(lock, wait, [&] { return stopping_; });
}

bool Runtime::stopping() const {
  std::lock_guard lock(stop_mutex_);
  return stopping_;
}

void Runtime::on_stop(std::function<void()> wake) {
  {
    // stop() sets the flag and takes the list under this same lock, so a handler is either stored
    // in time or called below, not lost between the two.
    std::lock_guard lock(stop_mutex_);
    if (!stopping_) {
      stop_wakes_.push_back(std::move(wake));
      return;
    }
  }
  wake();
}

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
    wakes.swap(stop_wakes_);
  }
  stop_cv_.notify_all();
  // Called before the pool is joined, since a job still waiting on something of its own would hold
  // up that join. One handler that throws does not keep the rest from running.
  for (auto& wake : wakes) {
    try {
      wake();
    } catch (...) {
      log_escaped("a stop handler", std::current_exception());
    }
  }
  guard_.reset();
  // Makes run() return without waiting for pending timers and tasks, which resetting the guard
  // alone would not do.
  io_.stop();
  // A thread cannot join itself, so stop() must be called from outside the io threads.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace framework
