// The sign-in client against a fake sign-in service on 127.0.0.1: the request routine and
// its client token, the state kept from answers, session tokens, e-mail and Google sign-in,
// and the service's part of sign-out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/encoding.hpp"
#include "local_server.hpp"
#include "platform/opener.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_keychain.hpp"

using clerk::ClerkError;
using clerk::Method;
using clerk::Person;
using framework::Json;
using testing_server::LocalServer;
using testing_server::Pairs;
using testing_server::Reply;

namespace {

// The keychain entry that holds the client token. Tests seed and read the fake keychain under this
// pair, so it must match the pair the client itself uses, or a seeded token would not be found.
const std::string kService = "app.brisklet.desktop";
const std::string kAccount = "clerk-client";

// A JSON answer with status 200. The last field, left empty here, is the list of body chunks for
// streamed answers.
Reply ok(Json body, Pairs headers = {}) { return {200, body.dump(), "application/json", headers, {}}; }
// An error answer with one entry. Without a message the key is left out, not sent empty, so the
// client has to find its own words for the code.
Reply fail(int status, std::string code, std::string message = "") {
  Json e{{"code", code}};
  if (!message.empty()) e["long_message"] = message;
  return {status, Json{{"errors", Json::array({e})}}.dump(), "application/json", {}, {}};
}

// Three parts joined by dots, of which only the claims in the middle vary. The outer two are fixed
// text, so these tokens serve for reading claims and not for checking a signature.
std::string jwt_with(Json claims) {
  std::string payload = server::base64_encode(claims.dump());
  // Token parts use the URL form of base64: "+" becomes "-", "/" becomes "_", and the "=" padding
  // is dropped below.
  for (auto& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (payload.ends_with('=')) payload.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2ln";
}

Json user(std::string id = "user_1") {
  return {{"id", id},
          {"first_name", "Ada"},
          {"last_name", ""},
          {"primary_email_address_id", "em_2"},
          {"email_addresses",
           Json::array({{{"id", "em_1"}, {"email_address", "old@example.com"}},
                        {{"id", "em_2"}, {"email_address", "ada@example.com"}}})},
          {"has_image", true},
          {"image_url", "https://img.clerk.com/ada"}};
}

// A client object with one session, which is also the last active one. The user is present even
// when the status is "ended", so signing out has to follow from the status and not from a missing
// user.
Json client(std::string session = "sess_1", std::optional<std::string> jwt = std::nullopt,
            std::string status = "active") {
  // The token key is added only when a token is given; otherwise it is absent, not null.
  Json s{{"id", session}, {"status", status}, {"user", user()}};
  if (jwt) s["last_active_token"] = {{"jwt", *jwt}};
  return {{"id", "client_1"}, {"last_active_session_id", session}, {"sessions", Json::array({s})}};
}

// The session token as text: "<none>" when nobody is signed in, "error:<code>" on failure.
std::string token() {
  auto t = clerk::session_token();
  if (!t) return "error:" + t.error().code;
  return t->value_or("<none>");
}

// Seconds on the fake clock, so that "exp" claims are set against the same time the client reads.
// With the real clock the 10 and 11 second cases below could not be told apart reliably.
std::int64_t now_s(const platform::testing::FakeClock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
}

// The sign-in state, the overrides and the URL opener are global to the process, so every test
// starts by resetting them. Without that a session or a pending sign-in would leak from one test
// into the next.
class Clerk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests later point this at a dead port; setting it here again undoes that for the next
    // test.
    clerk::set_base_override(local.url());
    *clerk::lock_state() = clerk::SignInState{};
    // The override outranks every other token source, so one left set would hide what a test wants
    // to see.
    account::set_token_override(std::nullopt);
    // A value inherited from the developer's shell would be taken before the session's token.
    unsetenv("BRISKLET_TOKEN");
    // Records each address and reports success, so no browser opens during the tests.
    platform::set_url_opener([this](const std::string& url) -> std::expected<void, std::string> {
      opened.push_back(url);
      return {};
    });
  }
  // The opener captures this fixture, so it must be replaced before the fixture is destroyed.
  void TearDown() override { platform::set_url_opener({}); }

