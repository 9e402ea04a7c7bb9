// The text card, Super-drag, store layout and reminder alert checks: their verdicts and
// tools, decided without a run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "notes/reminders_store.hpp"
#include "selftest/checks_alerts.hpp"
#include "selftest/checks_layout.hpp"
#include "selftest/checks_textcard.hpp"

namespace {

using namespace selftest;

// The time is rounded to one decimal first and the rounded figure is what gets judged, so the row
// can't say "10.0 s" and call itself slow. 10.04 becomes 10.0 and passes quietly; 10.06 becomes
// 10.1 and sets the slow flag. Slowness is kept beside the result and doesn't turn it into an
// error.
TEST(TextCardChecks, TheSecondsShownDecideSlowness) {
  auto quick = judge_text_card("Total 42\nPaid", 10.04);
  ASSERT_TRUE(quick.result) << quick.result.error();
  // The line break counts as a character: 8 for "Total 42", 1 for the break and 4 for "Paid" make
  // 13. In the quoted text the break becomes " / ", which keeps the row on one line.
  EXPECT_EQ(*quick.result, "13 characters, 2 lines, in 10.0 s: \"Total 42 / Paid\"");
  EXPECT_FALSE(quick.slow);
  auto slow = judge_text_card("Total 42\nPaid", 10.06);
  ASSERT_TRUE(slow.result);
  EXPECT_NE(slow.result->find("in 10.1 s"), std::string::npos);
  EXPECT_TRUE(slow.slow);
}

TEST(TextCardChecks, BlanksAreNoWordsAndLongTextsAreCut) {
  for (const char* blank : {"", "   ", " \n\t\n "}) {
    auto v = judge_text_card(blank, 1.0);
    EXPECT_EQ(v.result, std::unexpected(std::string(kNoWordsRead))) << '"' << blank << '"';
  }
  // The count goes by characters, not bytes: 100 x, the line break and ä make 102, although ä
  // takes two bytes in UTF-8. The quote stops after 80 characters with no sign of the cut, here
  // still inside the first line, so no " / " appears.
  auto v = judge_text_card(std::string(100, 'x') + "\nä", 0.5);
  ASSERT_TRUE(v.result);
  EXPECT_EQ(*v.result, "102 characters, 2 lines, in 0.5 s: \"" + std::string(80, 'x') + "\"");
}

TEST(DragStroke, GlobalPointsOfAMonitorLeftOfThePrimaryOne) {
  // A 2880 × 1800 pixel monitor at (−1440, 0), scale 2: 1440 × 900 points.
  const double w = 2880 / 2.0, h = 1800 / 2.0;
  // The monitor's origin comes in physical pixels and is divided by the scale, −1440 / 2 = −720,
  // while the centre is already in points: 0.62 × 1440 = 892.8 and 0.42 × 900 = 378. An origin
  // left undivided would put the stroke 720 points too far left.
  auto points = drag_stroke(0.62 * w, 0.42 * h, -1440, 0, 2);
  ASSERT_EQ(points.size(), 37u);
  EXPECT_NEAR(points.front().x, -720 + 892.8 + 110 * std::cos(-0.4), 1e-9);
  EXPECT_NEAR(points.front().y, 0 + 378 + 64 * std::sin(-0.4), 1e-9);
  // 37 points are 36 steps along an ellipse with radii 110 and 64. The angle starts at −0.4 and
  // runs 1.06 turns, so the stroke overlaps its own beginning and leaves no gap.
  const double last = 2 * std::numbers::pi * 1.06 - 0.4;
  EXPECT_NEAR(points.back().x, -720 + 892.8 + 110 * std::cos(last), 1e-9);
  // The grab's unit: physical pixels of the desktop.
  auto pixels = to_desktop_pixels(points, 2);
  // The conversion multiplies by the scale and moves nothing: the first x is about 274.1 points
  // and becomes about 548.2 pixels.
  EXPECT_NEAR(pixels.front().x, 2 * points.front().x, 1e-9);
  EXPECT_NEAR(pixels.front().y, 2 * points.front().y, 1e-9);
}

TEST(DragStroke, PlainStrokeHasNoJitter) {
  auto points = plain_stroke(100, 50, 80, 30);
  ASSERT_EQ(points.size(), 45u);
  // Point 4 of 45 lies 4/44 of the way through 1.08 turns that begin at −0.5. An index divisible
  // by 3 would prove nothing, since the jitter is zero there and both strokes would agree.
  const double theta = 4.0 / 44 * 2 * std::numbers::pi * 1.08 - 0.5;
  EXPECT_DOUBLE_EQ(points[4].x, 100 + 50 * std::cos(theta));  // mark_stroke adds 4 mod 3 here
}

TEST(DragStroke, AScaleThatIsNotAPositiveNumberFailsTheRow) {
  // Testing for "not above zero" isn't enough. Comparisons with NaN are false, infinity is above
  // zero, and so is the smallest denormal, although dividing by it overflows to infinity.
  for (double bad : {0.0, -1.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}) {
    auto s = usable_scale(bad);
    // This has to be an ASSERT: calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(s) << bad;
    EXPECT_TRUE(s.error().starts_with("the screen's scale factor is ")) << s.error();
  }
  EXPECT_EQ(usable_scale(1.0), 1.0);
  EXPECT_EQ(usable_scale(1.5), 1.5);
}

TEST(DragStroke, MadeUpInputOnlyOnTheRunsOwnDisplayAndHome) {
  struct Case {
    const char* display;
    const char* own;
    bool home;
    bool allowed;
  };
  // Permission needs a match between the current display and the run's own one, and a private home
  // as well. The second case has the right display but not the home; the third has the home but
  // sits on another display. A missing name on either side refuses.
  for (const auto& c : std::vector<Case>{{":7", ":7", true, true},
                                         {":7", ":7", false, false},
                                         {":0", ":7", true, false},
                                         {":0", nullptr, true, false},
                                         {nullptr, ":7", true, false},
                                         {"", "", true, false}})
    EXPECT_EQ(input_is_private(c.display, c.own, c.home), c.allowed)
        << (c.display ? c.display : "(none)") << " / " << (c.own ? c.own : "(none)");
}

TEST(DragStroke, EventsGoThroughTheInstalledPosterOnly) {
  // The poster is state shared by the whole process, so the test clears it first and doesn't
  // depend on what ran before.
  install_input_poster(nullptr);
  EXPECT_EQ(post_mouse_event(1, 10, 20), std::unexpected(std::string("no mouse event")));
  std::vector<int> kinds;
  install_input_poster([&](int kind, double x, double y) -> std::expected<void, std::string> {
    kinds.push_back(kind);
    if (x < 0 || y < 0) return std::unexpected(std::string("off the screen"));
    return {};
  });
  EXPECT_TRUE(post_mouse_event(1, 10, 20));
  EXPECT_TRUE(post_mouse_event(6, 11, 21));
  EXPECT_EQ(post_mouse_event(2, -1, 21), std::unexpected(std::string("off the screen")));
  // Kind 5 is turned away before the poster is called, with the same text as when none is
  // installed. That's why 5 is absent from the recorded kinds, while 2, which the poster itself
  // refused, is there.
  EXPECT_EQ(post_mouse_event(5, 1, 1), std::unexpected(std::string("no mouse event")));
  EXPECT_EQ(kinds, (std::vector<int>{1, 6, 2}));
  // The installed lambda refers to the local vector, so it must be gone before the test returns.
  // The checks above are EXPECTs, which don't return early and skip this line.
  install_input_poster(nullptr);
}

TEST(LayoutChecks, NoteJson) {
  const std::string good =
      R"({"id":"A","folderID":"F1","hasRichText":true,"isPinned":true,"updatedAt":"2026-12-27T05:00:01Z"})";
  // The verdict hands back the updatedAt text, so the caller gets the date it has just checked. A
  // date with a fraction of a second is refused below.
  EXPECT_EQ(judge_note_json(good, "F1"), "2026-12-27T05:00:01Z");
  for (const std::string bad :
       {R"({"folderID":"F1","hasRichText":true,"isPinned":true,"updatedAt":"2026-12-27T05:00:01.250Z"})",
        R"({"folderID":"F2","hasRichText":true,"isPinned":true,"updatedAt":"2026-12-27T05:00:01Z"})",
        R"({"folderID":"F1","hasRichText":true,"isPinned":false,"updatedAt":"2026-12-27T05:00:01Z"})",
        R"({"folderID":"F1","isPinned":true,"updatedAt":"2026-12-27T05:00:01Z"})"})
    EXPECT_EQ(judge_note_json(bad, "F1"), std::unexpected("note.json is " + bad));
  // Broken JSON has to come back as an error and not as an exception; its wording is left open.
  EXPECT_FALSE(judge_note_json("{", "F1"));
}

TEST(LayoutChecks, SnippetFileKeys) {
  const std::string good =
      R"({"id":"S","title":"t","language":"classic","languageIsManual":false,"code":"c","source":"s",)"
      R"("isPinned":true,"createdAt":"x","updatedAt":"x","lastCopiedAt":"2026-12-27T05:00:01Z","copyCount":1})";
  EXPECT_TRUE(judge_snippet_file(good, "S"));
  std::string twice = good;
  // 13 is the exact length of the replaced text, as 37 is for the date below. With a wrong length
  // the result would be broken JSON, refused for that reason and not for the value under test.
  twice.replace(twice.find("\"copyCount\":1"), 13, "\"copyCount\":2");
  std::string no_copy = good;
  no_copy.replace(no_copy.find("\"lastCopiedAt\""), 37, "\"lastCopiedAt\":null");
  for (const auto& bad : {twice, no_copy})
    EXPECT_EQ(judge_snippet_file(bad, "S"), std::unexpected("S.json is " + bad));
  nlohmann::json partial = {{"id", "S"}, {"code", "c"}};
  // The missing names come in the order of the wanted list, not alphabetically.
  EXPECT_EQ(missing_keys(partial, {"id", "title", "code", "source"}), "title, source");
}

TEST(LayoutChecks, AMonthlyReminderMovesToTenOClockNextMonth) {
  const auto first = local_time(-1, 10, 0);
  // The expected date comes from the reminders' own repeat rule, so the verdict is tried on what
  // the store code really computes.
  const auto next = reminders::next_due(reminders::RepeatRule{"monthly", std::nullopt}, first);
  EXPECT_TRUE(judge_monthly_move(next, first, "R"));
  EXPECT_EQ(judge_monthly_move(next + std::chrono::hours(1), first, "R"),
            std::unexpected(std::string("completing a monthly reminder gave R")));
  // Each refusal breaks one half of the rule. An hour later is the right month at 11 o'clock; 30
  // minutes after the first date is still hour 10, but in the old month.
  EXPECT_EQ(judge_monthly_move(first + std::chrono::minutes(30), first, "R"),
            std::unexpected(std::string("completing a monthly reminder gave R")));
  EXPECT_EQ(judge_monthly_move(std::nullopt, first, "R"),
            std::unexpected(std::string("rent lost its date")));
}

TEST(LayoutChecks, ReminderFileRuleMustBeExactlyMonthly) {
  const std::string good =
      R"({"repeatRule":{"kind":"monthly"},"priority":3,"revision":2,"dueAt":"2027-01-26T10:00:00Z"})";
  // The repeat rule is compared as a whole, so an extra "interval" fails even with the right kind.
  // 3.0 needs a type check, because nlohmann's == treats it as equal to the integer 3.
  EXPECT_EQ(judge_reminder_file(good, "R"), "2027-01-26T10:00:00Z");
  for (const std::string bad :
       {R"({"repeatRule":{"kind":"monthly","interval":1},"priority":3,"revision":2,"dueAt":"2027-01-26T10:00:00Z"})",
        R"({"repeatRule":{"kind":"monthly"},"priority":3,"revision":1,"dueAt":"2027-01-26T10:00:00Z"})",
        R"({"repeatRule":{"kind":"monthly"},"priority":3.0,"revision":2,"dueAt":"2027-01-26T10:00:00Z"})"})
    EXPECT_EQ(judge_reminder_file(bad, "R"), std::unexpected("R.json is " + bad));
}

TEST(LayoutChecks, LocalTimesAndPrefixes) {
  const auto t = local_time(0, 10, 30);
  EXPECT_EQ(local_hour(t), 10);
  // The month depends on the day the test runs, so just its range can be checked.
  EXPECT_GE(month_of(t), 1u);
  EXPECT_LE(month_of(t), 12u);
  EXPECT_EQ(id_prefix("0123456789abcdef"), "01234567");
  EXPECT_EQ(id_prefix("abc"), "abc");
}

TEST(AlertChecks, Rows) {
  // The outcome's text plays two parts: how the alert was shown when the flag is true, and why it
  // wasn't when it is false. An alert that came due but couldn't be shown is a warning; no outcome
  // at all is a failure.
  auto pass = alert_row(reminders::AlertOutcome{"id", true, "a system notification"}, 2400);
  EXPECT_EQ(pass.status, "pass");
  EXPECT_EQ(pass.detail, "shown as a system notification 2400 ms after it was added (due after 2 s)");
  auto refused = alert_row(reminders::AlertOutcome{"id", false, "no notification server"}, 2310);
  EXPECT_EQ(refused.status, "warn");
  EXPECT_EQ(refused.detail, "due on time (2310 ms) but not shown: no notification server");
  auto missing = alert_row(std::nullopt, 10000);
  EXPECT_EQ(missing.status, "fail");
  EXPECT_EQ(missing.detail, "the alert thread did not show it within 10 s");
}

}  // namespace
