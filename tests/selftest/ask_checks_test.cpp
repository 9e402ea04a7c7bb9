// The verdicts of the pointer, follow-up and failing-ask checks, on made-up readings.
#include <gtest/gtest.h>

#include <cmath>

#include "selftest/checks_ask.hpp"

namespace {

using namespace selftest;
using nlohmann::json;

// The expected spot is (200, 300) carried from the picture into the frame: x is 100 + 200 * 400 /
// 800 = 200, y is 200 + 300 * 300 / 600 = 350.
TEST(PointerCheck, ExpectedSpotToleranceAndLabel) {
  const framework::Rect frame{100, 200, 400, 300};
  auto at = [](double x, double y, std::string label = "lift fan") {
    return std::optional<pointer::Target>(pointer::Target{x, y, std::move(label)});
  };
  auto pass = judge_pointer(frame, 800, 600, at(200, 350));
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_TRUE(pass->starts_with("at (200, 350) on screen for (200, 300) in the 800x600 picture"))
      << *pass;
  // Both axes may be off by 1.5 at once, about 2.1 on the diagonal, while 1.6 on one axis is
  // refused, so each axis is judged by itself.
  EXPECT_TRUE(judge_pointer(frame, 800, 600, at(201.5, 348.5)));
  EXPECT_FALSE(judge_pointer(frame, 800, 600, at(201.6, 350)));
  EXPECT_FALSE(judge_pointer(frame, 800, 600, at(200, 348.4)));
  // Ordering comparisons with NaN are false, so a test for "too far off" alone would let it pass.
  EXPECT_FALSE(judge_pointer(frame, 800, 600, at(NAN, 350)));
  EXPECT_EQ(judge_pointer(frame, 800, 600, at(200, 350, "Lift fan")).error(),
            "it points at (200, 350) \"Lift fan\", not (200, 350) \"lift fan\"");
  EXPECT_EQ(judge_pointer(frame, 800, 600, std::nullopt).error(), "it points at nothing");
}

TEST(PointerCheck, EventsCarryTheLabelWhereTheCardReadsIt) {
  auto event = point_event(0, std::pair{200.0, 300.0}, "lift fan");
  auto spot = card::read_point(event["point"]);
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->label, "lift fan");
  EXPECT_EQ(event["type"], "point");
  EXPECT_TRUE(point_event(2, std::nullopt, "")["point"].is_null());
  // nlohmann::json holds an infinity as a float until it is dumped, so a null here means the
  // number itself was not stored.
  EXPECT_TRUE(point_event(1, std::pair{INFINITY, 10.0}, "x")["point"]["x"].is_null());
}

// A braced list of pairs that each start with a string becomes a JSON object, not an array.
json message(std::string role, json content) { return {{"role", role}, {"content", content}}; }

TEST(FollowUpCheck, RolesAnswerAndPicture) {
  const std::string answer(120, 'a');
  const json picture_first = json::array({{{"type", "image"}}, {{"type", "text"}, {"text", "q"}}});
  json body{{"messages", {message("user", picture_first), message("assistant", answer),
                          message("user", "And what are tensors?")}}};
  auto ok = judge_follow_up(body, "drawn");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "drawn; talk of 3 messages, picture kept: true");

  // A lost picture is reported in the verdict but does not fail it.
  body["messages"][0]["content"] = "no picture";
  EXPECT_EQ(*judge_follow_up(body, "drawn"), "drawn; talk of 3 messages, picture kept: false");

  // 120 characters pass and 99 do not, so the answer must have some length, not merely be present.
  body["messages"][1]["content"] = std::string(99, 'a');
  EXPECT_EQ(judge_follow_up(body, "").error(), "the first answer was not sent back");

  json wrong{{"messages", {message("user", "a"), message("user", "b"), message("assistant", answer)}}};
  EXPECT_EQ(judge_follow_up(wrong, "").error(), "messages were [\"user\", \"user\", \"assistant\"]");
  // Messages that are not an array count as no roles, and the verdict is an error instead of a
  // JSON exception.
  EXPECT_EQ(judge_follow_up(json{{"messages", "none"}}, "").error(), "messages were []");
}

TEST(FailingAsks, BusyExpiredAndSignedOut) {
  ask::AskOutcome busy{.question = "[busy] q", .attempts = 2, .ok = true};
  EXPECT_EQ(*judge_busy(busy, "drawn"), "drawn; answered on the 2nd try");
  // An answer on the first try fails even though ok is still true, since the check wants the
  // retry.
  busy.attempts = 1;
  EXPECT_EQ(judge_busy(busy, "drawn").error(), "attempts: 1");

  ask::AskOutcome expired{.question = "[expired] What is this?",
                          .error_message = "Your sign-in expired.",
                          .error_code = "invalid_token",
                          .attempts = 1,
                          .sign_in_needed = true};
  EXPECT_EQ(*judge_expired(expired), "Your sign-in expired.");
  // The code and message stay as they were, so the missing sign-in flag alone turns the verdict,
  // and the error is the whole outcome.
  expired.sign_in_needed = false;
  auto told = judge_expired(expired);
  ASSERT_FALSE(told);
  EXPECT_EQ(told.error(),
            "Outcome { question: \"[expired] What is this?\", ok: false, error: Some(\"Your "
            "sign-in expired.\"), error_code: Some(\"invalid_token\"), needs_sign_in: false, "
            "attempts: 1, answer_chars: 0, saved: false }");

  // The two numbers passed with the outcome are request counts: 4 and 4 mean nothing was sent, 4
  // and 5 mean one request went out.
  ask::AskOutcome signed_out{.question = "Signed out?", .error_code = "signed_out"};
  EXPECT_EQ(*judge_signed_out(signed_out, 4, 4), "\"Sign in to ask\", nothing sent");
  EXPECT_EQ(judge_signed_out(signed_out, 4, 5).error(), "a request was sent without a sign-in");
  // With a token still in force the ask reaches the server and answers.
  ask::AskOutcome answered{.question = "Signed out?", .attempts = 1, .ok = true};
  // The counts differ here too, yet the error is the outcome, so the outcome is judged before the
  // counts.
  EXPECT_TRUE(judge_signed_out(answered, 4, 5).error().starts_with("Outcome { question:"));
}

}  // namespace