  // Signs in without a request by feeding a client object to the state code. The path is not
  // /v1/client itself, so it is the "client" key that counts here, not "response".
  void sign_in_with_session(std::optional<std::string> jwt = std::nullopt) {
    clerk::update_from_answer({Method::Get, "/v1/client/x", {}, {}}, Json{{"client", client("sess_1", jwt)}});
  }

  // Each fake is declared before the guard built from it. Members are destroyed in reverse order,
  // so the guard goes first and the fake outlives it.
  platform::testing::FakeKeychain keychain;
  platform::testing::UseKeychain use_keychain{keychain};
  platform::testing::FakeClock clock;
  platform::testing::UseClock use_clock{clock};
  LocalServer local;
  // Addresses passed to the opener, in order.
  std::vector<std::string> opened;
};

}  // namespace

// The prefix may stand once or twice and the base64 padding may be there or not; both forms give
// the same host. A key that cannot be decoded gives no host at all instead of an empty one.
TEST(ClerkKey, FrontendHostFromThePublishableKey) {
  EXPECT_EQ(clerk::host_from_key("pk_live_YXV0aC5icmlzay5pbnZhbGlkJA"), "auth.brisk.invalid");
  EXPECT_EQ(clerk::host_from_key("pk_test_pk_test_YXV0aC5icmlzay5pbnZhbGlkJA=="), "auth.brisk.invalid");
  EXPECT_EQ(clerk::host_from_key("pk_live_!!!"), std::nullopt);
  EXPECT_EQ(clerk::jwt_expiry(jwt_with({{"exp", 1700000000}})), 1700000000u);
  // Zero means "no usable expiry": a negative, fractional or missing claim, a token without dots,
  // or a middle part that is not base64. The token cache relies on this zero, as the session token
  // test shows.
  for (const auto& token : {jwt_with({{"exp", -5}}), jwt_with({{"exp", 1.5}}), jwt_with({{"sub", "x"}}),
                            std::string("no-dots"), std::string("a.%%%.c")})
    EXPECT_EQ(clerk::jwt_expiry(token), 0u) << token;
}

// Sends twice and counts keychain reads: the token is read on the first request and then kept in
// the state. The answers carry no Authorization header, so the token does not change in between.
TEST_F(Clerk, RequestShapeAndKeychainTokenLoadedOnce) {
  keychain.put(kService, kAccount, "client-tok");
  local.on("POST", "/v1/client/sign_ins", ok({{"response", {{"id", "sia_1"}}}}));
  // The third field becomes the form body and the fourth the query. Both values contain characters
  // that must be encoded.
  auto answer = clerk::send({Method::Post, "/v1/client/sign_ins", {{"identifier", "a b@c"}}, {{"q", "1 2"}}});
  ASSERT_TRUE(answer);
  // The client returns what is inside "response", so "id" is at the top level here.
  EXPECT_EQ((*answer)["id"], "sia_1");
  (void)clerk::send({Method::Post, "/v1/client/sign_ins", {}, {}});
  EXPECT_EQ(keychain.reads(), 1);

  auto reqs = local.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const auto& r = reqs[0];
  // The fixed pair goes in front of the caller's own, and a space is sent as "+".
  EXPECT_EQ(r.raw_query, "_is_native=true&q=1+2");
  EXPECT_EQ(r.header("clerk-api-version"), "2026-11-18");
  EXPECT_EQ(r.header("x-mobile"), "0");
  // The version is written out here and in the server client's header test, so a new version means
  // changing both.
  EXPECT_EQ(r.header("x-app-version"), "1.2.1");
  EXPECT_EQ(r.header("x-bundle-id"), "app.brisklet.desktop");
  EXPECT_EQ(r.header("Authorization"), "client-tok");  // no scheme word in front
  EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, "identifier=a+b%40c");
  // A POST without fields still names the form content type, with an empty body.
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].header("content-type"), "application/x-www-form-urlencoded");
}

