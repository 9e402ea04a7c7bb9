#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"

namespace framework {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "framework::single_instance";
constexpr std::string_view kAck = "ok\n";

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Serialises the choice of the listening copy: whoever holds it may test the socket and
// bind a new one, so two copies starting together never both listen.
std::expected<Fd, std::string> take_choice_lock(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(errno_text("cannot open " + path.string()));
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return std::unexpected(errno_text("cannot lock " + path.string()));
  return fd;
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path))
    return std::unexpected(fmt::format("socket path too long: {}", text));
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer ends its side; none when it sends more than `limit` bytes or stalls.
std::optional<std::string> read_all(int fd, size_t limit) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<Launch> parse_launch(const std::string& text) {
  Json doc = json::parse(text).value_or(Json::value_t::discarded);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto args = doc.find("args");
  auto cwd = doc.find("cwd");
  if (args == doc.end() || !args->is_array() || cwd == doc.end() || !cwd->is_string())
    return std::nullopt;
  Launch launch;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    launch.args.push_back(a.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

// The hand-over message for `self`, within kMaxMessage: the program and every argument in
// order while they fit. An argument that does not fit is left out (a link cut short would
// lead somewhere else); `left_out` counts them.
std::string launch_message(const Launch& self, size_t& left_out) {
  // Arguments are bytes, not necessarily UTF-8: unreadable sequences are replaced rather
  // than failing the hand-over.
  auto text_of = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const std::string cwd = text_of(Json(self.cwd));
  // {"args":[...],"cwd":...}
  size_t size = std::string_view(R"({"args":[],"cwd":})").size() + cwd.size();
  std::string args;
  left_out = 0;
  for (const auto& a : self.args) {
    std::string one = text_of(Json(a));
    const size_t grow = one.size() + (args.empty() ? 0 : 1);
    if (size + grow > SingleInstance::kMaxMessage) {
      ++left_out;
      continue;
    }
    if (!args.empty()) args += ',';
    args += one;
    size += grow;
  }
  return R"({"args":[)" + args + R"(],"cwd":)" + cwd + "}";
}

std::expected<void, std::string> hand_over(int fd, const std::string& text) {
  set_timeouts(fd, 5);
  if (!send_all(fd, text) || ::shutdown(fd, SHUT_WR) != 0)
    return std::unexpected(errno_text("cannot send to the running copy"));
  auto reply = read_all(fd, 64);
  if (!reply || *reply != kAck)
    return std::unexpected(std::string("the running copy did not acknowledge"));
  return {};
}

// Held by the listening copy for as long as it lives, so that a later copy that cannot
// reach it still knows it runs. True when this process now holds it; false when another
// does.
std::expected<bool, std::string> try_running_lock(const fs::path& path, Fd& fd) {
  Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return std::unexpected(errno_text("cannot open " + path.string()));
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(errno_text("cannot lock " + path.string()));
  }
  fd = std::move(file);
  return true;
}

}  // namespace

struct SingleInstance::Listener {
  // Each later copy is served within its own time, several at once: one that stalls or
  // trickles its message holds nobody else up and is dropped when its time is over.
  static constexpr auto kClientTime = std::chrono::seconds(2);
  static constexpr size_t kMaxClients = 64;

  Fd listen_fd;
  Fd stop_read, stop_write;
  Fd running;  // the running lock, held while this copy listens
  fs::path lock_path, socket_path;
  OnSecondLaunch on_second_launch;
  std::thread thread;

  struct Client {
    Fd fd;
    std::string text;
    std::chrono::steady_clock::time_point deadline;
  };

