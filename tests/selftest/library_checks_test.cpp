// The verdicts of the library checks: how many complete models the list needs, what a tour
// must show, the tally of opening every model, and the count of requests that got through.
#include <gtest/gtest.h>

#include "selftest/checks_library.hpp"

using library::LibraryEntry;

namespace {

// Entries get the ids m0, m1 and so on, with the same name and a single part, so each one counts
// as complete until a test blanks a field. The third field stays empty and the lists still pass,
// so it plays no part in the verdict.
std::vector<LibraryEntry> complete(std::size_t n) {
  std::vector<LibraryEntry> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"m" + std::to_string(i), "Model", "", {"part"}});
  return out;
}

TEST(LibraryChecks, TheListNeedsNinetyCompleteModels) {
  struct Case {
    std::vector<LibraryEntry> entries;
    bool pass;
    std::string detail;
  };
  // The two spoiled lists keep 92 complete entries, more than the 90 that are enough on their own,
  // and must still fail: one incomplete entry is enough to fail the whole list.
  auto missing_parts = complete(93);
  missing_parts[40].parts.clear();
  auto unnamed = complete(93);
  unnamed[0].name.clear();
  const std::vector<Case> cases = {
      {complete(93), true, "93 models, every one named and with its parts"},
      {complete(90), true, "90 models, every one named and with its parts"},
      {complete(89), false, "89 models, 89 named with parts"},
      {missing_parts, false, "93 models, 92 named with parts"},
      {unnamed, false, "93 models, 92 named with parts"},
      {{}, false, "0 models, 0 named with parts"},
  };
  for (const auto& c : cases) {
    const auto verdict = selftest::judge_library_list(c.entries);
    EXPECT_EQ(verdict.has_value(), c.pass) << c.detail;
    // The text sits in the value on a pass and in the error on a failure, so the right side has to
    // be picked before reading it.
    EXPECT_EQ(verdict ? *verdict : verdict.error(), c.detail);
  }
}

// Title and time are fixed because the expected texts quote them. The error text is left unset,
// and a test that needs one fills it in.
explain::Report report(std::string route, bool shown, std::uint64_t steps) {
  explain::Report r;
  r.route = std::move(route);
  r.shown = shown;
  r.steps = steps;
  r.title = "Jet engine";
  r.elapsed_ms = 812;
  return r;
}

TEST(LibraryChecks, TheTourNeedsTwoStepsOfALibraryModel) {
  const auto pass = selftest::judge_tour(report("library", true, 9), "Ask about the jet engine");
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, "\"Jet engine\", 9 steps, 812 ms, panel \"Ask about the jet engine\"");
  // Two steps are the lowest count that passes, and an empty panel text does no harm.
  EXPECT_TRUE(selftest::judge_tour(report("library", true, 2), ""));
  // Each report breaks one condition and keeps the other two: too few steps, not shown, or a route
  // other than the library.
  for (const auto& failing : {report("library", true, 1), report("library", false, 9), report("saved", true, 9)}) {
    const auto verdict = selftest::judge_tour(failing, "x");
    ASSERT_FALSE(verdict);
    EXPECT_TRUE(verdict.error().starts_with("Outcome {")) << verdict.error();
  }
  // When there is no report at all, the error comes back word for word, without the "Outcome {"
  // form.
  const auto none = selftest::judge_tour(std::unexpected(std::string("no outcome in 40 s; panel: asking")), "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no outcome in 40 s; panel: asking");
}

TEST(LibraryChecks, AModelFailsWithoutAStep) {
  auto failed = report("library", false, 0);
  failed.error = "This could not be drawn.";
  // No value means no failure. A single step is enough here, while the tour needs two.
  EXPECT_EQ(selftest::model_failure("heart", report("library", true, 1)), std::nullopt);
  // This report has no steps either, so its own error text takes precedence over "no steps".
  EXPECT_EQ(selftest::model_failure("heart", failed), "heart: This could not be drawn.");
  EXPECT_EQ(selftest::model_failure("heart", report("library", true, 0)), "heart: no steps");
  EXPECT_EQ(selftest::model_failure("heart", std::unexpected(std::string("no outcome in 25 s; panel: asking"))),
            "heart: no outcome in 25 s; panel: asking");
}

TEST(LibraryChecks, EveryModelRowTellsWhatOpened) {
  struct Case {
    selftest::EveryModel tally;
    std::string status;
    std::string detail;
  };
  // Nine failures are one more than a row lists: the expected text ends at m8, while 84 of 93
  // still counts all nine.
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("m" + std::to_string(i) + ": no steps");
  // Seconds are rounded, so 61.4 gives 61 and 240.6 gives 241. Opening all that were tried but
  // fewer than the library holds, 70 of 93, is a warning, and an empty run passes.
  const std::vector<Case> cases = {
      {{93, 93, 93, {}, 61.4}, "pass", "93 of 93 opened (93 in the library), 61 s"},
      {{70, 70, 93, {}, 240.6}, "warn", "70 of 70 opened (93 in the library), 241 s"},
      {{0, 0, 0, {}, 0}, "pass", "0 of 0 opened (0 in the library), 0 s"},
      {{92, 93, 93, {"heart: no steps"}, 80}, "fail",
       "92 of 93 opened (93 in the library), 80 s; failed: heart: no steps"},
      {{84, 93, 93, nine, 90}, "fail",
       "84 of 93 opened (93 in the library), 90 s; failed: m1: no steps | m2: no steps | m3: no steps | "
       "m4: no steps | m5: no steps | m6: no steps | m7: no steps | m8: no steps"},
  };
  for (const auto& c : cases) {
    const auto [status, detail] = selftest::every_model_row(c.tally);
    EXPECT_EQ(status, c.status) << c.detail;
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(LibraryChecks, AnyRequestFailsTheFreeCheck) {
  // Zero is the one count here that yields a value. The others carry the same wording as an error.
  EXPECT_EQ(selftest::judge_free(0), "0 requests");
  EXPECT_EQ(selftest::judge_free(1).error(), "1 requests");
  EXPECT_EQ(selftest::judge_free(3).error(), "3 requests");
}

}  // namespace