// An answer may carry a new client token in its Authorization header. The table gives the header,
// the token kept afterwards and whether the keychain was written.
TEST_F(Clerk, ClientTokenRotation) {
  struct Case {
    const char* name;
    std::string header;
    std::string kept;
    // Checked apart from the token itself, because an unchanged token must not cost a keychain
    // write.
    bool written;
  } cases[] = {
      {"new token", "Bearer fresh", "fresh", true},
      {"scheme word twice", "Bearer Bearer twice", "twice", true},
      {"scheme word alone", "Bearer ", "old", false},
      {"the token just sent", "old", "old", false},
      {"not visible ASCII", "Bearer caf\xc3\xa9", "old", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *clerk::lock_state() = clerk::SignInState{};
    // The state is empty at this point, so the client loads "old" from here, sends it and then
    // compares the answer's header with it.
    keychain.put(kService, kAccount, "old");
    // Taken after the seeding above, so only writes made by the client are counted.
    const int writes = keychain.writes();
    // The loop relies on a later answer for the same route taking the place of the earlier one.
    // The null "response" still counts as a success.
    local.on("GET", "/v1/client", ok({{"response", nullptr}}, {{"Authorization", c.header}}));
    ASSERT_TRUE(clerk::send({Method::Get, "/v1/client", {}, {}}));
    EXPECT_EQ(clerk::lock_state()->client_token, c.kept);
    EXPECT_EQ(keychain.writes() - writes, c.written ? 1 : 0);
    EXPECT_EQ(keychain.get(kService, kAccount), c.kept);
  }
  // A failed keychain write keeps the new token in memory; an error answer still rotates.
  keychain.fail_writes("locked");
  local.on("GET", "/v1/client", Reply{500, "", "text/plain", {{"Authorization", "Bearer later"}}, {}});
  EXPECT_FALSE(clerk::send({Method::Get, "/v1/client", {}, {}}));
  // The last case of the loop left "old" in memory, so "later" can only have come from this failed
  // answer.
  EXPECT_EQ(clerk::lock_state()->client_token, "later");
}

// A code the client knows gets the client's own sentence, even when the service sent a long
// message: "Incorrect code, long" is dropped. Otherwise the long message wins over the short one,
// and the status line is the last resort. An answer without a code gets the code "error".
TEST_F(Clerk, ErrorAnswers) {
  struct Case {
    Reply reply;
    ClerkError expected;
  } cases[] = {
      {Reply{404, "", "text/plain", {}, {}},
       {"error", "The sign-in service answered with status 404 Not Found."}},
      {fail(422, "form_code_incorrect", "Incorrect code, long"),
       {"form_code_incorrect", "That code isn't right. Check the email and try again."}},
      {fail(429, "too_many_requests"), {"too_many_requests", "Too many tries. Wait a minute, then try again."}},
      {Reply{400, R"({"errors":[{"code":"weird_code","message":"Short one."}]})", "application/json", {}, {}},
       {"weird_code", "Short one."}},
      {Reply{400, R"({"errors":[{"message":"m","long_message":"Long one."}]})", "application/json", {}, {}},
       {"error", "Long one."}},
  };
  for (const auto& c : cases) {
    local.on("GET", "/v1/client", c.reply);
    EXPECT_EQ(clerk::send({Method::Get, "/v1/client", {}, {}}), std::unexpected(c.expected));
  }
  // Nothing is expected to listen on port 1, so the connection fails at once without leaving the
  // machine.
  clerk::set_base_override("http://127.0.0.1:1");
  auto down = clerk::send({Method::Get, "/v1/client", {}, {}});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code, "network");
  // Only the start is compared, because the rest describes the connection failure and can differ
  // between systems.
  EXPECT_TRUE(down.error().message.starts_with("Couldn't reach the sign-in service: "));
}

