// The sign-in rows' verdicts on made-up readings, and the mock's Google completion for the
// link the run hands the application.
#include <gtest/gtest.h>

#include "selftest/checks_signin.hpp"
#include "selftest/mock_signin.hpp"
#include "selftest/selftest.hpp"

namespace {

using namespace selftest;
using nlohmann::json;

TEST(SignInChecks, EnvironmentSettings) {
  const json both = {{"user_settings",
                      {{"social", {{"oauth_google", {{"enabled", true}}}}},
                       {"attributes", {{"email_address", {{"used_for_first_factor", true}}}}}}},
                     {"display_config", {{"home_url", "https://home.example"}}}};
  EXPECT_EQ(judge_environment(both), "Google + email code on (https://home.example)");
  json no_email = both;
  // The text "true" is not the boolean true and counts as switched off.
  no_email["user_settings"]["attributes"]["email_address"]["used_for_first_factor"] = "true";
  EXPECT_EQ(judge_environment(no_email), std::unexpected(std::string("google true, email code false")));
  json no_home = both;
  no_home["display_config"]["home_url"] = 3;
  // The home address is for display. One that isn't a string leaves the brackets empty and doesn't
  // change the verdict.
  EXPECT_EQ(judge_environment(no_home), "Google + email code on ()");
  // An array in place of the object must read as "nothing is on". Looking up a name in a JSON
  // array with nlohmann's [] would throw, so the type has to be checked first.
  EXPECT_EQ(judge_environment(json::array()), std::unexpected(std::string("google false, email code false")));
}

TEST(SignInChecks, SessionHeaderNeverShowsAToken) {
  const std::vector<std::string> tokens = {"eyJ.session-one.sig", "eyJ.session-two.sig"};
  // Matching any one of the tokens handed out is enough; here it is the second.
  EXPECT_EQ(judge_session_header("Bearer eyJ.session-two.sig", tokens, "drawn"),
            "drawn; Bearer = the session's token");
  struct Case {
    std::string header;
    std::string says;
  };
  // The whole value after "Bearer " must equal a token. A real token without the scheme fails, and
  // so does a real token with more text behind it: 7 + 19 + 24 = 50 bytes. Such headers are
  // described by their length alone.
  const Case cases[] = {
      {"Bearer probe-bearer-x", "the ask carried the fixed test token, not a session token (2 handed out)"},
      {"", "the ask carried no authorization, not a session token (2 handed out)"},
      {"eyJ.session-one.sig", "the ask carried an authorization of 19 bytes"},  // no scheme
      {"Bearer eyJ.session-one.sig.extra-part-that-is-long", "the ask carried an authorization of 50 bytes"},
  };
  for (const auto& c : cases) {
    auto verdict = judge_session_header(c.header, tokens, "drawn");
    ASSERT_FALSE(verdict) << c.header;
    EXPECT_TRUE(verdict.error().starts_with(c.says)) << verdict.error();
    // Tries each piece of 8 or more characters. Shorter ones would raise false alarms, since
    // "session", with 7 letters, is an ordinary word in the messages and also occurs in the
    // tokens.
    for (std::size_t n = 8; n <= c.header.size(); ++n)  // no piece of it, from any offset
      for (std::size_t at = 0; at + n <= c.header.size(); ++at)
        ASSERT_EQ(verdict.error().find(c.header.substr(at, n)), std::string::npos)
            << c.header.substr(at, n) << " in " << verdict.error();
  }
}

TEST(SignInChecks, RedactedLogLines) {
  EXPECT_EQ(redact_auth("GET /v1/client?_is_native=true auth="), "GET /v1/client?_is_native=true auth=");
  const auto line = redact_auth("POST /v1/client/sessions/s/tokens auth=client-7");
  EXPECT_EQ(line.find("client-7"), std::string::npos);
  EXPECT_NE(line.find("auth=<8 bytes, fingerprint "), std::string::npos);
  // The note gives the same text for the same token, so two log lines can be compared without
  // showing it. Both tokens here are 8 bytes long, so the difference must come from the
  // fingerprint.
  EXPECT_EQ(secret_note("client-7"), secret_note("client-7"));
  EXPECT_NE(secret_note("client-7"), secret_note("client-8"));
}

TEST(SignInChecks, NativeCalls) {
  EXPECT_EQ(judge_native_calls({"GET /v1/client?_is_native=true auth=client-1"}),
            "1 calls with _is_native=true");
  // An empty log fails: with no calls there is no evidence that the application marks them as
  // native.
  EXPECT_FALSE(judge_native_calls({}));
  auto mixed = judge_native_calls({"GET /v1/client?_is_native=true auth=client-1",
                                   "POST /v1/client/sign_ins auth=client-1"});
  // One unmarked call spoils the row. The error then lists the calls, the good one included, with
  // their tokens redacted.
  ASSERT_FALSE(mixed);
  EXPECT_TRUE(mixed.error().starts_with("[\"GET /v1/client?_is_native=true auth=<8 bytes"));
  EXPECT_NE(mixed.error().find("\"POST /v1/client/sign_ins auth=<"), std::string::npos);
  EXPECT_EQ(mixed.error().find("client-1"), std::string::npos);
}

TEST(SignInChecks, RotationIsReportedAsItHappened) {
  // The client token changes from client-1 to client-3 after the call with the nonce. A rotation
  // counts as true when a logged call used the new token, not merely because the mock issued one.
  const std::vector<std::string> log = {
      "POST /v1/client/sign_ins?_is_native=true auth=client-1",
      "GET /v1/client/sign_ins/sia_google?_is_native=true&rotating_token_nonce=efmzt-5 auth=client-1",
      "POST /v1/client/sessions/sess_google/tokens?_is_native=true auth=client-3",
  };
  EXPECT_EQ(judge_google_log("google.person@example.com", log, "client-3"),
            "signed in as google.person@example.com; client token rotated: true");
  // "The second token the mock made" would be client-2 here, which no later call used.
  EXPECT_EQ(judge_google_log("g", log, "client-2"), "signed in as g; client token rotated: false");
  // Tokens are compared whole. "client-" is the beginning of those in the log and must not match
  // them.
  EXPECT_EQ(judge_google_log("g", log, "client-"), "signed in as g; client token rotated: false");
  EXPECT_EQ(judge_google_log("g", log, std::nullopt), "signed in as g; client token rotated: false");
  // Without the line that carries the nonce the row fails, although client-3 was used afterwards.
  EXPECT_EQ(judge_google_log("g", {log[0], log[2]}, "client-3"),
            std::unexpected(std::string("the nonce was not sent")));
}

TEST(SignInChecks, TheRunsLinkCompletesAndRotatesInTheMock) {
  SignInMock mock;
  const std::map<std::string, std::string> none;
  const std::map<std::string, std::string> auth = {{"authorization", "client-1"}};
  (void)answer_signin(mock, "GET", "/v1/client?_is_native=true", none, "");  // makes client-1
  std::string target = "/v1/client/sign_ins/sia_google?_is_native=true&rotating_token_nonce=";
  target += kGoogleNonce;
  // Sending the nonce does two things at once: it completes the sign-in and issues the next token,
  // client-2 after client-1. The reply and the mock's own record must name the same one.
  auto reply = answer_signin(mock, "GET", target, auth, "");
  EXPECT_EQ(json::parse(reply.body)["response"]["status"], "complete");
  EXPECT_EQ(reply.client_token, "client-2");
  EXPECT_EQ(mock.rotated_token, "client-2");
  // No nonce, or an empty one: no completion and no new token.
  SignInMock other;
  // Both requests go to the same fresh mock, so its token record stays unset unless one of them
  // wrongly rotates it.
  for (const char* t : {"/v1/client/sign_ins/sia_google?_is_native=true",
                        "/v1/client/sign_ins/sia_google?rotating_token_nonce="}) {
    auto r = answer_signin(other, "GET", t, auth, "");
    EXPECT_EQ(json::parse(r.body)["response"]["status"], "needs_first_factor") << t;
    EXPECT_FALSE(other.rotated_token);
  }
  // Ties the link to the nonce used above. If one constant changed without the other, the
  // completion tested here would no longer be the one the link leads to.
  EXPECT_TRUE(std::string_view(kGoogleLink).ends_with(kGoogleNonce));
}

}  // namespace
