#pragma once
// Secrets kept by the desktop (the Secret Service on Linux), by service and account. The
// program installs the real keychain at start; tests install a fake; with none installed
// the keychain cannot be opened and nothing is kept between runs.
#include <atomic>
#include <expected>
#include <optional>
#include <string>

namespace platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret, none when there is no entry.
  virtual std::expected<std::optional<std::string>, std::string> read(
      const std::string& service, const std::string& account) = 0;
  virtual std::expected<void, std::string> write(const std::string& service,
                                                 const std::string& account,
                                                 const std::string& secret) = 0;
  // Removing a missing entry succeeds.
  virtual std::expected<void, std::string> remove(const std::string& service,
                                                  const std::string& account) = 0;
};

namespace detail {
inline std::atomic<Keychain*> installed_keychain{nullptr};
}

// The installed keychain, none when there is none.
inline Keychain* keychain() { return detail::installed_keychain.load(std::memory_order_acquire); }
// Installs `k` (which must outlive its use); nullptr removes it.
inline void set_keychain(Keychain* k) {
  detail::installed_keychain.store(k, std::memory_order_release);
}

// The Secret Service keychain (src/platform/linux), for the program to install at start.
Keychain& secret_service_keychain();

}  // namespace platform