TEST_F(Clerk, StateFromTheClientObject) {
  // Stands for any request but the reading of the client; the request decides whether an object
  // under "response" may change the state.
  const clerk::FrontendRequest other{Method::Post, "/v1/client/sign_ins", {}, {}};
  const clerk::FrontendRequest get_client{Method::Get, "/v1/client", {}, {}};
  const std::string token = jwt_with({{"exp", 2000000000}});

  clerk::update_from_answer(other, {{"client", client("sess_1", token)}});
  {
    // The block gives the lock back before update_from_answer works on the same state again.
    auto s = clerk::lock_state();
    EXPECT_EQ(s->session_id, "sess_1");
    EXPECT_EQ(s->jwt, token);
    EXPECT_EQ(s->jwt_expiry, 2000000000u);
    ASSERT_TRUE(s->person);
    // The e-mail comes from the address whose id matches the primary one, em_2, and not from the
    // first in the list.
    EXPECT_EQ(*s->person, (Person{"user_1", "ada@example.com", "Ada", "https://img.clerk.com/ada"}));
    // Planted here so that the signed-out check further down can see that it survives.
    s->client_token = "kept";
  }
  // A client of "null" changes nothing; the same shape under "response" counts only for
  // a GET of /v1/client.
  clerk::update_from_answer(other, {{"client", nullptr}});
  clerk::update_from_answer(other, {{"response", client("sess_9")}});
  EXPECT_EQ(clerk::lock_state()->session_id, "sess_1");
  // This client object brings no token for sess_2, so keeping the one of sess_1 would pair a
  // session with another session's token.
  clerk::update_from_answer(get_client, {{"response", client("sess_2")}});
  EXPECT_EQ(clerk::lock_state()->session_id, "sess_2");
  EXPECT_EQ(clerk::lock_state()->jwt, std::nullopt);  // another session: its old token goes

  // Only ended sessions: signed out, the client token stays.
  clerk::update_from_answer(other, {{"client", client("sess_2", std::nullopt, "ended")}});
  {
    auto s = clerk::lock_state();
    EXPECT_FALSE(s->session_id);
    EXPECT_FALSE(s->person);
    EXPECT_EQ(s->client_token, "kept");
  }

  // The photo: an https external avatar when the user has no image; http never.
  Json u = user();
  u["has_image"] = false;
  // Within one external account the http image_url is passed over and the https avatar_url is
  // taken.
  u["external_accounts"] = Json::array({{{"image_url", "http://x/a"}, {"avatar_url", "https://g/a"}}});
  EXPECT_EQ(clerk::person_from_user(u).photo_url, "https://g/a");
  u["external_accounts"] = Json::array({{{"avatar_url", "http://g/a"}}});
  EXPECT_EQ(clerk::person_from_user(u).photo_url, "");
  // With no primary id the first address in the list is used. The empty first name must not leave
  // a space before "Lovelace".
  u.erase("primary_email_address_id");
  u["first_name"] = "";
  u["last_name"] = "Lovelace";
  EXPECT_EQ(clerk::person_from_user(u).email, "old@example.com");
  EXPECT_EQ(clerk::person_from_user(u).name, "Lovelace");
}

// The order tested is override, environment, the session's cached token, then a request to the
// service. Each step leaves the lower sources in place or empty, so the answer shows which one was
// used.
TEST_F(Clerk, SessionTokenSourcesInOrder) {
  const auto now = now_s(clock);
  // No session: no token and no request.
  EXPECT_EQ(token(), "<none>");

  // The environment token comes before the session, untrimmed; blank or with control
  // characters it is ignored.
  sign_in_with_session(jwt_with({{"exp", now + 3600}}));
  setenv("BRISKLET_TOKEN", " abc ", 1);
  EXPECT_EQ(token(), " abc ");
  EXPECT_TRUE(account::is_signed_in());
  // Three spaces count as no token, so the session's own token is returned.
  setenv("BRISKLET_TOKEN", "   ", 1);
  EXPECT_EQ(token(), jwt_with({{"exp", now + 3600}}));
  // A token ends up in a header line, where a line break would start a second header.
  setenv("BRISKLET_TOKEN", "abc\r\nX-Evil: 1", 1);
  EXPECT_EQ(token(), jwt_with({{"exp", now + 3600}}));
  unsetenv("BRISKLET_TOKEN");

  // The override comes first of all and makes no request, even with nobody signed in.
  *clerk::lock_state() = clerk::SignInState{};
  // The state is empty and the environment holds "env", so "selftest" can only come from the
  // override.
  account::set_token_override("selftest");
  setenv("BRISKLET_TOKEN", "env", 1);
  EXPECT_EQ(token(), "selftest");
  account::set_token_override(std::nullopt);
  unsetenv("BRISKLET_TOKEN");
  EXPECT_TRUE(local.requests().empty());

  // Cached while it has more than 10 s to live.
  sign_in_with_session(jwt_with({{"exp", now + 11}}));
  EXPECT_EQ(token(), jwt_with({{"exp", now + 11}}));
  EXPECT_TRUE(local.requests().empty());

  const std::string fresh = jwt_with({{"exp", now + 60}});
  local.on("POST", "/v1/client/sessions/sess_1/tokens", ok({{"jwt", fresh}}));
  // Exactly ten seconds left is not more than ten, so this one is already replaced. Together with
  // the eleven seconds above it pins the limit from both sides.
  sign_in_with_session(jwt_with({{"exp", now + 10}}));
  EXPECT_EQ(token(), fresh);
  EXPECT_EQ(local.requests().size(), 1u);
  // The fetched token has 60 seconds left and is now in the state, so the count of requests stays
  // at one.
  EXPECT_EQ(token(), fresh);  // now cached
  EXPECT_EQ(local.requests().size(), 1u);

  // Without "exp" the token is fetched every time; the inner "response" form is read too.
  const std::string forever = jwt_with({{"sub", "x"}});
  local.on("POST", "/v1/client/sessions/sess_1/tokens", ok({{"response", {{"jwt", forever}}}}));
  *clerk::lock_state() = clerk::SignInState{};
  // The state was reset just before, so the cached token from the last step cannot answer the
  // first call.
  sign_in_with_session();
  EXPECT_EQ(token(), forever);
  EXPECT_EQ(token(), forever);
  // One request from the step before plus one for each of the two calls.
  EXPECT_EQ(local.requests().size(), 3u);
  EXPECT_EQ(clerk::lock_state()->jwt_expiry, 0u);
}

