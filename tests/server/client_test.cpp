// The maker's server client against a local server: address, headers, the JSON request
// functions, one-shot model requests with their retry, and streamed answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "local_server.hpp"
#include "server/asks.hpp"
#include "server/device.hpp"
#include "server/server.hpp"
#include "server/stream.hpp"

using framework::Json;
using server::AskKind;
using server::ServerError;
using testing_server::LocalServer;
using testing_server::Reply;

namespace {

// Sends every request to a local server and replaces the wait before a retry, so the tests can
// check the wait without spending the time.
class ServerClient : public ::testing::Test {
 protected:
  void SetUp() override {
    server::set_base_url_override(local.url());
    // Notes the length of the pause and returns at once; one entry stands for one retry.
    server::set_retry_pause([this](std::chrono::milliseconds d, std::stop_token) {
      pauses.push_back(d);
    });
  }
  // The pause function captures this fixture, so it must be gone before the fixture is.
  void TearDown() override { server::set_retry_pause({}); }

  // The source ends up in the X-Ask-Source header; without one the header is not sent at all.
  server::AuthContext ctx(std::optional<std::string> source = std::nullopt) {
    return server::auth_context("tok-1", std::move(source));
  }

  LocalServer local;
  std::vector<std::chrono::milliseconds> pauses;
};

// A null body is sent as the text "null", which is valid JSON.
Reply json_reply(int status, Json body) { return {status, body.dump(), "application/json", {}, {}}; }

// One block per event, each closed by an empty line. The event name is a meaningless "x", so the
// client has to go by the "type" inside the data.
std::string sse(std::initializer_list<Json> events) {
  std::string out;
  for (const auto& e : events) out += "event: x\ndata: " + e.dump() + "\n\n";
  return out;
}

// A piece of answer text, the only kind of event here that should reach the callback.
Json text_event(const std::string& t) {
  return {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", t}}}};
}
// Carries the reason the answer ended, which a successful stream returns as its result.
Json stop_event(const std::string& r) {
  return {{"type", "message_delta"}, {"delta", {{"stop_reason", r}}}};
}

}  // namespace

// Sends one request through each of the four entry points, since a header added in just one of
// them would be missing from the rest.
TEST_F(ServerClient, IdentityHeadersOnEveryRequest) {
  local.on("GET", "/v1/me", json_reply(200, {{"ok", true}}));
  local.on("POST", "/v1/devices", json_reply(201, {}));
  local.on("POST", "/v1/claude/messages", json_reply(200, {{"content", Json::array()}}));

  ASSERT_TRUE(server::get_json(ctx(), "v1/me"));
  ASSERT_TRUE(server::send_json(ctx(), "POST", "v1/devices", {{"name", "x"}}));
  ASSERT_TRUE(server::claude_request(ctx("typed"), AskKind::Quiz, {{"messages", Json::array()}}));
  (void)server::stream_messages(ctx("mark"), Json::object(), AskKind::NotebookDrawing,
                                [](std::string_view) { return true; });

  auto all = local.requests();
  ASSERT_EQ(all.size(), 4u);
  // The hash can be missing on some machines. The header must then be absent too, not empty.
  const auto hash = server::device_hash();
  for (const auto& r : all) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_EQ(r.header("X-Device-Id"), server::device_id());
    EXPECT_EQ(r.header("X-App-Version"), "1.2.1");
    EXPECT_EQ(r.has_header("X-Device-Hash"), hash.has_value());
    if (hash) {
      EXPECT_EQ(r.header("X-Device-Hash"), *hash);
    }
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
  }
  // These two contexts were made without a source.
  EXPECT_FALSE(all[0].has_header("X-Ask-Source"));
  EXPECT_FALSE(all[1].has_header("X-Ask-Source"));
  EXPECT_EQ(all[1].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(all[1].body), (Json{{"name", "x"}}));