  void serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = Clock::now();
      std::erase_if(clients, [&](const Client& c) { return c.deadline <= now; });
      int timeout = -1;
      for (const auto& c : clients) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
      }
      fds.clear();
      fds.push_back({stop_read.get(), POLLIN, 0});
      // At the limit new copies wait in the queue until one is done.
      fds.push_back({listen_fd.get(), static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
      for (const auto& c : clients) fds.push_back({c.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      // Clients first: a finished one is taken out, so the indices are walked backwards.
      for (size_t i = clients.size(); i-- > 0;)
        if (fds[i + 2].revents && !read_client(clients[i])) clients.erase(clients.begin() + i);
      if (fds[1].revents & POLLIN) {
        for (size_t n = clients.size(); n < kMaxClients; ++n) {
          Fd client(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
          if (!client) break;
          // The folder already keeps other users out; the peer check makes sure of it.
          ucred cred{};
          socklen_t len = sizeof cred;
          if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
              cred.uid != ::geteuid())
            continue;
          clients.push_back({std::move(client), {}, Clock::now() + kClientTime});
        }
      }
    }
  }

  // Takes what the client sent so far; false once it is done with (handed over, malformed,
  // too long or gone).
  bool read_client(Client& c) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) break;
      if (c.text.size() + static_cast<size_t>(n) > kMaxMessage) return false;
      c.text.append(buffer, static_cast<size_t>(n));
    }
    auto launch = parse_launch(c.text);
    if (!launch) return false;
    send_all(c.fd.get(), kAck);  // a few bytes into an empty buffer: never waits
    c.fd.reset();
    if (on_second_launch) on_second_launch(std::move(launch->args), std::move(launch->cwd));
    return false;
  }

  // Only a listener that got as far as serving owns the socket's name; one dropped while
  // being set up is cleaned by acquire, which still holds the choice lock then.
  ~Listener() {
    if (!thread.joinable()) return;
    char byte = 1;
    while (::write(stop_write.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread.join();
    // Removed under the choice lock: a copy starting now sees either our live socket or
    // no socket at all, never a half-removed one.
    auto lock = take_choice_lock(lock_path);
    ::unlink(socket_path.c_str());
    listen_fd.reset();
    running.reset();
  }
};

Launch current_launch() {
  Launch launch;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    launch.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code ec;
  launch.cwd = fs::current_path(ec).string();
  return launch;
}

SingleInstance::SingleInstance(Role role, std::unique_ptr<Listener> listener, std::string message)
    : role_(role), message_(std::move(message)), listener_(std::move(listener)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

std::expected<SingleInstance, std::string> SingleInstance::acquire(
    std::string_view identifier, const Launch& self, OnSecondLaunch on_second_launch) {
  auto dir = platform::paths::runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  fs::path lock_path = *dir / "single-instance.lock";
  fs::path running_path = *dir / "single-instance.running";
  fs::path socket_path = *dir / "single-instance.sock";
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());

  auto lock = take_choice_lock(lock_path);
  if (!lock) return std::unexpected(lock.error());

  Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return std::unexpected(errno_text("cannot create a socket"));
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
    // Someone listens: the running copy. Whatever happens next, this one does not run.
    lock->reset();
    size_t left_out = 0;
    std::string message = launch_message(self, left_out);
    if (auto sent = hand_over(probe.get(), message); !sent)
      return SingleInstance(Role::Blocked, nullptr, sent.error());
    return SingleInstance(Role::Secondary, nullptr,
                          left_out == 0 ? std::string()
                                        : fmt::format("{} launch argument{} did not fit the "
                                                      "hand-over to the running copy (64 KB) "
                                                      "and {} left out",
                                                      left_out, left_out == 1 ? "" : "s",
                                                      left_out == 1 ? "was" : "were"));
  }
  const int connect_errno = errno;
  probe.reset();

  Fd running;
  auto mine = try_running_lock(running_path, running);
  if (!mine) return std::unexpected(mine.error());
  if (!*mine) {
    errno = connect_errno;
    return SingleInstance(Role::Blocked, nullptr,
                          errno_text("a running copy holds the lock but cannot be reached"));
  }
  if (connect_errno != ECONNREFUSED && connect_errno != ENOENT) {
    errno = connect_errno;
    return std::unexpected(errno_text("cannot reach the running copy"));
  }

  // Nobody listens: whatever is left at the socket's name belongs to a copy that ended.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(errno_text("cannot remove the stale socket " + socket_path.string()));

  auto listener = std::make_unique<Listener>();
  listener->lock_path = lock_path;
  listener->socket_path = socket_path;
  listener->running = std::move(running);
  listener->on_second_launch = std::move(on_second_launch);
  listener->listen_fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener->listen_fd) return std::unexpected(errno_text("cannot create a socket"));
  int fd = listener->listen_fd.get();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(errno_text("cannot bind " + socket_path.string()));
  if (::listen(fd, 128) != 0) {
    std::string why = errno_text("cannot listen on " + socket_path.string());
    ::unlink(socket_path.c_str());
    return std::unexpected(why);
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::string why = errno_text("cannot create a pipe");
    ::unlink(socket_path.c_str());
    return std::unexpected(why);
  }
  listener->stop_read = Fd(pipe_fds[0]);
  listener->stop_write = Fd(pipe_fds[1]);
  lock->reset();
  Listener* raw = listener.get();
  listener->thread = std::thread([raw] { raw->serve(); });
  return SingleInstance(Role::Primary, std::move(listener));
}

// ---- plug-in ------------------------------------------------------------------------------

SingleInstancePlugin::SingleInstancePlugin(Callback on_second_launch)
    : callback_(std::move(on_second_launch)) {}
SingleInstancePlugin::~SingleInstancePlugin() = default;

void SingleInstancePlugin::on_build(App& app) {
  App* target = &app;
  Callback callback = callback_;
  auto acquired = SingleInstance::acquire(
      app.context().config.identifier, current_launch(),
      [target, callback](std::vector<std::string> args, std::string cwd) {
        if (!callback) return;
        target->post([target, callback, args = std::move(args), cwd = std::move(cwd)]() mutable {
          callback(*target, std::move(args), std::move(cwd));
        });
      });
  if (!acquired) {
    // Nothing answers at the socket and no copy holds the running lock: better one copy
    // without the hand-over than none at all.
    log::warn(kTarget, "single instance: running without it: {}", acquired.error());
    return;
  }
  if (acquired->role() == SingleInstance::Role::Blocked) {
    // Another copy runs on the same data; a second one beside it must not.
    log::error(kTarget, "single instance: another copy is running: {}", acquired->message());
    std::fprintf(stderr, "brisklet is already running, but this launch could not be handed to it (%s).\n",
                 acquired->message().c_str());
    log::flush();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (acquired->role() == SingleInstance::Role::Secondary) {
    if (!acquired->message().empty()) {
      log::warn(kTarget, "single instance: {}", acquired->message());
      std::fprintf(stderr, "brisklet: %s.\n", acquired->message().c_str());
    }
    log::flush();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  instance_ = std::make_unique<SingleInstance>(std::move(*acquired));
}

}  // namespace framework
