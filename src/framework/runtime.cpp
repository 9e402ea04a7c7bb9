#include "framework/runtime.hpp"

#include <pthread.h>

namespace framework {

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  for (unsigned i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "brisklet-rt");
      io_.run();
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace framework
