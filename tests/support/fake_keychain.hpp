#pragma once
// An in-memory keychain for tests, installed as the process's keychain while a
// UseKeychain lives.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/keychain.hpp"

namespace platform::testing {

class FakeKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override;
  std::expected<void, std::string> write(const std::string& service, const std::string& account,
                                         const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& account) override;

  // Direct access for the test, not counted.
  std::optional<std::string> get(const std::string& service, const std::string& account) const;
  void put(const std::string& service, const std::string& account, std::string secret);
  // While set, writes and removes fail with this text.
  void fail_writes(std::optional<std::string> message);
  int reads() const;
  int writes() const;
  // While held, reads wait (like a Secret Service that does not answer) until release();
  // a read still waiting after the tests' wait limit fails instead.
  void hold_reads();
  void release_reads();
  // How many reads are waiting now.
  int waiting_reads() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int waiting_ = 0;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> write_failure_;
  int reads_ = 0, writes_ = 0;
};

class UseKeychain {
 public:
  explicit UseKeychain(Keychain& keychain) { set_keychain(&keychain); }
  ~UseKeychain() { set_keychain(nullptr); }
  UseKeychain(const UseKeychain&) = delete;
  UseKeychain& operator=(const UseKeychain&) = delete;
};

}  // namespace platform::testing
