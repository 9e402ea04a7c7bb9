// The recogniser that loads its model on first use and lets it go when idle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ocr.hpp"

namespace {

using platform::LazyRecognizer;
using Clock = LazyRecognizer::Clock;

// Counts its living instances through a counter it does not own, which shows when the recogniser
// under test has really freed its model.
struct Counting final : platform::TextRecognizer {
  std::atomic<int>* alive;
  explicit Counting(std::atomic<int>* a) : alive(a) { ++*alive; }
  ~Counting() override { --*alive; }
  std::expected<std::vector<platform::TextObservation>, std::string> recognize(const platform::Picture&) override {
    return std::vector<platform::TextObservation>{{"words", 0, 0, 1, 1, {}}};
  }
};

struct Model {
  std::atomic<int> opened{0}, alive{0};
  bool fail = false;
  // The opener keeps a pointer to this Model, so the Model must outlive the recogniser; the tests
  // declare it first for that reason.
  LazyRecognizer::Opener opener() {
    return [this]() -> std::expected<std::shared_ptr<platform::TextRecognizer>, std::string> {
      // Counted before the failure check, so a load that fails counts as an attempt too.
      ++opened;
      if (fail) return std::unexpected(std::string("no model"));
      return std::make_shared<Counting>(&alive);
    };
  }
};

TEST(LazyRecognizer, LoadsOnFirstUseOnceAndLetsGoOnlyWhenIdle) {
  Model m;
  LazyRecognizer r(m.opener(), std::chrono::minutes(3));
  EXPECT_FALSE(r.loaded());
  EXPECT_EQ(m.opened, 0);  // nothing loads before it is needed

  std::vector<std::thread> callers;
  // Four first uses race; the counters are read after the joins and must show a single load shared
  // by all.
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] { EXPECT_TRUE(r.recognize(platform::Picture{})); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(m.opened, 1);
  EXPECT_EQ(m.alive, 1);

  // Taken after the last use, so the idle time is at least what is added here. Passing the time in
  // tests the 3 minute limit without waiting: 2 minutes is too short, 4 is enough.
  const auto now = Clock::now();
  EXPECT_FALSE(r.release_if_idle(now + std::chrono::minutes(2)));  // not idle long enough
  EXPECT_TRUE(r.release_if_idle(now + std::chrono::minutes(4)));
  EXPECT_FALSE(r.loaded());
  EXPECT_EQ(m.alive, 0);  // the model's memory is given back

  ASSERT_TRUE(r.warm());  // loaded again ahead of the next marking
  EXPECT_EQ(m.opened, 2);
  EXPECT_TRUE(r.loaded());
}

TEST(LazyRecognizer, AFailedLoadIsSaidAndTriedAgainNextTime) {
  Model m;
  m.fail = true;
  LazyRecognizer r(m.opener(), std::chrono::minutes(3));
  auto got = r.recognize(platform::Picture{});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "no model");
  m.fail = false;
  EXPECT_TRUE(r.recognize(platform::Picture{}));
  // One failed attempt and one good one: the failure was not remembered as the final answer.
  EXPECT_EQ(m.opened, 2);
}

TEST(LazyRecognizer, ItsWatchLetsTheModelGoByItself) {
  Model m;
  auto r = std::make_shared<LazyRecognizer>(m.opener(), std::chrono::milliseconds(40));
  ASSERT_TRUE(r->recognize(platform::Picture{}));
  // Nothing here calls release_if_idle, so the release must come from the recogniser itself. The
  // loop ends as soon as it does; the long limit beside the 40 ms idle time allows for a slow
  // machine.
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (r->loaded() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(r->loaded()) << "the idle model was still held after 20 s";
  EXPECT_EQ(m.alive, 0);
}

}  // namespace