// The first column is the answer to the token request. A 404 or 401 means the session is over and
// signs the user out locally; an answer without a token or a 422 is reported but leaves the
// session alone.
TEST_F(Clerk, SessionTokenFailures) {
  struct Case {
    Reply reply;
    std::string code;
    bool signs_out;
  } cases[] = {
      {ok({{"response", {{"other", 1}}}}), "no_token", false},
      {fail(404, "resource_not_found"), "resource_not_found", true},
      {fail(401, "authentication_invalid"), "authentication_invalid", true},
      {fail(401, "session_expired"), "session_expired", true},
      {fail(422, "form_identifier_not_found"), "form_identifier_not_found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Repeated each round, because the round before may have signed out. No token is given, so
    // session_token() has to ask the service.
    sign_in_with_session();
    local.on("POST", "/v1/client/sessions/sess_1/tokens", c.reply);
    auto got = clerk::session_token();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    // The person and the session id must go or stay together.
    EXPECT_EQ(clerk::signed_in_person().has_value(), !c.signs_out);
    EXPECT_EQ(clerk::lock_state()->session_id.has_value(), !c.signs_out);
  }
  sign_in_with_session();
  clerk::set_base_override("http://127.0.0.1:1");
  EXPECT_EQ(token(), "error:network");
  // Being offline is no reason to sign out: the person stays, and a later call can try again.
  EXPECT_TRUE(clerk::signed_in_person());
}

// Follows the whole path: create the sign-in, ask for the e-mail, fail once with a wrong code,
// then finish with the right one.
TEST_F(Clerk, EmailSignInWithAWrongCodeFirst) {
  // The password entry comes first, so the client has to look for "email_code" by name. The idn_1
  // beside it must reappear in the prepare request.
  local.on("POST", "/v1/client/sign_ins",
           ok({{"response",
                {{"id", "sia_1"},
                 {"supported_first_factors",
                  Json::array({{{"strategy", "password"}},
                               {{"strategy", "email_code"}, {"email_address_id", "idn_1"}}})}}}}));
  local.on("POST", "/v1/client/sign_ins/sia_1/prepare_first_factor", ok({{"response", {}}}));
  ASSERT_TRUE(clerk::start_email_sign_in("  ada@example.com \n"));
  EXPECT_EQ(local.requests()[0].form(), (Pairs{{"identifier", "ada@example.com"}}));
  EXPECT_EQ(local.requests()[1].form(), (Pairs{{"strategy", "email_code"}, {"email_address_id", "idn_1"}}));
  // The pending value keeps the attempt's id, which verify_email_code needs for its path.
  EXPECT_EQ(clerk::lock_state()->pending, clerk::PendingSignIn(clerk::EmailSignIn{"sia_1"}));

  // Queued answers are used one after the other: the first code is refused, the second accepted.
  local.queue("POST", "/v1/client/sign_ins/sia_1/attempt_first_factor",
              {fail(422, "form_code_incorrect"),
               ok({{"response", {{"status", "complete"}, {"created_session_id", "sess_1"}}},
                   {"client", client("sess_1")}})});
  EXPECT_EQ(clerk::verify_email_code("000000"),
            std::unexpected(ClerkError{"form_code_incorrect",
                                       "That code isn't right. Check the email and try again."}));
  // The refusal above left the sign-in pending, so a second code can be tried without a new
  // e-mail. Spaces around the code are removed before sending.
  auto person = clerk::verify_email_code(" 123456 ");
  ASSERT_TRUE(person);
  EXPECT_EQ(person->email, "ada@example.com");
  auto attempts = local.requests("POST", "/v1/client/sign_ins/sia_1/attempt_first_factor");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].form(), (Pairs{{"strategy", "email_code"}, {"code", "123456"}}));
  auto s = clerk::lock_state();
  EXPECT_EQ(s->session_id, "sess_1");
  // Cleared on success, so the same attempt cannot be verified again.
  EXPECT_FALSE(s->pending);
}

