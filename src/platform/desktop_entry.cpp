#include "platform/desktop_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/utf8.hpp"

namespace platform {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The escapes of a desktop entry's string values.
std::string unescape_value(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool is_true(std::string_view v) { return v == "true"; }

std::mutex launcher_mutex;
AppLauncher installed_launcher;

std::optional<std::string> find_program(const std::string& name) {
  auto runnable = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream in(dirs);
  for (std::string dir; std::getline(in, dir, ':');) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool in_group = false, seen = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = trim_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      seen = seen || in_group;
      continue;
    }
    if (!in_group) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_blanks(line.substr(0, eq));
    std::string value = unescape_value(trim_blanks(line.substr(eq + 1)));
    if (key == "Type") entry.type = value;
    // The name is shown and sent on; the Exec line stays bytes, as file names may be.
    else if (key == "Name") entry.name = framework::utf8::repair(value);
    else if (key == "Exec") entry.exec = value;
    else if (key == "Hidden") entry.hidden = is_true(value);
    else if (key == "NoDisplay") entry.no_display = is_true(value);
    else if (key == "Terminal") entry.terminal = is_true(value);
  }
  if (!seen) return std::nullopt;
  return entry;
}

std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 1'000'000) return std::nullopt;
  return parse_desktop_entry(text);
}

std::expected<std::vector<std::string>, std::string> exec_arguments(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  bool has_current = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::strchr("\"`$\\", exec[i + 1]) != nullptr) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (has_current) args.push_back(std::move(current));
      current.clear();
      has_current = false;
    } else if (c == '"') {
      quoted = true;
      has_current = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      // Field codes stand for files, links and icons this launch does not pass.
      char code = exec[++i];
      if (code == '%') {
        current += '%';
        has_current = true;
      }
    } else {
      current += c;
      has_current = true;
    }
  }
  if (quoted) return std::unexpected(std::string("unbalanced quote in Exec"));
  if (has_current) args.push_back(std::move(current));
  if (args.empty()) return std::unexpected(std::string("no Exec line"));
  return args;
}

std::vector<std::filesystem::path> application_folders() {
  std::vector<std::filesystem::path> out;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home && *data_home == '/')
    out.push_back(std::filesystem::path(data_home) / "applications");
  else if (home && *home)
    out.push_back(std::filesystem::path(home) / ".local" / "share" / "applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream in(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(in, dir, ':');)
    if (!dir.empty() && dir.front() == '/') out.push_back(std::filesystem::path(dir) / "applications");
  return out;
}

void set_app_launcher(AppLauncher launcher) {
  std::lock_guard lock(launcher_mutex);
  installed_launcher = std::move(launcher);
}

std::expected<void, std::string> launch_app(const std::filesystem::path& entry) {
  AppLauncher launcher;
  {
    std::lock_guard lock(launcher_mutex);
    launcher = installed_launcher;
  }
  return launcher ? launcher(entry) : spawn_desktop_entry(entry);
}

std::expected<void, std::string> spawn_desktop_entry(const std::filesystem::path& file) {
  auto entry = read_desktop_entry(file);
  if (!entry || entry->type != "Application")
    return std::unexpected("Couldn't open the app: " + file.filename().string() + " is not an application.");
  auto args = exec_arguments(entry->exec);
  if (!args) return std::unexpected("Couldn't open the app: " + args.error() + ".");
  auto program = find_program((*args)[0]);
  if (!program) return std::unexpected("Couldn't open the app: " + (*args)[0] + " was not found.");

  if (auto started = spawn_detached(*program, std::move(*args)); !started)
    return std::unexpected("Couldn't open the app: " + started.error() + ".");
  return {};
}

std::expected<void, std::string> spawn_detached(const std::string& program,
                                               std::vector<std::string> args) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (child == 0) {
    // The middle process ends at once, so the program is nobody's child here and needs no
    // reaping; a failed exec reports its errno through the pipe.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execv(program.c_str(), argv.data());
      int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  while ((got = ::read(pipe_fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(pipe_fds[0]);
  if (got == static_cast<ssize_t>(sizeof err)) return std::unexpected(std::string(std::strerror(err)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(std::string("the program could not be started"));
  return {};
}

}  // namespace platform
