/*
 * Checks the lock by which running copies of one app notice each other: a shared hold gets in
 * beside a lone one, but a lone hold is turned away while another copy has the lock. The other
 * copies are forked children driven over three pipes, in the order spawn, start, reports, release.
 * A child keeps its lock from its report until release, so the parent examines the lock between
 * those two calls.
 */
#include "platform/instance_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::InstanceLock;
constexpr const char* kId = "app.brisklet.test";

// Other copies of the app, as child processes. Each waits for the start signal, runs its
// body, reports one letter to the parent, and keeps whatever it holds until released.
class Copies {
 public:
  Copies() {
    EXPECT_EQ(::pipe(report_), 0);
    EXPECT_EQ(::pipe(release_), 0);
    EXPECT_EQ(::pipe(start_), 0);
  }
  ~Copies() {
    for (int fd : {report_[0], report_[1], release_[0], release_[1], start_[0], start_[1]})
      if (fd >= 0) ::close(fd);
  }

  void spawn(std::function<char()> body) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child drops its own copies of the write ends: one left open anywhere would keep end of
    // file from ever arriving at the reads below.
    if (pid == 0) {
      ::close(report_[0]);
      ::close(release_[1]);
      ::close(start_[1]);
      char byte;
      (void)!::read(start_[0], &byte, 1);  // returns at end of file: the start signal
      char letter = body();
      (void)!::write(report_[1], &letter, 1);
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    pids_.push_back(pid);
  }
  // Closing the write end wakes every waiting child at once, where a written byte would wake just
  // one.
  void start() { close_end(start_[1]); }
  // Letters come in the order the children finish their bodies. The parent keeps its own write end
  // of this pipe open, so asking for more letters than there are spawned copies blocks.
  std::string reports(size_t count) {
    std::string out;
    char byte;
    while (out.size() < count && ::read(report_[0], &byte, 1) == 1) out.push_back(byte);
    return out;
  }
  // Call it after start(), or the children still wait for their signal and waitpid blocks. Once it
  // returns they have all ended, and their locks with them.
  void release() {
    close_end(release_[1]);
    for (pid_t pid : pids_) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    pids_.clear();
  }

 private:
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    // Marks the end as closed, so the destructor does not close a reused descriptor number.
    fd = -1;
  }
  int report_[2]{-1, -1}, release_[2]{-1, -1}, start_[2]{-1, -1};
  std::vector<pid_t> pids_;
};

// The lock is kept by leaking it: the child ends with _exit, and the lock goes with it.
char hold_shared(const char* bundle) {
  auto held = InstanceLock::hold(kId, bundle);
  if (!held) return 'E';
  new InstanceLock(std::move(*held));
  return 'Y';
}

char hold_alone(const char* bundle) {
  auto held = InstanceLock::hold_alone(kId, bundle);
  if (!held) return 'E';
  // The call worked but gave no lock, because another copy holds it; that is an answer, not an
  // error.
  if (!*held) return 'N';
  new InstanceLock(std::move(**held));
  return 'Y';
}

TEST(InstanceLock, RunningCopyKeepsSelfTestOutUntilItEnds) {
  const char* bundle = "app.brisklet.one";
  Copies copies;
  copies.spawn([&] { return hold_shared(bundle); });
  copies.start();
  ASSERT_EQ(copies.reports(1), "Y");

  EXPECT_EQ(platform::another_copy_running(kId, bundle), true);
  auto refused = InstanceLock::hold_alone(kId, bundle);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(refused->has_value());
  // Another bundle identifier is another app.
  EXPECT_EQ(platform::another_copy_running(kId, "app.brisklet.other"), false);

  copies.release();
  EXPECT_EQ(platform::another_copy_running(kId, bundle), false);
  auto alone = InstanceLock::hold_alone(kId, bundle);
  ASSERT_TRUE(alone && alone->has_value());
}

TEST(InstanceLock, SelfTestLetsNormalCopiesInButNoSecondSelfTest) {
  const char* bundle = "app.brisklet.two";
  auto self_test = InstanceLock::hold_alone(kId, bundle);
  ASSERT_TRUE(self_test && self_test->has_value());

  Copies copies;
  copies.spawn([&] { return hold_shared(bundle); });
  copies.spawn([&] { return hold_alone(bundle); });
  copies.start();
  std::string got = copies.reports(2);
  // The two children report in either order, so "YN" is sorted to "NY" before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, "NY");
  copies.release();
}

TEST(InstanceLock, OfRacingSelfTestsExactlyOneProceeds) {
  const char* bundle = "app.brisklet.race";
  Copies copies;
  constexpr int kRacers = 8;
  for (int i = 0; i < kRacers; ++i) copies.spawn([&] { return hold_alone(bundle); });
  copies.start();
  std::string got = copies.reports(kRacers);
  // The winner holds its lock until release(), so even the last racer to try finds it taken: one Y
  // and seven N.
  EXPECT_EQ(std::count(got.begin(), got.end(), 'Y'), 1) << got;
  EXPECT_EQ(std::count(got.begin(), got.end(), 'N'), kRacers - 1) << got;
  copies.release();
}

TEST(InstanceLock, BundleIdentifierMustBeAPlainName) {
  for (const char* bundle : {"", ".", "..", "../x", "a/b", "a b"}) {
    EXPECT_FALSE(InstanceLock::hold(kId, bundle)) << bundle;
    EXPECT_FALSE(platform::another_copy_running(kId, bundle)) << bundle;
  }
}

}  // namespace