TEST_F(Clerk, EmailSignUpForANewAddressAndTheExtraClientRead) {
  // An unknown address is not reported to the caller; the client goes on with a sign-up instead.
  local.on("POST", "/v1/client/sign_ins", fail(422, "form_identifier_not_found"));
  local.on("POST", "/v1/client/sign_ups", ok({{"response", {{"id", "sua_1"}}}}));
  local.on("POST", "/v1/client/sign_ups/sua_1/prepare_verification", ok({{"response", {}}}));
  ASSERT_TRUE(clerk::start_email_sign_in("new@example.com"));
  // The sign-up names its field "email_address", where the sign-in uses "identifier".
  EXPECT_EQ(local.requests("POST", "/v1/client/sign_ups")[0].form(),
            (Pairs{{"email_address", "new@example.com"}}));
  // The type of the pending value decides the path: a sign-up is finished with
  // attempt_verification, a sign-in with attempt_first_factor.
  EXPECT_EQ(clerk::lock_state()->pending, clerk::PendingSignIn(clerk::EmailSignUp{"sua_1"}));

  // The accepted code's answer has no client: the person is read with one more request.
  local.on("POST", "/v1/client/sign_ups/sua_1/attempt_verification",
           ok({{"response", {{"status", "complete"}, {"created_session_id", "sess_1"}}}}));
  // This is a GET of /v1/client, so here the client object under "response" does count.
  local.on("GET", "/v1/client", ok({{"response", client("sess_1")}}));
  auto person = clerk::verify_email_code("111111");
  ASSERT_TRUE(person);
  EXPECT_EQ(person->id, "user_1");
  EXPECT_EQ(local.requests("GET", "/v1/client").size(), 1u);
}

TEST_F(Clerk, EmailSignInRefusals) {
  local.clear();
  // Refused before anything is sent, as the empty request list below confirms.
  EXPECT_EQ(clerk::start_email_sign_in("not-an-address"),
            std::unexpected(ClerkError{"form_param_format_invalid", "Enter an email address."}));
  EXPECT_EQ(clerk::verify_email_code("1"),
            std::unexpected(ClerkError{"no_pending", "Send a code first."}));
  EXPECT_TRUE(local.requests().empty());

  // No e-mail codes for this account: the earlier pending sign-in stays.
  clerk::lock_state()->pending = clerk::GoogleSignIn{"sia_g"};
  // The sign-in is created but offers no factors. The pending value is replaced only once a code
  // is on its way, so the Google sign-in set above is still there afterwards.
  local.on("POST", "/v1/client/sign_ins",
           ok({{"response", {{"id", "sia_2"}, {"supported_first_factors", Json::array()}}}}));
  EXPECT_EQ(clerk::start_email_sign_in("ada@example.com"),
            std::unexpected(ClerkError{"strategy_unavailable",
                                       "Email codes are not turned on for this account."}));
  EXPECT_EQ(clerk::lock_state()->pending, clerk::PendingSignIn(clerk::GoogleSignIn{"sia_g"}));
  // A pending Google sign-in does not count as one waiting for an e-mail code.
  EXPECT_EQ(clerk::verify_email_code("1").error().code, "no_pending");

  // A status other than "complete" becomes both the error code and part of the sentence; a missing
  // one is called "unknown".
  EXPECT_EQ(clerk::activate_session({{"status", "needs_second_factor"}}),
            std::unexpected(ClerkError{"needs_second_factor",
                                       "Sign-in isn't finished (needs_second_factor). Try again."}));
  EXPECT_EQ(clerk::activate_session(Json::object()).error().code, "unknown");
}