  EXPECT_EQ(all[2].header("X-Ask-Source"), "typed");
  // Quiz has no kind of its own in the query and goes out as "other", while the drawing below goes
  // out as "notebook".
  EXPECT_EQ(all[2].raw_query, "kind=other");
  EXPECT_EQ(all[2].header("anthropic-version"), "2026-10-21");

  const auto& s = all[3];
  EXPECT_EQ(s.header("X-Ask-Source"), "mark");
  EXPECT_EQ(s.raw_query, "kind=notebook");
  EXPECT_EQ(s.header("Accept"), "text/event-stream");
  // Asks for an uncompressed body, so events can be read from the bytes as they arrive.
  EXPECT_EQ(s.header("Accept-Encoding"), "identity");
  EXPECT_EQ(s.header("anthropic-version"), "2026-10-21");
  EXPECT_EQ(s.header("anthropic-beta"), "server-side-fallback-2026-07-01");
}

// An HTTP error is still a result here, with its status and body. Turning it into an error is left
// to check_status, so callers must look at the status themselves.
TEST_F(ServerClient, JsonRequestsReturnEveryStatusAndNullForNonJson) {
  local.on("GET", "/v1/a", Reply{200, "not json", "text/plain", {}, {}});
  local.on("GET", "/v1/b", json_reply(500, {{"error", {{"message", "boom"}}}}));
  auto a = server::get_json(ctx(), "v1/a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  // A body that is not JSON becomes null and does not fail the request.
  EXPECT_TRUE(a->body.is_null());
  auto b = server::get_json(ctx(), "v1/b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 500);
  EXPECT_EQ(server::check_status(b->status, b->body), std::unexpected(std::string("boom")));

  // No token: the signed-out error and no traffic.
  local.clear();
  auto none = server::get_json(server::auth_context(std::nullopt), "v1/me");
  // The client makes this error itself, with status 401, though no server was asked.
  EXPECT_EQ(none, std::unexpected(ServerError{"Sign in to ask.", "signed_out", 401}));
  EXPECT_TRUE(local.requests().empty());
}

TEST_F(ServerClient, NoAnswerCarriesTheClientsDescription) {
  server::set_base_url_override("http://127.0.0.1:1");
  auto r = server::get_json(ctx(), "v1/me");
  ASSERT_FALSE(r);
  // Status 0 means that no HTTP answer came, and there is no code because no server gave one.
  EXPECT_EQ(r.error().status, 0);
  EXPECT_FALSE(r.error().code);
  EXPECT_FALSE(r.error().message.empty());

  auto c = server::claude_request(ctx(), AskKind::Quiz, Json::object());
  ASSERT_FALSE(c);
  // The model request wraps the transport's description in a full sentence, whereas get_json
  // passes it on as it is.
  EXPECT_TRUE(c.error().message.starts_with("Couldn't reach brisklet's server: "));
  EXPECT_TRUE(c.error().message.ends_with(". Check the connection and try again."));
  EXPECT_EQ(pauses.size(), 1u);  // a network failure is retried once
}

// A sign-in code wins over both the status and the message: the 400 with message "m" still gives
// "sign_in". A 401 does so whatever its body is, even a plain string. Other errors use the
// server's message, or a sentence with the status when there is none.
TEST(CheckStatus, SignInMarkerMessagesAndFallback) {
  struct Case {
    std::uint16_t status;
    Json body;
    std::expected<Json, std::string> expected;
  } cases[] = {
      {204, nullptr, Json(nullptr)},
      {403, {{"error", {{"code", "invalid_token"}}}}, std::unexpected("sign_in")},
      {400, {{"error", {{"code", "sign_in_required"}, {"message", "m"}}}}, std::unexpected("sign_in")},
      {401, "anything", std::unexpected("sign_in")},
      {409, {{"error", {{"code", "taken"}, {"message", "Already joined."}}}},
       std::unexpected("Already joined.")},
      {404, nullptr, std::unexpected("brisklet's server answered with status 404. Try again.")},
  };
  for (const auto& c : cases) EXPECT_EQ(server::check_status(c.status, c.body), c.expected) << c.status;
}

TEST_F(ServerClient, OneShotRetryRule) {
  const Json good = {{"content", Json::array({{{"type", "text"}, {"text", "ok"}}})}};
  struct Case {
    const char* name;
    // When the list runs out the last answer is repeated, so a single 503 here serves both tries.
    std::vector<Reply> replies;
    // Counts the first try as well, so 2 means one retry and 1 means none.
    std::size_t requests;
    // An unreadable 200 has status 0, which alone would call for a retry; the code "network_final"
    // prevents it. The deeply nested body has to end the same way, without exhausting the stack
    // while it is parsed.
    std::expected<Json, ServerError> expected;
  } cases[] = {
      {"529 then 200", {Reply{529, "", "text/plain", {}, {}}, json_reply(200, good)}, 2, good},
      {"two 503s", {Reply{503, "", "text/plain", {}, {}}}, 2,
       std::unexpected(ServerError{"The Claude API answered with status 503.", std::nullopt, 503})},
      {"429 with a code is final",
       {json_reply(429, {{"error",
                          {{"code", "daily_3d_limit"},
                           {"message", "You've used today's 3D ask. It resets at midnight."}}}})},
       1,
       std::unexpected(ServerError{"You've used today's 3D ask. It resets at midnight.",
                                   "daily_3d_limit", 429})},
      {"200 that is not JSON is final", {Reply{200, "<html>", "text/html", {}, {}}}, 1,
       std::unexpected(ServerError{"brisklet's server sent an answer that could not be read.",
                                   "network_final", 0})},
      {"200 nested deeper than any answer is read is final",
       {Reply{200, std::string(100000, '[') + std::string(100000, ']'), "application/json", {}, {}}}, 1,
       std::unexpected(ServerError{"brisklet's server sent an answer that could not be read.",
                                   "network_final", 0})},
      {"401 invalid token", {json_reply(401, {{"error", {{"code", "invalid_token"}}}})}, 1,
       std::unexpected(ServerError{"Your sign-in expired. Sign in again.", "invalid_token", 401})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    local.clear();
    pauses.clear();
    local.queue("POST", "/v1/claude/messages", c.replies);
    auto got = server::claude_request(ctx(), AskKind::TaskPlan, {{"x", 1}});
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(local.requests().size(), c.requests);
    // One pause lies between two tries and none follows the last. The assertion also guards the
    // look at the first entry below.
    ASSERT_EQ(pauses.size(), c.requests - 1);
    if (!pauses.empty()) {
      EXPECT_EQ(pauses[0], std::chrono::milliseconds(1500));
    }
    // The retry must repeat the body unchanged.
    for (const auto& r : local.requests()) EXPECT_EQ(Json::parse(r.body), (Json{{"x", 1}}));
  }
}

TEST_F(ServerClient, RequestBodiesWithTextThatIsNotUtf8AreSentWithReplacementCharacters) {
  // A program name the kernel cut inside "я", and a window title in Latin-1.
  const std::string cut = std::string("Калькулятор").substr(0, 15);
  // The Cyrillic letters take two bytes each, so 15 bytes are seven whole letters and half of the
  // eighth. The single byte E9 is not valid UTF-8 either.
  const Json body = {{"messages", Json::array({Json{{"role", "user"}, {"content", cut + " | Caf\xE9"}}})}};
  local.on("POST", "/v1/claude/messages", json_reply(200, {{"content", Json::array()}}));
  local.on("POST", "/v1/devices", json_reply(201, {}));

  // The inner check sees that the request succeeds, the outer one that turning such a body into
  // text does not throw.
  EXPECT_NO_THROW(EXPECT_TRUE(server::claude_request(ctx("typed"), AskKind::TaskPlan, body)));
  EXPECT_NO_THROW((void)server::stream_messages(ctx("mark"), body, AskKind::NotebookDrawing,
                                                [](std::string_view) { return true; }));
  EXPECT_NO_THROW(EXPECT_TRUE(server::send_json(ctx(), "POST", "v1/devices", body)));

  auto all = local.requests();
  ASSERT_EQ(all.size(), 3u);
  for (const auto& r : all) {
    SCOPED_TRACE(r.path);
    auto sent = Json::parse(r.body);
    // Each broken piece becomes one replacement character and the text around it stays as it was.
    EXPECT_EQ(sent["messages"][0]["content"], "Калькул\uFFFD | Caf\uFFFD");
  }
}

// The sentence depends on the status, the code and the message together. A sign-in code on a 400
// is reported as "signed_out" with status 401. An empty message counts as none, so the 418 gets
// the general sentence but keeps its code "odd".
TEST(ClaudeErrors, StatusAndBodyToSentence) {
  struct Case {
    std::uint16_t status;
    std::string body;
    ServerError expected;
  } cases[] = {
      {401, "", {"brisklet's server couldn't use its Claude key right now. Try again later.", std::nullopt, 401}},
      {429, "{}", {"Rate limited by the Claude API. Try again in a moment.", std::nullopt, 429}},
      {529, "", {"Claude is very busy right now. Try again in a minute.", std::nullopt, 529}},
      {400, R"({"error":{"message":"bad"}})", {"bad", std::nullopt, 400}},
      {400, R"({"error":{"code":"sign_in_required"}})", {"Sign in to ask.", "signed_out", 401}},
      {418, R"({"error":{"code":"odd","message":""}})",
       {"brisklet's server answered with status 418.", "odd", 418}},
  };
  for (const auto& c : cases) EXPECT_EQ(server::claude_error_message(c.status, c.body), c.expected);
  // No answer at all and server errors such as 502 may be retried. The code "network_final"
  // forbids it even with 529, and a 429 is not retried.
  EXPECT_TRUE(server::is_retryable({"x", std::nullopt, 0}));
  EXPECT_TRUE(server::is_retryable({"x", std::nullopt, 502}));
  EXPECT_FALSE(server::is_retryable({"x", "network_final", 529}));
  EXPECT_FALSE(server::is_retryable({"x", std::nullopt, 429}));
}

TEST_F(ServerClient, StreamDeliversTextAsItArrivesAndAppliesTheEndRules) {
  const std::string body = sse({text_event("Hel"), text_event("lo"), stop_event("end_turn")});
  struct Case {
    const char* name;
    // The server sends these pieces separately. In the first case the cuts after 7 and 57 bytes
    // both fall inside the first event, so the client has to join the pieces before reading lines.
    std::vector<std::string> chunks;
    // The kind decides whether an answer without text is a failure: max_tokens alone is a success
    // for Hq3d but "Claude sent no drawing." for a drawing.
    AskKind kind;
    std::string texts;
    // On success this is the stop reason and not the text, which goes only to the callback.
    std::expected<std::string, ServerError> expected;
  } cases[] = {
      {"split everywhere",
       {body.substr(0, 7), body.substr(7, 50), body.substr(57)},
       AskKind::NotebookDrawing, "Hello", "end_turn"},
      {"crlf and no final line end",
       {"data: " + text_event("a").dump() + "\r\n", "data: " + stop_event("max_tokens").dump()},
       AskKind::NotebookWords, "a", "max_tokens"},
      {"refusal without text",
       {sse({stop_event("refusal")})}, AskKind::NotebookDrawing, "",
       std::unexpected(ServerError{"Claude declined to explain this selection.", "network_final", 0})},
      {"refusal with text is a success",
       {sse({text_event("x"), stop_event("refusal")})}, AskKind::NotebookDrawing, "x", "refusal"},
      {"max_tokens alone for 3D", {sse({stop_event("max_tokens")})}, AskKind::Hq3d, "", "max_tokens"},
      {"max_tokens alone for a drawing", {sse({stop_event("max_tokens")})}, AskKind::NotebookDrawing, "",
       std::unexpected(ServerError{"Claude sent no drawing.", "network_final", 0})},
      {"overloaded after text",
       {sse({text_event("x"), {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "m"}}}}})},
       AskKind::Explain, "x",
       std::unexpected(ServerError{"Claude is very busy right now. Try again in a minute.", std::nullopt, 529})},
      {"empty stream", {"\n"}, AskKind::NotebookDrawing, "",
       std::unexpected(ServerError{"Claude sent no drawing.", "network_final", 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    local.on("POST", "/v1/claude/messages", Reply{200, "", "text/event-stream", {}, c.chunks});
    std::string seen;
    auto got = server::stream_messages(ctx(), Json::object(), c.kind, [&](std::string_view t) {
      seen += t;
      return true;
    });
    EXPECT_EQ(got, c.expected);
    // Checked for failures too: the overloaded case hands over "x" before its error arrives.
    EXPECT_EQ(seen, c.texts);
  }
}

TEST_F(ServerClient, StreamStopsWhenTheCallbackSaysSoAndReportsErrorAnswers) {
  local.on("POST", "/v1/claude/messages",
           Reply{200, "", "text/event-stream", {},
                 {sse({text_event("one"), stop_event("end_turn"), text_event("two")})}});
  int calls = 0;
  auto got = server::stream_messages(ctx(), Json::object(), AskKind::NotebookDrawing,
                                     [&](std::string_view) { return ++calls < 1; });
  EXPECT_EQ(got, std::string());  // no stop reason had come yet
  EXPECT_EQ(calls, 1);

  // A stop request from the caller: no callback after it, even for text already read.
  std::stop_source source;
  calls = 0;
  // The callback returns true here, so only the stop request can end the stream. Unlike the quiet
  // end above, this one is an error, and its code keeps it from being retried.
  got = server::stream_messages(
      ctx(), Json::object(), AskKind::NotebookDrawing,
      [&](std::string_view) {
        ++calls;
        source.request_stop();
        return true;
      },
      source.get_token());
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "network_final");

  // An error status is answered with JSON and not with events, and gets the same sentences as a
  // one-shot request.
  local.on("POST", "/v1/claude/messages",
           json_reply(401, {{"error", {{"code", "invalid_token"}}}}));
  got = server::stream_messages(ctx(), Json::object(), AskKind::NotebookDrawing,
                                [&](std::string_view) { return true; });
  EXPECT_EQ(got, std::unexpected(ServerError{"Your sign-in expired. Sign in again.", "invalid_token", 401}));

  // The connection drops before the body ends: a failure even after text was shown.
  Reply cut{200, "", "text/event-stream", {}, {sse({text_event("part")})}};
  // Makes the server drop the connection after the chunk, before the body is complete.
  cut.cut_off = true;
  local.on("POST", "/v1/claude/messages", cut);
  std::string seen;
  got = server::stream_messages(ctx(), Json::object(), AskKind::NotebookDrawing,
                                [&](std::string_view t) { seen += t; return true; });
  EXPECT_EQ(seen, "part");
  ASSERT_FALSE(got);
  // A stream that breaks gets other words than one that never connected, because the user has
  // already seen part of the answer.
  EXPECT_TRUE(got.error().message.starts_with("The answer broke off: ")) << got.error().message;
  EXPECT_TRUE(got.error().message.ends_with(". Try again."));
  EXPECT_EQ(got.error().status, 0);

  // Here the connection is never made, so the message is the same as for a one-shot request.
  server::set_base_url_override("http://127.0.0.1:1");
  got = server::stream_messages(ctx(), Json::object(), AskKind::NotebookDrawing,
                                [&](std::string_view) { return true; });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("Couldn't reach brisklet's server: "));
  EXPECT_EQ(got.error().status, 0);
}
