#pragma once
// The asynchronous runtime: one io_context run by a few threads for tasks and timers, and
// a pool for blocking work (files, capture, HTTP).
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>
#include <vector>

namespace framework {

class Runtime {
 public:
  explicit Runtime(unsigned io_threads = 3, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking() { return blocking_; }

  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(io_, std::forward<Awaitable>(task), asio::detached);
  }
  template <class F>
  void post_blocking(F&& f) {
    asio::post(blocking_, std::forward<F>(f));
  }

  // Stops the io threads and the pool and waits for them.
  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

}  // namespace framework