TEST_F(Clerk, GoogleStartOpensOnlyAnHttpsAddress) {
  const Json with_address = {
      {"response",
       {{"id", "sia_g"},
        {"first_factor_verification",
         {{"external_verification_redirect_url", "https://accounts.google.test/o?x=1"}}}}}};
  local.on("POST", "/v1/client/sign_ins", ok(with_address));
  ASSERT_TRUE(clerk::start_google_sign_in());
  // The first answer already has the address, so no prepare request follows.
  EXPECT_EQ(local.requests().size(), 1u);
  // The redirect uses the app's own scheme, which is how the browser hands the result back to
  // complete_google_sign_in.
  EXPECT_EQ(local.requests()[0].form(),
            (Pairs{{"strategy", "oauth_google"}, {"redirect_url", "app.brisklet.desktop://callback"}}));
  EXPECT_EQ(opened, std::vector<std::string>{"https://accounts.google.test/o?x=1"});
  EXPECT_EQ(clerk::lock_state()->pending, clerk::PendingSignIn(clerk::GoogleSignIn{"sia_g"}));

  // Without an address (or with one that is not https) the sign-in is prepared again.
  local.clear();
  opened.clear();
  *clerk::lock_state() = clerk::SignInState{};
  // A copy that differs only in the address, so the scheme alone causes the different outcome.
  Json plain = with_address;
  plain["response"]["first_factor_verification"]["external_verification_redirect_url"] =
      "javascript:alert(1)";
  local.on("POST", "/v1/client/sign_ins", ok(plain));
  // This answer has no address either, so the client gives up after two requests, with nothing
  // opened and nothing pending.
  local.on("POST", "/v1/client/sign_ins/sia_g/prepare_first_factor", ok({{"response", {{"id", "sia_g"}}}}));
  EXPECT_EQ(clerk::start_google_sign_in(),
            std::unexpected(std::string("Google sign-in could not start. Try again.")));
  EXPECT_EQ(local.requests().size(), 2u);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(clerk::lock_state()->pending);
}

TEST_F(Clerk, GoogleCompletion) {
  const std::string sign_in_path = "/v1/client/sign_ins/sia_g";
  // Nothing pending: the link has expired, no request.
  EXPECT_EQ(clerk::complete_google_sign_in("app.brisklet.desktop://callback?rotating_token_nonce=n"),
            std::unexpected(ClerkError{"no_pending",
                                       "This sign-in link has expired. Start again from brisklet."}));
  EXPECT_TRUE(local.requests().empty());

  // The nonce is decoded once here and encoded once when sent: the service gets it back as
  // the link meant it. The first of two counts; a longer key does not.
  clerk::lock_state()->pending = clerk::GoogleSignIn{"sia_g"};
  local.on("GET", sign_in_path,
           ok({{"response", {{"status", "complete"}, {"created_session_id", "sess_1"}}},
               {"client", client("sess_1")}}));
  // The longer key comes first with the value "no", so matching by prefix would pick the wrong
  // value.
  auto done = clerk::complete_google_sign_in(
      "app.brisklet.desktop://callback?rotating_token_nonce_x=no&rotating_token_nonce=a%2Bb%20c"
      "&rotating_token_nonce=second");
  ASSERT_TRUE(done);
  auto reads = local.requests("GET", sign_in_path);
  ASSERT_EQ(reads.size(), 1u);
  // The link's a%2Bb%20c is decoded to "a+b c" and sent as a%2Bb+c. Sending it undecoded would
  // encode the percent signs again.
  EXPECT_EQ(reads[0].raw_query, "_is_native=true&rotating_token_nonce=a%2Bb+c");
  EXPECT_FALSE(clerk::lock_state()->pending);

  // No query: no nonce pair.
  local.clear();
  *clerk::lock_state() = clerk::SignInState{};
  clerk::lock_state()->pending = clerk::GoogleSignIn{"sia_g"};
  // A "transferable" verification makes the client go on with a sign-up that carries only
  // transfer=true. The session then comes from that second answer.
  local.on("GET", sign_in_path,
           ok({{"response", {{"first_factor_verification", {{"status", "transferable"}}}}}}));
  local.on("POST", "/v1/client/sign_ups",
           ok({{"response", {{"status", "complete"}, {"created_session_id", "sess_1"}}},
               {"client", client("sess_1")}}));
  ASSERT_TRUE(clerk::complete_google_sign_in("app.brisklet.desktop://callback"));
  EXPECT_EQ(local.requests("GET", sign_in_path)[0].raw_query, "_is_native=true");
  EXPECT_EQ(local.requests("POST", "/v1/client/sign_ups")[0].form(), (Pairs{{"transfer", "true"}}));

  // A verification error without a code.
  *clerk::lock_state() = clerk::SignInState{};
  clerk::lock_state()->pending = clerk::GoogleSignIn{"sia_g"};
  // The error has a message but no code, so the client supplies "oauth" as the code.
  local.on("GET", sign_in_path,
           ok({{"response",
                {{"first_factor_verification",
                  {{"status", "failed"}, {"error", {{"long_message", "You cancelled."}}}}}}}}));
  EXPECT_EQ(clerk::complete_google_sign_in("app.brisklet.desktop://callback"),
            std::unexpected(ClerkError{"oauth", "You cancelled."}));
  EXPECT_TRUE(clerk::lock_state()->pending);  // a later link may still complete it
}

