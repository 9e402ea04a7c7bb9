#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "framework/app.hpp"
#include "framework/headless/driver.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using framework::Launch;
using framework::SingleInstance;
using Role = SingleInstance::Role;
constexpr const char* kId = "app.brisklet.test";
constexpr const char* kChildEnv = "BRISKLET_SINGLE_INSTANCE_CHILD";

// The launches a primary was handed, waited for without a fixed pause.
class Received {
 public:
  SingleInstance::OnSecondLaunch callback() {
    return [this](std::vector<std::string> args, std::string cwd) {
      add(Launch{std::move(args), std::move(cwd)});
    };
  }
  void add(Launch launch) {
    std::lock_guard lock(mutex_);
    got_.push_back(std::move(launch));
    changed_.notify_all();
  }
  // Waits until `count` launches arrived (or a generous deadline passed); returns them.
  std::vector<Launch> wait(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= count; });
    return got_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Launch> got_;
};

// Another process calling acquire; its exit code tells the role it got (0 secondary,
// 1 primary, 2 error).
pid_t launch_other(const Launch& self) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto got = SingleInstance::acquire(kId, self, {});
    ::_exit(!got                              ? 2
            : got->role() == Role::Secondary ? 0
            : got->role() == Role::Blocked   ? 3
                                             : 1);
  }
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

fs::path socket_path() {
  auto dir = platform::paths::runtime_dir(kId);
  EXPECT_TRUE(dir);
  return *dir / "single-instance.sock";
}

int connect_raw() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = socket_path().string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// What a client gets back after sending `message` and ending its side.
std::string exchange_raw(const std::string& message) {
  int fd = connect_raw();
  std::string_view rest = message;
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[256];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    reply.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

TEST(SingleInstance, SecondCopyHandsItsLaunchToThePrimary) {
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary) << primary.error();
  ASSERT_EQ(primary->role(), Role::Primary);

  const Launch launches[] = {
      {{"brisklet", "app.brisklet.desktop://open?card=1&x=%20", "--play-sample", "ünï code", ""},
       "/some/where"},
      {{"brisklet", "bad \xff byte"}, "/"},  // not UTF-8: handed over with a replacement
  };
  for (const auto& launch : launches) EXPECT_EQ(exit_code(launch_other(launch)), 0);

  auto got = received.wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args, launches[0].args);
  EXPECT_EQ(got[0].cwd, launches[0].cwd);
  EXPECT_EQ(got[1].args, (std::vector<std::string>{"brisklet", "bad \xEF\xBF\xBD byte"}));
}

TEST(SingleInstance, StaleSocketIsReplacedByTheNextCopy) {
  {
    // A socket whose listener is gone: bound, then closed without removing the name.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socket_path().string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
  }
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary) << primary.error();
  EXPECT_EQ(primary->role(), Role::Primary);
  EXPECT_EQ(exit_code(launch_other({{"brisklet", "after-stale"}, "/"})), 0);
  auto got = received.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args.back(), "after-stale");
}

TEST(SingleInstance, EndedPrimaryLeavesTheNameFree) {
  {
    auto first = SingleInstance::acquire(kId, framework::current_launch(), {});
    ASSERT_TRUE(first && first->role() == Role::Primary);
  }
  EXPECT_FALSE(fs::exists(socket_path()));
  EXPECT_EQ(exit_code(launch_other({{"brisklet"}, "/"})), 1);
}

TEST(SingleInstance, MalformedMessagesGetNoAckAndChangeNothing) {
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary && primary->role() == Role::Primary);

  const std::string messages[] = {
      "not json",
      "[]",
      R"({"args":"brisklet","cwd":"/"})",
      R"({"args":["brisklet",1],"cwd":"/"})",
      R"({"args":["brisklet"]})",
      R"({"args":["brisklet"],"cwd":"/","pad":")" + std::string(SingleInstance::kMaxMessage, 'p') +
          "\"}",
  };
  for (const auto& m : messages) EXPECT_EQ(exchange_raw(m), "") << m.substr(0, 40);
  // The listener is still there for a well-formed hand-over, which alone arrives.
  EXPECT_EQ(exchange_raw(R"({"args":["brisklet","ok"],"cwd":"/w"})"), "ok\n");
  auto got = received.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"brisklet", "ok"}));
  EXPECT_EQ(got[0].cwd, "/w");
}

TEST(SingleInstance, OfCopiesStartingTogetherExactlyOneListens) {
  constexpr int kCopies = 5;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kCopies; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      (void)!::read(start[0], &byte, 1);  // end of file: everyone goes
      Received received;
      auto got =
          SingleInstance::acquire(kId, {{"copy", std::to_string(i)}, "/"}, received.callback());
      if (!got) ::_exit(30);
      if (got->role() == Role::Secondary) ::_exit(20);
      // The listening copy stays until every other one has handed over.
      ::_exit(received.wait(kCopies - 1).size() == kCopies - 1 ? 10 : 11);
    }
    pids.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  std::vector<int> codes;
  for (pid_t pid : pids) codes.push_back(exit_code(pid));
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{10, 20, 20, 20, 20}));
}

// A socket bound at the listening copy's name whose owner takes each connection and closes
// it without a word: a running copy that is there but does not take launches.
class MuteListener {
 public:
  MuteListener() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socket_path().string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    thread_ = std::thread([fd = fd_] {
      for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0;) ::close(client);
    });
  }
  ~MuteListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    ::unlink(socket_path().c_str());
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

