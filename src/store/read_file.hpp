#pragma once
// Reading a whole store file without exceptions: none when it cannot be opened or read
// (a folder in its place included).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/log.hpp"

namespace sync_ {

// The whole file, or none. Whatever is at the path, the read never waits: the open does not
// wait for a pipe's writer and the kind is taken from the open descriptor, so a pipe, a
// device or a socket there (also behind a link) is passed over with a warning and left as
// it is. A folder gives none without one: its readers say what they do with it.
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (!S_ISDIR(st.st_mode))
      framework::log::warn("brisklet_desktop_lib::store", "store: passing over {}: it is not a regular file",
                           path.string());
    return std::nullopt;
  }
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace sync_
