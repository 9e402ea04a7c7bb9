/*
 * Replaces the running process with a new start of its own program. relaunch_self rebuilds the
 * argument list from /proc, flushes the log, marks the descriptors and only then calls execv, so
 * each step before it must leave the process able to go on if that call fails.
 */
#include "framework/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "framework/log.hpp"

namespace framework {
namespace {

// Marks every descriptor above the standard streams close-on-exec.
void close_on_exec_all() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor of this listing, which is
    // closed below.
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::string program_path() {
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  std::string path(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix once the file is unlinked. The bare path is used only if something
  // executable lies there; otherwise the /proc link still opens the old file.
  if (path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
    if (::access(path.c_str(), X_OK) != 0) return "/proc/self/exe";
  }
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t at = 0;
  // Each argument ends in a zero byte, so empty ones survive: "a\0\0b\0" gives "a", "" and "b".
  while (at < all.size()) {
    const auto end = all.find('\0', at);
    out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

std::expected<void, std::string> relaunch_self() {
  const auto args = own_arguments();
  if (args.empty()) return std::unexpected(std::string("the program's arguments could not be read"));
  // These pointers borrow from args, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  framework::log::info("framework::app", "app: starting again");
  framework::log::flush();
  close_on_exec_all();
  // After an update replaced the program file, /proc/self/exe still names the old, deleted
  // copy: start what the program's path holds now.
  const std::string path = program_path();
  ::execv(path.c_str(), argv.data());
  // Saved before later calls can overwrite errno.
  const int err = errno;
  return std::unexpected(fmt::format("the program could not start again: {}", std::strerror(err)));
}

}  // namespace framework
