// The verdicts of the tour and update feed rows, and where the feed row sits in a run.
#include <gtest/gtest.h>

#include "selftest/checks.hpp"
#include "selftest/checks_tour.hpp"
#include "selftest/checks_update.hpp"

namespace {

using nlohmann::json;
using selftest::judge_tour_results;

// Gives the text of either side, so one comparison serves passing and failing cases.
std::string detail(const selftest::CheckResult& r) { return r ? *r : r.error(); }

}  // namespace

TEST(TourRows, StepResults) {
  struct Case {
    std::optional<json> results;
    bool ok;
    std::string detail;
  };
  // Anything but an array counts as no answer, and an empty array fails too. Only a boolean true
  // passes a step; the string "true" does not. In the last case b, the nameless object and the
  // bare 7 fail, giving "3 of 5", and the two without a name leave empty places between the bars.
  const std::vector<Case> cases = {
      {std::nullopt, false, "no results from the page in 30 s"},
      {json{{"name", "a"}}, false, "no results from the page in 30 s"},
      {json::array(), false, "0 of 0 failed: "},
      {json{{{"name", "mark"}, {"ok", true}}, {{"name", "ask"}, {"ok", true}}}, true,
       "2 of 2 steps work"},
      {json{{{"name", "mark"}, {"ok", "true"}}}, false, "1 of 1 failed: mark"},
      {json{{{"name", "a"}, {"ok", true}}, {{"name", "b"}, {"ok", false}}, {{"name", "c"}, {"ok", true}},
            {{"ok", false}}, 7},
       false, "3 of 5 failed: b |  | "},
  };
  for (const auto& c : cases) {
    const auto r = judge_tour_results(c.results);
    EXPECT_EQ(r.has_value(), c.ok) << detail(r);
    EXPECT_EQ(detail(r), c.detail);
  }
}

TEST(UpdateFeedRow, Texts) {
  const auto running = *framework::SemVer::parse("1.2.3");
  using Answer = std::expected<std::optional<updater::Offer>, std::string>;
  // No offer is still a pass, since the row tests that the feed answers. Only an error fails it,
  // and its text is handed on unchanged.
  EXPECT_EQ(*selftest::judge_update_feed(Answer(std::nullopt), running),
            "the feed answers; nothing newer than 1.2.3");
  EXPECT_EQ(*selftest::judge_update_feed(Answer(updater::Offer{"1.3.0", "u", "s"}), running),
            "the feed answers; 1.3.0 is newer than 1.2.3");
  EXPECT_EQ(selftest::judge_update_feed(Answer(std::unexpected(std::string("offline"))), running).error(),
            "offline");
}

TEST(UpdateFeedRow, OnlyQuickRunsHaveIt) {
  // Every name ends with a comma, so the search for three names in a row pins the feed row
  // directly between its neighbours.
  auto names = [](bool quick) {
    std::string out;
    for (auto* s : selftest::steps_in_run(selftest::main_steps(), quick)) out += std::string(s->name) + ",";
    return out;
  };
  EXPECT_NE(names(true).find("Card sits beside the mark,Update feed,Log file,"), std::string::npos)
      << names(true);
  EXPECT_EQ(names(false).find("Update feed"), std::string::npos);
  // Shows that the full run's list is really filled, so the missing feed row above means
  // something.
  EXPECT_NE(names(false).find("Tour opens"), std::string::npos);
}
