/*
 * Keeps secrets in a map keyed by service and account, with one mutex over the map, the counters
 * and the switches. Code under test uses read(), write() and remove(), while the test reaches the
 * same entries through put() and get(), which ignore a hold or a set write failure. A hold stops
 * read() only.
 */
#include "support/fake_keychain.hpp"

#include "support/wait.hpp"

namespace platform::testing {

std::expected<std::optional<std::string>, std::string> FakeKeychain::read(
    const std::string& service, const std::string& account) {
  std::unique_lock lock(mutex_);
  if (held_) {
    ++waiting_;
    // Waiting gives up the mutex, which lets release_reads() and waiting_reads() in. A read that
    // times out returns before ++reads_, so it is not counted.
    const bool let_go = released_.wait_for(lock, test_support::kWaitLimit, [&] { return !held_; });
    --waiting_;
    if (!let_go) return std::unexpected(test_support::gave_up("the test to let a keychain read go",
                                                              test_support::kWaitLimit));
  }
  ++reads_;
  auto it = entries_.find({service, account});
  // A missing entry is a success without a value, distinct from an error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> FakeKeychain::write(const std::string& service,
                                                     const std::string& account,
                                                     const std::string& secret) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a refused write shows in writes() although it stores
  // nothing.
  ++writes_;
  if (write_failure_) return std::unexpected(*write_failure_);
  entries_[{service, account}] = secret;
  return {};
}

std::expected<void, std::string> FakeKeychain::remove(const std::string& service,
                                                      const std::string& account) {
  std::lock_guard lock(mutex_);
  if (write_failure_) return std::unexpected(*write_failure_);
  entries_.erase({service, account});
  return {};
}

std::optional<std::string> FakeKeychain::get(const std::string& service,
                                             const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FakeKeychain::put(const std::string& service, const std::string& account, std::string secret) {
  std::lock_guard lock(mutex_);
  entries_[{service, account}] = std::move(secret);
}

void FakeKeychain::fail_writes(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(message);
}

int FakeKeychain::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int FakeKeychain::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeKeychain::hold_reads() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeKeychain::release_reads() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Several reads can wait on this one condition, so all of them are woken.
  released_.notify_all();
}

int FakeKeychain::waiting_reads() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace platform::testing
