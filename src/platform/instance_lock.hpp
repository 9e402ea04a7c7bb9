#pragma once
// Which copies of the app run for this user. Every copy registers itself with a shared lock
// on "running-<bundle id>.lock" in the runtime folder and keeps it while it lives; the lock
// goes with the process, so a copy that crashed is never counted. The self-test, which must
// run alone, registers only when no other copy is registered.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class InstanceLock {
 public:
  // Registers this process as a running copy of `bundle_id`, in the runtime folder of
  // `identifier` (platform::paths::runtime_dir).
  static std::expected<InstanceLock, std::string> hold(std::string_view identifier,
                                                       std::string_view bundle_id);

  // Registers like hold(), but only when no other copy is registered; none (holding
  // nothing) when one is. Of several processes asking at once, at most one gets the lock.
  static std::expected<std::optional<InstanceLock>, std::string> hold_alone(
      std::string_view identifier, std::string_view bundle_id);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether some process holds the registration of `bundle_id`, without registering. This
// process's own registration counts too: ask before holding one.
std::expected<bool, std::string> another_copy_running(std::string_view identifier,
                                                      std::string_view bundle_id);

}  // namespace platform
