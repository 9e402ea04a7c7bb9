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
#include <string_view>
#include <vector>

#include "framework/log.hpp"
#include "store/text.hpp"

namespace notes {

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

enum class OtherNames { Skip, Warn };

// The records of a folder of "<UUID>.json" files, in listing order. A record is kept only
// when its id is the very name it was found under, since that id names its file on every
// later write and removal; others are skipped with "<word>: skipping unreadable <path>".
// Files whose name is not a UUID are passed over, or warned about like unreadable ones.
template <class Record, class Reader>
std::vector<Record> read_record_files(const std::filesystem::path& folder, Reader read,
                                      OtherNames other_names, std::string_view target,
                                      std::string_view word) {
  std::vector<Record> list;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return list;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".json") continue;
    const std::string stem = path.stem().string();
    std::optional<Record> usable;
    if (text::is_uuid(stem)) {
      if (auto bytes = read_whole_file(path))
        if (auto record = read(*bytes); record && text::iequals_ascii(record->id, stem))
          usable = std::move(*record);
    } else if (other_names == OtherNames::Skip) {
      continue;
    }
    if (!usable) {
      framework::log::warn(target, "{}: skipping unreadable {}", word, path.string());
      continue;
    }
    list.push_back(std::move(*usable));
  }
  return list;
}

}  // namespace notes