// Scheme and host must match exactly, with at most one slash and a query after them. A test for
// the beginning alone would also accept callbackx and callback.evil.test.
TEST(SignInLink, OnlyTheExactLinkCounts) {
  struct Case {
    std::string url;
    bool accepted;
  } cases[] = {
      {"app.brisklet.desktop://callback", true},
      {"app.brisklet.desktop://callback?rotating_token_nonce=x", true},
      {"app.brisklet.desktop://callback/?rotating_token_nonce=x", true},
      {"app.brisklet.desktop://callbackx?rotating_token_nonce=x", false},
      {"app.brisklet.desktop://callback.evil.test/", false},
      {"app.brisklet.desktop://callback/other", false},
      {"app.brisklet.desktop://user@callback", false},
      {"app.brisklet.desktop://callback:99", false},
      {"app.brisklet.desktop://callback#frag", false},
      {"APP.brisklet.desktop://callback", false},
      {"https://callback", false},
      {"app.brisklet.mac://callback", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::is_sign_in_link(c.url), c.accepted) << c.url;
  // This function only looks at the query, whatever the scheme. A key without "=" gives no nonce,
  // while a key with an empty value gives an empty one.
  EXPECT_EQ(clerk::nonce_of_link("x://c?a=1&rotating_token_nonce"), std::nullopt);
  EXPECT_EQ(clerk::nonce_of_link("x://c?rotating_token_nonce=&b"), std::optional<std::string>(""));
}

TEST_F(Clerk, SignOutRemovesTheSessionAndKeepsTheClient) {
  keychain.put(kService, kAccount, "client-tok");
  // Brings the client token into the state first, so that both the request and the check
  // afterwards have it.
  clerk::ensure_loaded();
  sign_in_with_session("jwt");
  clerk::lock_state()->pending = clerk::EmailSignIn{"sia_1"};
  local.on("POST", "/v1/client/sessions/sess_1/remove", ok({{"response", {}}}));
  clerk::sign_out();
  ASSERT_EQ(local.requests().size(), 1u);
  // The remove request is sent with the client token, not with the session's own token.
  EXPECT_EQ(local.requests()[0].header("Authorization"), "client-tok");
  {
    auto s = clerk::lock_state();
    EXPECT_FALSE(s->session_id || s->person || s->jwt || s->pending);
    // Only the session ends. The client token stays in memory and in the keychain, ready for the
    // next sign-in.
    EXPECT_EQ(s->client_token, "client-tok");
  }
  EXPECT_EQ(keychain.get(kService, kAccount), "client-tok");

  // Nobody signed in: no request. The service unreachable: signed out all the same.
  local.clear();
  // Without a session id there is nothing to remove on the service.
  clerk::sign_out();
  EXPECT_TRUE(local.requests().empty());
  sign_in_with_session();
  clerk::set_base_override("http://127.0.0.1:1");
  clerk::sign_out();
  EXPECT_FALSE(clerk::signed_in_person());
}