// What cannot be handed over is left out; the rest still goes to the running copy, and the
// later copy never runs beside it.
TEST(SingleInstance, ArgumentsTooLongToHandOverAreLeftOut) {
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary && primary->role() == Role::Primary);

  const std::string huge = "app.brisklet.desktop://open?q=" + std::string(70 * 1024, 'x');
  EXPECT_EQ(exit_code(launch_other({{"brisklet", huge, "app.brisklet.desktop://open?note=1"}, "/"})),
            0);
  Launch many{{"brisklet"}, "/"};
  for (int i = 0; i < 3000; ++i)
    many.args.push_back(fmt::format("app.brisklet.desktop://open?note={:04}&pad={}", i,
                                    std::string(60, 'p')));
  EXPECT_EQ(exit_code(launch_other(many)), 0);

  auto got = received.wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args,
            (std::vector<std::string>{"brisklet", "app.brisklet.desktop://open?note=1"}));
  // The first links, in order, as many as fit.
  ASSERT_GT(got[1].args.size(), 100u);
  ASSERT_LT(got[1].args.size(), many.args.size());
  EXPECT_TRUE(std::equal(got[1].args.begin(), got[1].args.end(), many.args.begin()));

  // The later copy is told what it left out.
  auto later = SingleInstance::acquire(kId, {{"brisklet", huge}, "/"}, {});
  ASSERT_TRUE(later && later->role() == Role::Secondary);
  EXPECT_EQ(later->message(),
            "1 launch argument did not fit the hand-over to the running copy (64 KB) and was left out");
  auto whole = SingleInstance::acquire(kId, {{"brisklet", "short"}, "/"}, {});
  ASSERT_TRUE(whole && whole->role() == Role::Secondary);
  EXPECT_EQ(whole->message(), "");
  EXPECT_EQ(received.wait(4).size(), 4u);
}

// A client that trickles its message holds nobody else up: the later copy beside it is
// taken over while the slow one is still sending.
TEST(SingleInstance, ASlowClientDoesNotHoldUpTheOthers) {
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary && primary->role() == Role::Primary);

  std::atomic<bool> done{false};
  std::thread slow([&] {
    const std::string message = R"({"args":["brisklet","slow"],"cwd":"/"})";
    int fd = connect_raw();
    for (size_t i = 0; i < message.size() && !done; ++i) {
      if (::send(fd, &message[i], 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the slow one is first in
  const int code = exit_code(launch_other({{"brisklet", "quick"}, "/"}));
  done = true;
  slow.join();
  EXPECT_EQ(code, 0);
  auto got = received.wait(1);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"brisklet", "quick"}));
}

// A copy that cannot reach the running one does not start beside it: neither when the running
// copy listens but does not take the launch, nor when its socket is gone but it still holds
// the running lock.
TEST(SingleInstance, ACopyThatCannotReachTheRunningOneDoesNotRun) {
  {
    MuteListener mute;
    EXPECT_EQ(exit_code(launch_other({{"brisklet"}, "/"})), 3);
  }
  Received received;
  auto primary = SingleInstance::acquire(kId, framework::current_launch(), received.callback());
  ASSERT_TRUE(primary && primary->role() == Role::Primary);
  ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  EXPECT_EQ(exit_code(launch_other({{"brisklet"}, "/"})), 3);
}

// ---- the plug-in ----------------------------------------------------------------------------

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

framework::AppContext test_context() {
  framework::AppContext context;
  context.config.identifier = kId;
  context.assets = std::make_shared<NoAssets>();
  return context;
}

framework::Builder builder_with(framework::SingleInstancePlugin::Callback callback) {
  framework::Builder builder;
  builder.plugin(std::make_unique<framework::SingleInstancePlugin>(std::move(callback)));
  return builder;
}

// Run by SecondLaunchReachesTheRunningApp as the later copy, in a process of its own.
TEST(SingleInstancePlugin, LaterCopyEndsWhileBeingBuilt) {
  if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs only as the copy started by another test";
  { framework::headless::Driver driver(builder_with({}), test_context()); }
  std::_Exit(3);  // reached only when the plug-in let this copy go on
}

TEST(SingleInstancePlugin, SecondLaunchReachesTheRunningAppOnItsMainThread) {
  Received received;
  std::atomic<bool> on_main{true};
  framework::headless::Driver driver(
      builder_with([&](framework::App& app, std::vector<std::string> args, std::string cwd) {
        if (!app.is_main_thread()) on_main = false;
        received.add({std::move(args), std::move(cwd)});
      }),
      test_context());
  ASSERT_TRUE(driver.built()) << driver.build_error();

  fs::path exe = fs::read_symlink("/proc/self/exe");
  fs::path cwd = fs::canonical(std::getenv("HOME"));
  std::vector<std::string> argv = {
      exe.string(), "--gtest_filter=SingleInstancePlugin.LaterCopyEndsWhileBeingBuilt",
      "app.brisklet.desktop://open?note=7"};
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::setenv(kChildEnv, "1", 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(4);
    ::execv(exe.c_str(), raw.data());
    ::_exit(5);
  }
  EXPECT_EQ(exit_code(pid), 0);
  auto got = received.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, argv);
  EXPECT_EQ(got[0].cwd, cwd.string());
  EXPECT_TRUE(on_main);
}

// A real later copy of the program whose running copy does not take launches ends with
// code 1 while being built; it does not go on to run.
TEST(SingleInstancePlugin, LaterCopyThatCannotHandOverEndsWithAnError) {
  MuteListener mute;
  fs::path exe = fs::read_symlink("/proc/self/exe");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv(kChildEnv, "1", 1);
    ::execl(exe.c_str(), exe.c_str(), "--gtest_filter=SingleInstancePlugin.LaterCopyEndsWhileBeingBuilt",
            static_cast<char*>(nullptr));
    ::_exit(5);
  }
  EXPECT_EQ(exit_code(pid), 1);
}

}  // namespace
