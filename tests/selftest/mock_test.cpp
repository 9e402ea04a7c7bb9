// The mock server over real loopback sockets: transport, routing, the model replies with
// their markers and stream bytes, and the sign-in mock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "selftest/mock_replies.hpp"
#include "selftest/mock_server.hpp"
#include "selftest/mock_signin.hpp"
#include "server/clerk.hpp"

namespace {

using namespace selftest;
using nlohmann::json;

// Each instance runs a server of its own on its own port, with its own log and limits. The shared
// state is declared before the server and so outlives it, because members are destroyed in reverse
// order.
struct Mock {
  MockShared shared;
  std::uint16_t port = 0;
  explicit Mock(MockLimits limits = {}) {
    // The limits have to be in place before the server is built, since it is handed the shared
    // state there and can take connections from then on.
    shared.limits = limits;
    auto listener = bind_loopback();
    EXPECT_TRUE(listener);
    port = listener->port;
    server = std::make_unique<MockServer>(*listener, shared);
  }
  std::unique_ptr<MockServer> server;
  // The caller owns the descriptor and has to close it. Tests use this directly when they need to
  // send part of a request or hold a connection open.
  int connect_socket() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  // Sends the bytes and reads the whole reply (the mock closes after one).
  std::string exchange(std::string_view request) const {
    int fd = connect_socket();
    EXPECT_TRUE(write_all(fd, request));
    std::string reply;
    char buf[4096];
    // The end of the stream and an error both stop the loop, so a dropped connection shows up as a
    // short or empty reply.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
  }
  // Extra headers are pasted in as they are, so each of them has to bring its own line end.
  std::string post(std::string_view target, const std::string& body,
                   std::string_view extra_headers = "") const {
    return exchange("POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" +
                    std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  }
  // Hands out a copy made under the lock, so a test can look through it while server threads go on
  // logging.
  std::vector<MockRequest> log() const {
    std::lock_guard lock(shared.requests->mutex);
    return shared.requests->requests;
  }
};

// One server is built at the first call and serves many tests until the process ends. Its log and
// its busy counts carry over from test to test, so tests compare the log with its earlier size and
// use questions of their own.
const Mock& mock() {
  static Mock m;
  return m;
}

// Builds one user message with one text block. The markers in square brackets that steer the mock
// travel inside this text.
std::string ask_body(std::string_view question) {
  return json{{"stream", true},
              {"messages", json::array({{{"role", "user"},
                                         {"content", json::array({{{"type", "text"}, {"text", question}}})}}})}}
      .dump();
}

std::string body_of(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }
std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

TEST(MockTransport, ListensOnLoopbackOnly) {
  auto l = bind_loopback();
  ASSERT_TRUE(l);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // Asks the system which address the socket is really bound to, instead of relying on what
  // bind_loopback reports.
  ASSERT_EQ(::getsockname(l->fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(l->port, 0);
  ::close(l->fd);
}

TEST(MockTransport, ContentLengthForms) {
  // A leading plus is accepted. A negative number, text, a lone sign and a number too large for 64
  // bits all count as 0, so such a request is taken as one without a body.
  EXPECT_EQ(parse_content_length("+12"), 12u);
  EXPECT_EQ(parse_content_length("-3"), 0u);
  EXPECT_EQ(parse_content_length("abc"), 0u);
  EXPECT_EQ(parse_content_length("+"), 0u);
  EXPECT_EQ(parse_content_length("99999999999999999999999"), 0u);
  // The kind ends at the next "&", and a target without a query has an empty one.
  EXPECT_EQ(request_kind("/v1/claude/messages?kind=explain&x=1"), "explain");
  EXPECT_EQ(request_kind("/v1/claude/messages"), "");
}

TEST(MockTransport, HeadersAreLoggedLowerCasedAndTrimmed) {
  const auto& m = mock();
  const auto before = m.log().size();
  // The name has a space before its colon and the value has spaces on both sides, and all of them
  // must go. The line without a colon is skipped and does not spoil the request.
  auto reply = m.exchange(
      "GET /v1/claude/messages?kind=explain HTTP/1.1\r\nX-Ask-Source :  typed \r\nNo colon here\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  auto log = m.log();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().headers.at("x-ask-source"), "typed");
  EXPECT_TRUE(log.back().body.is_null());
  EXPECT_EQ(log.back().path, "/v1/claude/messages?kind=explain");
}

TEST(MockTransport, OversizedBodiesAreRefusedUnread) {
  // Not one byte of the announced body is sent. A server that tried to read it first would wait,
  // so the 413 has to come from the header alone.
  auto reply = mock().exchange("POST /v1/x HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
}

TEST(MockTransport, HeaderBlockCutByTheEndOfTheStreamIsStillRouted) {
  const auto& m = mock();
  int fd = m.connect_socket();
  // The empty line that ends a header block is never sent. The shutdown that follows closes only
  // the sending side, so the mock sees the end of the stream and the reply can still be read.
  ASSERT_TRUE(write_all(fd, "GET /v1/claude/messages?kind=explain HTTP/1.1\r\nX-A: b\r\n"));
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_TRUE(reply.starts_with(std::string(kEventStreamHead)));
}

// Reads until the mock closes the connection, at most `limit`; none when it stays open.
std::optional<std::string> reply_until_closed(int fd, std::chrono::milliseconds limit) {
  // The deadline is fixed once for the whole call, so a reply that comes in small pieces cannot
  // push it back.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string reply;
  char buf[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A time-out and an interrupted poll both go back to the deadline check, which alone decides
    // when to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    // A reset counts as closed just like an orderly end, and what had arrived by then is returned.
    // A dropped connection thus gives an empty string, not the empty optional that means it stayed
    // open.
    if (n <= 0) return reply;
    reply.append(buf, static_cast<std::size_t>(n));
  }
}

// Linux keeps one entry per thread in this directory, so the count covers the threads of the test
// itself as well.
std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Polls up to 300 times, 10 ms apart, so it gives up after about 3 s. The condition is asked again
// at the end and has to bear being called repeatedly.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Stopping takes everything of the server down at once, also connections that would wait
// for their request for minutes: no thread of it is left, and the port is closed.
TEST(MockTransport, StoppingEndsTheServerAndEveryConnectionItHolds) {
  // Connection threads of the servers of earlier tests end a moment after their replies:
  // the count is taken once it holds still.
  std::size_t before = threads_of_this_process();
  // Ten equal counts in a row, about 100 ms, are taken as settled. A change starts the run again
  // from 0, and after 300 rounds the last count is used as it is.
  for (int still = 0, i = 0; still < 10 && i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t now = threads_of_this_process();
    still = now == before ? still + 1 : 0;
    before = now;
  }
  // With ten minutes for a request, neither connection can run out of time during the test, so
  // only stop() can be what ends them.
  Mock m(MockLimits{std::chrono::minutes(10)});
  // One connection sends nothing at all. The other announces 90 bytes and sends a single one, so
  // its thread is held in the middle of the body.
  const int silent = m.connect_socket();
  const int halfway = m.connect_socket();
  ASSERT_TRUE(write_all(halfway, "POST /v1/claude/messages?kind=explain HTTP/1.1\r\nContent-Length: 90\r\n\r\n{"));
  // The acceptor and one thread per connection.
  ASSERT_TRUE(eventually([&] { return threads_of_this_process() == before + 3; }))
      << threads_of_this_process() << " threads, " << before << " before";
  m.server->stop();
  for (int fd : {silent, halfway}) {
    pollfd p{fd, POLLIN, 0};
    // The time-out is 0: the end of the connection has to be visible as soon as stop() returns,
    // not some time later.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    char c;
    // A result of 0 is an orderly end of the stream without any reply, where a reset would give
    // -1.
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
  // An ended thread can stay listed for a moment, so the count is given time to fall back.
  EXPECT_TRUE(eventually([&] { return threads_of_this_process() == before; }))
      << threads_of_this_process() << " threads, " << before << " before";
  // Built by hand because connect_socket expects the connection to succeed, and here it has to be
  // refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A client that sends a byte now and then never gets more time than one that sends
// nothing: the connection goes when the request's time is up.
TEST(MockTransport, ATrickleOfBytesDoesNotKeepTheConnection) {
  // The 300 ms cover the request as a whole, not the wait for each byte.
  const Mock m(MockLimits{std::chrono::milliseconds(300)});
  int fd = m.connect_socket();
  // The last header line is left open, and the loop below keeps adding to it without ever ending
  // it.
  ASSERT_TRUE(write_all(fd, "GET /v1/claude/messages?kind=explain HTTP/1.1\r\nX-Slow: "));
  bool closed = false;
  // 100 bytes 40 ms apart would take 4 s, each well inside any per-read time-out.
  for (int i = 0; i < 100 && !closed; ++i) {
    // Without MSG_NOSIGNAL, sending on a connection that the other side has closed would raise
    // SIGPIPE and end the test process.
    if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // The poll is also the pause between two bytes. It returns early when the socket becomes
    // readable, and recv then tells an end of the stream from data.
    if (::poll(&p, 1, 40) > 0) {
      char c;
      closed = ::recv(fd, &c, 1, 0) <= 0;
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed) << "the trickling connection was still open after 4 s";
  // The request never became complete, so it must not appear in the log.
  EXPECT_TRUE(m.log().empty());
}

TEST(MockTransport, LongLinesAndTooManyHeaderLinesAreDropped) {
  // Small limits keep the requests short and put the cases right at the edge.
  MockLimits limits;
  limits.max_line_bytes = 1024;
  limits.max_header_lines = 20;
  const Mock m(limits);
  const std::string start = "GET /v1/claude/messages?kind=explain HTTP/1.1\r\n";
  // The five bytes taken off are "X: " and the line end, which both count towards the cap: 1024
  // gives 3 + 1019 + 2. line_bytes has to be at least 5.
  auto header_of = [](std::size_t line_bytes) {  // "X: aaa…\r\n", line_bytes in all
    return "X: " + std::string(line_bytes - 5, 'a') + "\r\n";
  };
  // The empty line that closes the block counts as well: 19 lines and the empty one make exactly
  // the 20 allowed, and a twentieth header line goes over.
  auto many = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "H" + std::to_string(i) + ": v\r\n";
    return out;
  };
  struct Case {
    std::string name;
    std::string request;
    bool answered;
  } cases[] = {
      {"a header line at the cap", start + header_of(1024) + "\r\n", true},
      {"a header line one byte over", start + header_of(1025) + "\r\n", false},
      {"a request line over the cap", "GET /" + std::string(1100, 'p') + " HTTP/1.1\r\n\r\n", false},
      {"a line over the cap without a line end", start + std::string(5000, 'x'), false},
      {"19 header lines and the empty one", start + many(19) + "\r\n", true},
      {"20 header lines", start + many(20) + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = m.log().size();
    int fd = m.connect_socket();
    (void)write_all(fd, c.request);
    // Whether the write went through does not matter, since the mock may close while a long line
    // is still being sent. What counts is that the connection ends within ten seconds, with or
    // without an answer.
    auto reply = reply_until_closed(fd, std::chrono::seconds(10));
    ::close(fd);
    ASSERT_TRUE(reply) << "the connection stayed open";
    EXPECT_EQ(reply->starts_with("HTTP/1.1 200 OK"), c.answered) << reply->substr(0, 40);
    // A dropped request leaves no trace in the log, and an answered one leaves a single entry.
    EXPECT_EQ(m.log().size(), before + (c.answered ? 1 : 0));
  }
}

TEST(MockReplies, StreamBytesOfTheTwistedLadder) {
  auto reply = mock().post("/v1/claude/messages?kind=notebook", ask_body("[3d] a helix?"));
  // Pins the length of the head by itself, so a change there fails here and not in the long
  // comparison below.
  ASSERT_EQ(kEventStreamHead.size(), 96u);
  ASSERT_TRUE(reply.starts_with(std::string(kEventStreamHead)));
  std::string expected(kEventStreamHead);
  expected +=
      "event: message_start\ndata: {\"message\":{\"usage\":{\"input_tokens\":1200,\"output_tokens\":1}},\"type\":\"message_start\"}\n\n"
      "event: content_block_start\ndata: {\"content_block\":{\"text\":\"\",\"type\":\"text\"},\"index\":0,\"type\":\"content_block_start\"}\n\n";
  // The library writes object keys in alphabetical order, so the hand-written events around this
  // loop list theirs in that order too. The comparison is byte for byte and would fail on any
  // other order.
  for (auto piece : stream_pieces(kTwistedLadderAnswer))
    expected += "event: content_block_delta\ndata: " +
                json{{"delta", {{"text", piece}, {"type", "text_delta"}}}, {"index", 0}, {"type", "content_block_delta"}}.dump() +
                "\n\n";
  expected +=
      "event: content_block_stop\ndata: {\"index\":0,\"type\":\"content_block_stop\"}\n\n"
      "event: message_delta\ndata: {\"delta\":{\"stop_reason\":\"end_turn\"},\"type\":\"message_delta\",\"usage\":{\"output_tokens\":900}}\n\n"
      "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(stream_pieces(kTwistedLadderAnswer).size(), 2u);  // 111 characters
}

TEST(MockReplies, PiecesAreCutByCharacters) {
  std::string text;
  // Each of these characters takes two bytes in UTF-8, 182 in all. A piece holds 90 characters,
  // which makes 180 bytes and leaves one character over. Cutting after 90 bytes would give three
  // pieces.
  for (int i = 0; i < 91; ++i) text += "\u00e9";
  auto pieces = stream_pieces(text);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 180u);
  EXPECT_EQ(pieces[1], "\u00e9");
  EXPECT_TRUE(stream_pieces("").empty());
}

TEST(MockReplies, CutAnswerHasNoDelta) {
  // The answer stops at the token limit before any text, so the client sees a stream that is well
  // formed but empty.
  auto reply = mock().post("/v1/claude/messages?kind=hq_3d", ask_body("[cut] a cell"));
  EXPECT_EQ(reply.find("content_block_delta"), std::string::npos);
  EXPECT_NE(reply.find("\"stop_reason\":\"max_tokens\""), std::string::npos);
}

TEST(MockReplies, MarkersByKind) {
  const auto& m = mock();
  // The same marker can act for one kind and not for another: "[3d-limit]" gives 429 for hq_3d but
  // a normal answer for explain, and "[broken]" sent as a repair gets a working drawing. The last
  // row shows that the referral path with a query is treated as a model request.
  struct Case {
    std::string target, question, status, needle;
  } cases[] = {
      {"/v1/claude/messages?kind=hq_3d", "[3d-limit] x", "HTTP/1.1 429 Too Many Requests", "daily_3d_limit"},
      {"/v1/claude/messages?kind=explain", "[3d-limit] x", "HTTP/1.1 200 OK", "TCP three-way handshake"},
      {"/v1/claude/messages?kind=hq_3d", "[broken] x", "HTTP/1.1 200 OK", "noSuchThing"},
      {"/v1/claude/messages?kind=hq_3d", "[flat] x", "HTTP/1.1 200 OK", "TCP three-way handshake"},
      {"/v1/claude/messages?kind=hq_3d_repair", "[broken]", "HTTP/1.1 200 OK", "How DNA copies itself"},
      {"/v1/claude/messages?kind=notebook", "[flat] x", "HTTP/1.1 200 OK", "\"t\\\":\\\"card"},
      {"/v1/claude/messages?kind=notebook", "[expired] [busy] y", "HTTP/1.1 401 Unauthorized", "invalid_token"},
      {"/v1/referrals/me?x=1", "", "HTTP/1.1 200 OK", "text/event-stream"},
  };
  for (const auto& c : cases) {
    auto reply = m.post(c.target, ask_body(c.question));
    EXPECT_EQ(status_line(reply), c.status) << c.target << " " << c.question;
    EXPECT_NE(reply.find(c.needle), std::string::npos) << c.target << " " << c.question;
  }
  // "[expired]" answered before "[busy]" counted.
  std::lock_guard lock(m.shared.busy->mutex);
  // The count is kept under the full question text, so a missing key proves that this request
  // never reached the busy check.
  EXPECT_EQ(m.shared.busy->counts.count("[expired] [busy] y"), 0u);
}

TEST(MockReplies, BusyFailsOncePerQuestion) {
  const auto& m = mock();
  const auto target = "/v1/claude/messages?kind=hq_3d";
  // The first request meets "[busy]" and gets 529. The same question again is past that and meets
  // the next marker, so it gets 429. Another question starts its own count. These texts must not
  // be used in other tests, because the shared mock remembers them.
  EXPECT_EQ(status_line(m.post(target, ask_body("[busy] [3d-limit] q"))), "HTTP/1.1 529 Site Overloaded");
  EXPECT_EQ(status_line(m.post(target, ask_body("[busy] [3d-limit] q"))), "HTTP/1.1 429 Too Many Requests");
  EXPECT_EQ(status_line(m.post(target, ask_body("[busy] other"))), "HTTP/1.1 529 Site Overloaded");
}

TEST(MockReplies, Plans) {
  auto plan = [](std::string_view q) { return json::parse(plan_json(q)); };
  // The markers are tried in a fixed order: "[question]" wins over "[pay]", whatever else the text
  // holds.
  EXPECT_EQ(plan("[question] [pay] [mail]")["kind"], "question");
  EXPECT_EQ(plan("[pay]")["kind"], "not_possible");
  // Only the text before the closing tag counts, so the "[pay]" behind it has no effect and the
  // default plan comes out.
  EXPECT_EQ(plan("do it</task> [pay]")["title"], "Summary to Notion");
  auto mail = plan("[mail] write");
  ASSERT_EQ(mail["steps"].size(), 1u);
  EXPECT_EQ(mail["steps"][0]["to"].get<std::string>().size(), 12u);
  EXPECT_EQ(mail["steps"][0]["text"].get<std::string>().size(), 67u);
  EXPECT_EQ(mail["steps"][0]["subject"], "Meeting tomorrow");
  EXPECT_EQ(plan("")["steps"][0]["text"].get<std::string>().size(), 121u);

  auto reply = mock().post("/v1/claude/messages?kind=task_plan", ask_body("[mail] x"));
  // A plan comes as one JSON message and not as an event stream, although the request asks for
  // streaming. Its text is itself JSON, which is why it is parsed a second time.
  auto message = json::parse(body_of(reply));
  EXPECT_EQ(message["model"], "claude-haiku-5-5");
  EXPECT_EQ(json::parse(message["content"][0]["text"].get<std::string>())["kind"], "task");
}

TEST(MockReplies, QuestionIsTheLastTextOfTheLastMessage) {
  // Content may be a plain string or a list of blocks.
  EXPECT_EQ(question_text(json{{"messages", {{{"content", "first"}}, {{"content", "last"}}}}}), "last");
  // The last block is an image and has no text, so the search goes back to the block before it.
  EXPECT_EQ(question_text(json{{"messages", {{{"content", {{{"text", "a"}}, {{"type", "image"}}}}}}}}), "a");
  // A body that is not an object gives an empty question and no exception.
  EXPECT_EQ(question_text(json("x")), "");
}

// ---- Sign-in mock ---------------------------------------------------------------------------

TEST(SignInMock, ClientTokensAndTheLog) {
  SignInMock s;
  // A missing header and an empty one both count as a new client and get the next token in turn. A
  // request that brings a token gets none, so the client keeps the one it has.
  auto a = answer_signin(s, "GET", "/v1/client", {}, "");
  auto b = answer_signin(s, "GET", "/v1/client", {{"authorization", ""}}, "");
  auto c = answer_signin(s, "GET", "/v1/client", {{"authorization", "client-1"}}, "");
  EXPECT_EQ(a.client_token, "client-1");
  EXPECT_EQ(b.client_token, "client-2");
  EXPECT_FALSE(c.client_token);
  EXPECT_EQ(s.log.back(), "GET /v1/client auth=client-1");
  auto body = json::parse(a.body);
  // The client is repeated under both names when it is itself the thing asked for.
  EXPECT_EQ(body["response"], body["client"]);
  EXPECT_TRUE(a.http_text().find("Authorization: client-1\r\nContent-Length: ") != std::string::npos);
}

TEST(SignInMock, EmailAndGoogleRoutes) {
  SignInMock s;
  const std::map<std::string, std::string> auth{{"authorization", "client-1"}};
  // An address that begins with "new-" has no account yet and gets 422, after which a client would
  // have to sign up.
  EXPECT_EQ(answer_signin(s, "POST", "/v1/client/sign_ins", auth, "identifier=new-x%40y.z").status, 422);
  // The Google strategy is looked at before the address, so the same "new-" prefix does not lead
  // to 422 here.
  EXPECT_EQ(answer_signin(s, "POST", "/v1/client/sign_ins", auth, "strategy=oauth_google&identifier=new-x").status, 200);
  EXPECT_EQ(json::parse(answer_signin(s, "POST", "/v1/client/sign_ins", auth, "identifier=").body)["response"]["id"],
            "sia_email");
  auto wrong = answer_signin(s, "POST", "/v1/client/sign_ins/sia_email/attempt_first_factor", auth, "code=1");
  EXPECT_EQ(json::parse(wrong.body)["errors"][0]["code"], "form_code_incorrect");
  // The id in the path is not checked, so "x" will do. The right code opens the session that the
  // next call asks a token for.
  auto right = answer_signin(s, "POST", "/v1/client/sign_ups/x/attempt_verification", auth, "code=581603");
  EXPECT_EQ(json::parse(right.body)["client"]["last_active_session_id"], "sess_email");
  auto token = answer_signin(s, "POST", "/v1/client/sessions/sess_email/tokens", auth, "");
  auto tb = json::parse(token.body);
  // Token replies leave the client out, unlike the sign-in replies, and the token handed out is
  // also kept in the mock, so a test can compare the two.
  EXPECT_FALSE(tb.contains("client"));
  EXPECT_EQ(tb["jwt"], s.tokens.back());
  EXPECT_TRUE(s.tokens.back().starts_with("eyJhbGciOiJSUzI1NiJ9."));
  // The return from Google hands out a client token even though the request already carries one,
  // and it opens the Google session.
  auto google = answer_signin(s, "GET", "/v1/client/sign_ins/sia_google?rotating_token_nonce=nonce-7", auth, "");
  EXPECT_TRUE(google.client_token);
  EXPECT_EQ(s.session->first, "sess_google");
  answer_signin(s, "POST", "/v1/client/sessions/sess_google/remove", auth, "");
  EXPECT_FALSE(s.session);
  auto nothing = answer_signin(s, "DELETE", "/v1/client", auth, "");
  EXPECT_EQ(nothing.status, 404);
  // An empty target is answered with 404 and still logged, which leaves two spaces after the
  // method in the entry below.
  EXPECT_EQ(answer_signin(s, "GET", "", auth, "").status, 404);
  EXPECT_EQ(s.log.back(), "GET  auth=client-1");
}

TEST(SignInMock, FormFieldsAndEncodings) {
  // A plus becomes a space and %40 becomes "@", while %41 is left as it stands. A field without
  // "=" at the end does no harm.
  EXPECT_EQ(form_field("a=1&identifier=x%40y.z+w%41&b", "identifier"), "x@y.z w%41");
  EXPECT_EQ(form_field("a=1", "b"), "");
  EXPECT_EQ(base64url("{\"exp\":1}"), "eyJleHAiOjF9");
  // These two bytes need both characters in which this alphabet differs from plain base64, "-" and
  // "_", and the padding is left off.
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

TEST(SignInMock, OverTheSocketUnderClerk) {
  const auto& m = mock();
  // The /clerk prefix leads to the sign-in mock and is taken off before the request is logged.
  auto reply = m.exchange("GET /clerk/v1/client HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("Authorization: client-"), std::string::npos);
  std::lock_guard lock(m.shared.signin->mutex);
  EXPECT_EQ(m.shared.signin->log.back(), "GET /v1/client auth=");
}

// The application's own sign-in client, pointed at the mock as a run points it.
TEST(SignInMock, TheRealClientSignsUpWithTheCode) {
  const auto& m = mock();
  // The real client takes its address from this setting, so it has to be made before the first
  // call. The port is known only once the mock is running.
  clerk::set_base_override("http://127.0.0.1:" + std::to_string(m.port) + "/clerk");
  clerk::set_keychain_off();
  // The shared mock already holds entries from earlier tests, so only those from this index on
  // belong to this sign-up.
  std::size_t first = 0;
  {
    std::lock_guard lock(m.shared.signin->mutex);
    first = m.shared.signin->log.size();
  }
  {
    // Starts from a blank state, so nothing from an earlier sign-in can decide the result. The
    // lock ends with the block, before the client is called.
    auto state = clerk::lock_state();
    *state = clerk::SignInState{};
    state->loaded = true;
  }
  ASSERT_TRUE(clerk::start_email_sign_in(kEmailAddress));
  // A wrong code must not use up the attempt: the right one is accepted straight afterwards.
  auto wrong = clerk::verify_email_code("000000");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "form_code_incorrect");
  auto person = clerk::verify_email_code(kAcceptedCode);
  ASSERT_TRUE(person) << person.error().message;
  EXPECT_EQ(person->email, kEmailAddress);
  auto token = clerk::session_token();
  // Both layers are checked: the call has to succeed and it has to hold a token. That is why the
  // text is reached through two dereferences below.
  ASSERT_TRUE(token && *token);
  std::lock_guard lock(m.shared.signin->mutex);
  EXPECT_EQ(m.shared.signin->tokens.back(), **token);
  // Only the first call went without the client token.
  const auto& log = m.shared.signin->log;
  // The start, the wrong code, the right code and the token make at least four calls, so the loop
  // below has entries to check.
  ASSERT_GT(log.size(), first + 3);
  EXPECT_TRUE(log[first].ends_with(" auth=")) << log[first];
  for (std::size_t i = first + 1; i < log.size(); ++i)
    EXPECT_NE(log[i].find(" auth=client-"), std::string::npos) << log[i];
}

}  // namespace
