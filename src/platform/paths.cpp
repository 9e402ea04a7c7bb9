/*
 * Works out the user's folders from environment variables, the password database and the
 * user-dirs.dirs file, and prepares one private folder for sockets and locks. The base folders
 * come from xdg_base, which takes an absolute variable or builds a default under home_dir. Nothing
 * is cached: each call reads the environment again, so a changed variable shows in the next
 * result.
 */
#include "platform/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace platform::paths {
namespace fs = std::filesystem;
namespace {

// XDG base folders must be absolute; a relative value is ignored, as the base-directory
// rules ask.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// The fallback parts are joined one by one under the home folder: {".local", "share"} with home
// /home/u gives /home/u/.local/share. Callers append the identifier themselves.
fs::path xdg_base(const char* name, std::initializer_list<const char*> fallback) {
  if (auto v = absolute_env(name)) return *v;
  fs::path p = home_dir();
  for (const char* part : fallback) p /= part;
  return p;
}

// The value of one line `XDG_DOWNLOAD_DIR="$HOME/Downloads"` of user-dirs.dirs: a quoted
// path that is absolute or starts with $HOME, with backslash escapes.
std::optional<fs::path> parse_user_dir(std::string_view line, std::string_view key) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // The key matched only as a prefix, so this also turns away longer names: for XDG_DOWNLOAD_DIR,
  // a line with XDG_DOWNLOAD_DIRS= leaves "S=" here.
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  std::string out;
  bool relative_to_home = false;
  if (line.starts_with("$HOME")) {
    relative_to_home = true;
    line.remove_prefix(5);
    // $HOME must end at a slash or the closing quote; $HOMEWORK/a would name a different variable.
    if (!line.empty() && line.front() != '/' && line.front() != '"') return std::nullopt;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    // The escaped character is taken as it is and skips the quote test above, so \" adds a quote
    // to the path instead of ending it.
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    out.push_back(c);
  }
  if (!closed) return std::nullopt;
  if (!relative_to_home) return fs::path(out);
  while (!out.empty() && out.front() == '/') out.erase(0, 1);
  // The leading slashes had to go first, because joining an absolute path replaces the left side:
  // /home/u joined with /Videos would be /Videos. A bare "$HOME/" leaves nothing and means the
  // home folder itself.
  return out.empty() ? home_dir() : home_dir() / out;
}

}  // namespace

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with `found` still null means the account has no entry. pw_dir points into
  // `buffer`, so it is copied into a path before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return fs::path(found->pw_dir);
  return fs::path("/");
}

fs::path data_dir(std::string_view identifier) {
  return xdg_base("XDG_DATA_HOME", {".local", "share"}) / identifier;
}

fs::path state_dir(std::string_view identifier) {
  return xdg_base("XDG_STATE_HOME", {".local", "state"}) / identifier;
}

fs::path downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

fs::path user_dir(std::string_view key, std::string_view fallback) {
  fs::path file = xdg_base("XDG_CONFIG_HOME", {".config"}) / "user-dirs.dirs";
  std::ifstream in(file);
  std::optional<fs::path> found;
  // The last assignment wins, as it would when the file is sourced by a shell.
  for (std::string line; std::getline(in, line);)
    if (auto p = parse_user_dir(line, key)) found = std::move(*p);
  // A line that does not parse leaves an earlier match in place, and a file that cannot be read
  // yields no lines, which ends in the fallback.
  return found ? *found : home_dir() / fallback;
}

std::expected<fs::path, std::string> runtime_dir(std::string_view identifier) {
  // The identifier must be a single path component: a slash or ".." would lead out of the base
  // folder, and an empty one or "." would mean the base itself.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos ||
      identifier == "." || identifier == "..")
    return std::unexpected(fmt::format("invalid identifier \"{}\"", identifier));

  fs::path dir;
  if (auto base = absolute_env("XDG_RUNTIME_DIR")) {
    dir = *base / identifier;
  } else {
    dir = state_dir(identifier) / "run";
    std::error_code ec;
    // mkdir below makes one level only, so the parents must exist first; parents that are there
    // already are no error.
    fs::create_directories(dir.parent_path(), ec);
    if (ec)
      return std::unexpected(
          fmt::format("cannot create {}: {}", dir.parent_path().string(), ec.message()));
  }

  // EEXIST proves only that the name is taken, perhaps by a file or a link; the open and the
  // checks after it decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno)));

  // Opened without following a link, then checked and fixed through the descriptor, so
  // nobody can swap the folder between the check and the fix.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because lstat can overwrite errno. The link test comes before ENOTDIR, as opening a
    // link with these flags can report that error too.
    int err = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return std::unexpected(fmt::format("{} is a symbolic link", dir.string()));
    if (err == ENOTDIR) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
    return std::unexpected(fmt::format("cannot open {}: {}", dir.string(), std::strerror(err)));
  }
  struct stat st {};
  std::string problem;
  // The owner is checked before the mode is changed. A mode of 0755 has 055 left under the mask
  // and is tightened; 0700 has nothing left and stays. Each message is built before close, which
  // could change errno.
  if (::fstat(fd, &st) != 0)
    problem = fmt::format("cannot inspect {}: {}", dir.string(), std::strerror(errno));
  else if (st.st_uid != ::geteuid())
    problem = fmt::format("{} belongs to another user", dir.string());
  else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
    problem = fmt::format("{} is open to other users and cannot be closed: {}", dir.string(),
                          std::strerror(errno));
  ::close(fd);
  if (!problem.empty()) return std::unexpected(problem);
  return dir;
}

}  // namespace platform::paths
