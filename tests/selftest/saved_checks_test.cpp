// The rules of the History and Save to Notes checks that need no running application.
#include <gtest/gtest.h>

#include "selftest/checks_saved.hpp"

using framework::Json;

namespace {
constexpr std::string_view kQ = "How does the F-35B hover?";
Json item(Json extra = Json::object()) {
  Json i = Json::parse(R"({"id":"a","question":"How does the F-35B hover?","title":"Lift","stepCount":4,"hasPicture":true})");
  for (auto& [k, v] : extra.items()) i[k] = v;
  return i;
}
}  // namespace

TEST(SavedChecks, HistoryListJudgement) {
  EXPECT_TRUE(selftest::judge_history_list(Json::array({item()}), kQ));
  EXPECT_EQ(selftest::judge_history_list(Json(nullptr), kQ).error(), "History has null");
  EXPECT_EQ(selftest::judge_history_list(Json::array(), kQ).error(), "History has []");
  EXPECT_TRUE(selftest::judge_history_list(Json::array({item(), item()}), kQ).error().starts_with("History has [{"));
  for (const Json& bad : {Json{{"hasPicture", false}}, Json{{"stepCount", 0}}, Json{{"question", "How does the F-35B hover? "}},
                          Json{{"stepCount", 2.5}}}) {
    auto judged = selftest::judge_history_list(Json::array({item(bad)}), kQ);
    ASSERT_FALSE(judged) << bad.dump();
    EXPECT_EQ(judged.error(), "History lists " + item(bad).dump());
  }
}

TEST(SavedChecks, NumberedLinesAndPlayLink) {
  EXPECT_EQ(selftest::count_numbered_lines("1. a\n2. b\n3. c"), 3u);
  EXPECT_EQ(selftest::count_numbered_lines(" 1. a\n\nx\n9"), 1u);
  EXPECT_EQ(selftest::play_link_in(R"(<a href="brisklet://explanation/abc"><b>)"), "brisklet://explanation/abc");
  EXPECT_EQ(selftest::play_link_in("text brisklet://explanation/abc"), "brisklet://explanation/abc");
  EXPECT_FALSE(selftest::play_link_in("<p>none</p>"));
}
