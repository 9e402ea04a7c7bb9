// The watchdog ends the process with code 3 and leaves "TIMEOUT" behind, unless stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "selftest/run.hpp"
#include "selftest/selftest.hpp"

namespace {

TEST(Watchdog, EndsTheProcessWithCode3) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("selftest-watchdog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The watchdog runs in a child process, so its exit leaves this test alive. The file on disk is
  // how the child's work is seen here.
  EXPECT_EXIT(selftest::watchdog(folder, std::chrono::milliseconds(50)),
              ::testing::ExitedWithCode(3), "selftest: timed out");
  std::ifstream in(folder / "TIMEOUT");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 50 ms limit is given in whole seconds, rounded down, hence "0 s".
  EXPECT_EQ(text, "the self-test did not finish in 0 s\n");
  EXPECT_EQ(selftest::timeout_text(selftest::kWatchdogLimit), "the self-test did not finish in 900 s\n");
  std::filesystem::remove_all(folder);
}

// Asked to stop, the watchdog returns at once and ends nothing.
TEST(Watchdog, ReturnsWhenStoppedBeforeItsTime) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("selftest-watchdog-stop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The limit is ten minutes, so the join below returns quickly only if the stop request wakes the
  // watchdog. The jthread passes its own stop token to the lambda.
  std::jthread watch([&](std::stop_token stop) { selftest::watchdog(folder, std::chrono::minutes(10), stop); });
  watch.request_stop();
  watch.join();
  EXPECT_FALSE(std::filesystem::exists(folder / "TIMEOUT"));
  std::filesystem::remove_all(folder);
}

// This binary never enters self-test mode.
TEST(PageEvents, OutsideSelfTestModeNothingIsRecorded) {
  // The rest holds only outside self-test mode, so the test stops here if that is not so.
  ASSERT_FALSE(selftest::active());
  selftest::record_event("marked");
  // Neither the list nor take_event may show a trace of the event just sent.
  EXPECT_TRUE(selftest::lock_events()->names.empty());
  EXPECT_FALSE(selftest::take_event("marked"));
}

}  // namespace
