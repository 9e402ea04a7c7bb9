// "--play-sample" through the real setup: the named sample plays on the card 1.5 s after
// start; a name without a sample is reported on the error stream and the app lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "asking/card.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "shell/lib.hpp"

using framework::Json;
using framework::headless::Driver;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<Driver> start(std::vector<std::string> args) {
  lib::BuildOptions options;
  options.args = std::move(args);
  options.single_instance = false;
  options.background_threads = false;
  return std::make_unique<Driver>(lib::builder(options), lib::build_context(), lib::on_run_event);
}

TEST(PlaySampleArg, TheNamedSamplePlaysOnTheCard) {
  auto d = start({"brisklet", "--play-sample", "inflation"});
  ASSERT_TRUE(d->built()) << d->build_error();
  ASSERT_TRUE(d->window("card"));  // built hidden at setup
  EXPECT_FALSE(d->window("card")->visible);
  ASSERT_TRUE(d->listen("card", "nb"));
  ASSERT_TRUE(d->invoke("card", "card_event", {{"msg", {{"type", "ready"}}}}));

  std::string fed;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    std::this_thread::sleep_for(10ms);
    fed.clear();
    for (const auto& e : d->events("card")) {
      if (e.payload["fn"] == "feed") fed += e.payload["args"][0].get<std::string>();
      if (e.payload["fn"] == "end") ended = true;
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(fed, std::string(card::find_sample("inflation")->script));
  EXPECT_TRUE(d->window("card")->visible);
}

TEST(PlaySampleArg, AnUnknownNameGoesToTheErrorStream) {
  testing::internal::CaptureStderr();
  {
    auto d = start({"brisklet", "--play-sample", "nope"});
    ASSERT_TRUE(d->built()) << d->build_error();
    // The player waits 1.5 s before it looks the name up; it holds the app until it ends.
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(d->window("card")->visible);
    EXPECT_TRUE(d->invoke("main", "platform_info"));  // still running
  }
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("--play-sample: no saved answer called nope\n"), std::string::npos) << err;
}

TEST(PlaySampleArg, AsTheLastArgumentNothingPlays) {
  auto d = start({"brisklet", "--play-sample"});
  ASSERT_TRUE(d->built()) << d->build_error();
  ASSERT_TRUE(d->listen("card", "nb"));
  ASSERT_TRUE(d->invoke("card", "card_event", {{"msg", {{"type", "ready"}}}}));
  std::this_thread::sleep_for(2000ms);
  EXPECT_TRUE(d->events("card").empty());
}

}  // namespace
