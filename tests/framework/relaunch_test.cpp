// Restarting the program: the loop ends in order, then the same executable starts again in
// place with the same arguments and none of the old process's descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/headless/driver.hpp"
#include "framework/relaunch.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

constexpr const char* kProbe = "BRISKLET_RELAUNCH_PROBE";

// When this test program is the new start of a relaunch, it writes what it was started
// with (its arguments and its open descriptors) to the probe file and ends at once, before
// any test runs.
[[maybe_unused]] const bool probed = [] {
  const char* out = std::getenv(kProbe);
  if (!out) return false;
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The listing's own descriptor is the one that points into /proc.
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().starts_with("/proc/")) continue;
    fds.push_back(entry.path().filename().string());
  }
  std::sort(fds.begin(), fds.end());
  std::ofstream file(out);
  for (const auto& arg : framework::own_arguments()) file << "arg " << arg << "\n";
  for (const auto& fd : fds) file << "fd " << fd << "\n";
  file.close();
  std::_Exit(0);
}();

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

framework::AppContext context() {
  framework::AppContext ctx;
  ctx.config.identifier = "app.brisklet.test";
  ctx.assets = std::make_shared<NoAssets>();
  return ctx;
}

}  // namespace

TEST(Restart, EndsTheLoopInOrderThenStartsAgainOnce) {
  std::mutex m;
  std::vector<std::string> seen;
  auto note = [&](std::string what) {
    std::lock_guard lock(m);
    seen.push_back(std::move(what));
  };
  framework::Builder b;
  b.relauncher([&]() -> std::expected<void, std::string> {
    note("relaunch");
    return {};
  });
  Driver d(std::move(b), context(), [&](framework::App&, framework::RunEvent& e) {
    if (e.kind == framework::RunEvent::Kind::ExitRequested) {
      note("exit requested");
      e.prevent_exit();  // a restart does not ask
    }
    if (e.kind == framework::RunEvent::Kind::Exit) note("exit");
  });
  ASSERT_TRUE(d.built()) << d.build_error();
  ASSERT_TRUE(d.app().restart());
  auto ended = d.wait_exit(std::chrono::seconds(10));
  ASSERT_TRUE(ended) << "the loop did not end for the restart";
  ASSERT_TRUE(*ended);
  EXPECT_EQ(**ended, 0);
  std::lock_guard lock(m);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit", "relaunch"}));
}

TEST(Restart, AFailedRelaunchEndsTheRunWithOne) {
  framework::Builder b;
  b.relauncher([]() -> std::expected<void, std::string> {
    return std::unexpected(std::string("no such program"));
  });
  Driver d(std::move(b), context());
  ASSERT_TRUE(d.built()) << d.build_error();
  ASSERT_TRUE(d.app().restart());
  auto ended = d.wait_exit(std::chrono::seconds(10));
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(**ended, 1);
  EXPECT_FALSE(d.app().restart()) << "a loop that ended takes no restart";
}

// The real thing, in a child process: the child relaunches, and the new start (this test
// program again) reports how it was started.
TEST(Restart, RelaunchSelfRunsTheSameProgramWithTheSameArgumentsAndNoOldDescriptors) {
  test_support::TempDir dir;
  const auto probe = dir.path() / "probe.txt";
  const auto kept_open = dir.path() / "open.txt";
  std::ofstream(kept_open) << "x";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Open without close-on-exec, as a library might: the new start must not inherit it.
    if (::open(kept_open.c_str(), O_RDONLY) < 0) std::_Exit(2);
    ::setenv(kProbe, probe.c_str(), 1);
    (void)framework::relaunch_self();
    std::_Exit(3);  // only reached when the relaunch failed
  }
  int status = 0;
  ASSERT_TRUE(test_support::wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                       "the relaunched child to end"));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: the relaunch failed; 2: the test's own file";

  std::ifstream in(probe);
  std::vector<std::string> args, fds;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("arg ")) args.push_back(line.substr(4));
    if (line.starts_with("fd ")) fds.push_back(line.substr(3));
  }
  EXPECT_EQ(args, framework::own_arguments());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}
