#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/paths.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool valid_bundle_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct Files {
  fs::path running;  // shared by every registered copy for its lifetime
  fs::path check;    // exclusive, briefly, around every registration
};

std::expected<Files, std::string> files_for(std::string_view identifier,
                                            std::string_view bundle_id) {
  if (!valid_bundle_id(bundle_id))
    return std::unexpected(fmt::format("invalid bundle identifier \"{}\"", bundle_id));
  auto dir = paths::runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  std::string stem = fmt::format("running-{}", bundle_id);
  return Files{*dir / (stem + ".lock"), *dir / (stem + ".check")};
}

std::expected<int, std::string> open_lock_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  return fd;
}

// 0 on success, else errno.
int lock(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Mode { Join, Alone, Probe };

// Every registration runs under the check lock, so that the self-test's "exclusive, then
// shared" step, which flock cannot do atomically, is never interleaved with another
// registration. Returns the running lock's descriptor (held shared), -1 when another copy
// is registered (Alone, Probe), or -2 when Probe found none.
std::expected<int, std::string> register_copy(std::string_view identifier,
                                              std::string_view bundle_id, Mode mode) {
  auto files = files_for(identifier, bundle_id);
  if (!files) return std::unexpected(files.error());
  auto check_fd = open_lock_file(files->check);
  if (!check_fd) return std::unexpected(check_fd.error());
  FdGuard check(*check_fd);
  if (int err = lock(check.get(), LOCK_EX))
    return std::unexpected(
        fmt::format("cannot lock {}: {}", files->check.string(), std::strerror(err)));

  auto running_fd = open_lock_file(files->running);
  if (!running_fd) return std::unexpected(running_fd.error());
  FdGuard running(*running_fd);
  if (mode != Mode::Join) {
    int err = lock(running.get(), LOCK_EX | LOCK_NB);
    if (err == EWOULDBLOCK) return -1;
    if (err)
      return std::unexpected(
          fmt::format("cannot lock {}: {}", files->running.string(), std::strerror(err)));
    if (mode == Mode::Probe) return -2;
  }
  // Joining waits only for a registration in progress, which holds the check lock we have.
  if (int err = lock(running.get(), LOCK_SH))
    return std::unexpected(
        fmt::format("cannot lock {}: {}", files->running.string(), std::strerror(err)));
  return running.release();
}

}  // namespace

std::expected<InstanceLock, std::string> InstanceLock::hold(std::string_view identifier,
                                                            std::string_view bundle_id) {
  auto fd = register_copy(identifier, bundle_id, Mode::Join);
  if (!fd) return std::unexpected(fd.error());
  return InstanceLock(*fd);
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::hold_alone(
    std::string_view identifier, std::string_view bundle_id) {
  auto fd = register_copy(identifier, bundle_id, Mode::Alone);
  if (!fd) return std::unexpected(fd.error());
  if (*fd < 0) return std::optional<InstanceLock>();
  return std::optional<InstanceLock>(InstanceLock(*fd));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<bool, std::string> another_copy_running(std::string_view identifier,
                                                      std::string_view bundle_id) {
  auto fd = register_copy(identifier, bundle_id, Mode::Probe);
  if (!fd) return std::unexpected(fd.error());
  return *fd == -1;
}

}  // namespace platform
