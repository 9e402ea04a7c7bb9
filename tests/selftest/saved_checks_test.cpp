// The rules of the History and Save to Notes checks that need no running application.
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "selftest/checks_saved.hpp"
#include "selftest/mock_server.hpp"
#include "support/headless_app.hpp"

using framework::Json;

namespace {
constexpr std::string_view kQ = "How does the F-35B hover?";
// Returns an entry that passes, with the given fields laid over it, so a test names just the field
// it spoils.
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
  // Exactly one entry is wanted. Two correct ones fail as well, and the error then quotes the
  // whole list instead of the single entry.
  EXPECT_TRUE(selftest::judge_history_list(Json::array({item(), item()}), kQ).error().starts_with("History has [{"));
  // The question must match to the last character, so a trailing space fails. The step count must
  // be a whole number above zero, which rules out both 0 and 2.5.
  for (const Json& bad : {Json{{"hasPicture", false}}, Json{{"stepCount", 0}}, Json{{"question", "How does the F-35B hover? "}},
                          Json{{"stepCount", 2.5}}}) {
    auto judged = selftest::judge_history_list(Json::array({item(bad)}), kQ);
    ASSERT_FALSE(judged) << bad.dump();
    EXPECT_EQ(judged.error(), "History lists " + item(bad).dump());
  }
}

TEST(SavedChecks, NumberedLinesAndPlayLink) {
  EXPECT_EQ(selftest::count_numbered_lines("1. a\n2. b\n3. c"), 3u);
  // Leading blanks are allowed, but a number needs its dot: " 1. a" counts and the bare "9" does
  // not.
  EXPECT_EQ(selftest::count_numbered_lines(" 1. a\n\nx\n9"), 1u);
  // The link ends before the closing quote of the attribute, or at the end of the text when
  // nothing follows it.
  EXPECT_EQ(selftest::play_link_in(R"(<a href="brisklet://explanation/abc"><b>)"), "brisklet://explanation/abc");
  EXPECT_EQ(selftest::play_link_in("text brisklet://explanation/abc"), "brisklet://explanation/abc");
  EXPECT_FALSE(selftest::play_link_in("<p>none</p>"));
}

namespace {
// Answers each asset request with nothing. That is enough here, because the test reads events and
// row names and not what a page draws.
class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};
}  // namespace

// Each page is shown, in order, and has its picture row, the 3D models page among them.
TEST(SavedChecks, MainPagePicturesShowEachPageInTurn) {
  framework::Builder b;
  b.setup([](framework::App& app) { return test_support::build_page_windows(app, {"main"}); });
  framework::AppContext ctx;
  ctx.config.identifier = "app.brisklet.test";
  ctx.assets = std::make_shared<NoAssets>();
  ctx.grants = config::grant_table();
  // The builder and the context are moved into the driver and must not be used after this line.
  framework::headless::Driver d(std::move(b), std::move(ctx));
  ASSERT_TRUE(d.built()) << d.build_error();
  // Listening has to start before the pages are shown, since the events read at the end depend on
  // it.
  ASSERT_TRUE(d.listen("main", "selftest-page"));
  selftest::SelftestReport report;
  report.folder = std::filesystem::temp_directory_path();
  selftest::MockHandle mock;
  // The checks write their rows into this report through the context, so it must outlive the call
  // and can be read directly afterwards.
  selftest::CheckContext c{d.app(), report, mock};
  selftest::main_page_pictures(c);
  std::vector<std::string> rows, pages;
  for (const auto& row : report.checks) rows.push_back(row.name);
  // Events may still be on their way when the checks return; reading them before the application
  // is idle could miss the last page.
  d.wait_idle();
  for (const auto& e : d.events("main"))
    if (e.name == "selftest-page") pages.push_back(e.payload.get<std::string>());
  // Just the names and order of the rows are compared, not their status, so the test doesn't
  // depend on a picture being taken.
  EXPECT_EQ(rows, (std::vector<std::string>{"History page picture", "3D models page picture", "Settings page picture"}));
  EXPECT_EQ(pages, (std::vector<std::string>{"history", "models", "settings"}));
}
