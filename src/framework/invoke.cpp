/*
 * Passes the first result given to any copy of a Reply to the shared sink; when the last copy goes
 * unsent, the shared state's destructor passes a failure instead.
 */
#include "framework/invoke.hpp"

#include <atomic>
#include <mutex>

namespace framework {

struct Reply::Shared {
  Sink sink;
  std::once_flag once;
  std::atomic<bool> sent{false};
  ~Shared() {
    if (!sent.load()) sink(std::unexpected(std::string("the command ended without a reply")));
  }
};

Reply::Reply(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Reply::send(CommandResult result) const {
  if (!shared_) return;
  std::call_once(shared_->once, [&] {
    shared_->sent.store(true);
    shared_->sink(result);
  });
}

bool Reply::sent() const { return shared_ && shared_->sent.load(); }

}  // namespace framework
