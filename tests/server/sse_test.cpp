// The event-stream reader: what each line means, and the same events whatever the chunk
// boundaries.
#include <gtest/gtest.h>

#include "server/sse.hpp"

using server::AskKind;
using server::ServerError;
using server::StreamEvent;
using server::StreamReader;
using Kind = StreamEvent::Kind;

namespace {

// What a reader saw: every text, then "|" and the outcome.
std::string run(const std::vector<std::string_view>& chunks, AskKind kind = AskKind::NotebookDrawing,
                int stop_after = -1) {
  std::string seen;
  int calls = 0;
  StreamReader reader([&](std::string_view t) {
    seen += "[" + std::string(t) + "]";
    return ++calls != stop_after;
  });
  for (auto c : chunks)
    if (!reader.feed(c)) break;
  reader.finish();
  auto r = reader.result(kind);
  return seen + "|" + (r ? "stop:" + *r : "fail:" + r.error().message);
}

}  // namespace

TEST(ParseStreamEvent, LinesAndTheirMeaning) {
  struct Case {
    std::string line;
    Kind kind;
    std::string text;
    std::uint16_t status = 0;
  } cases[] = {
      {R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})", Kind::Text, "Hi"},
      {R"(data:{"type":"content_block_delta","delta":{"type":"text_delta","text":""}})", Kind::Text, ""},
      {R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","text":"x"}})", Kind::Nothing, ""},
      {"event: content_block_delta", Kind::Nothing, ""},
      {"data: [DONE]", Kind::Nothing, ""},
      {": keep-alive", Kind::Nothing, ""},
      {"data:", Kind::Nothing, ""},
      {"Data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"x\"}}", Kind::Nothing, ""},
      {"data: 5", Kind::Nothing, ""},
      {R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"}})", Kind::StopReason, "end_turn"},
      {R"(data: {"type":"message_delta","delta":{"stop_reason":null}})", Kind::Nothing, ""},
      {R"(data: {"type":"message_stop"})", Kind::MessageStop, ""},
      {R"(data: {"type":"error","error":{"type":"api_error","message":"down"}})", Kind::Failure, "down", 500},
      {R"(data: {"type":"error","error":{"type":"api_error"}})", Kind::Failure,
       "The Claude API reported an error.", 500},
      {R"(data: {"type":"error","error":{"type":"overloaded_error","message":"ignored"}})", Kind::Failure,
       "Claude is very busy right now. Try again in a minute.", 529},
      {R"(data: {"type":"error","error":{"type":"invalid_request_error","message":"bad"}})", Kind::Failure, "bad", 400},
      {R"(data: {"type":"error"})", Kind::Failure, "The Claude API reported an error.", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = server::parse_stream_event(c.line);
    EXPECT_EQ(e.kind, c.kind);
    if (c.kind == Kind::Failure) {
      EXPECT_EQ(e.failure, (ServerError{c.text, std::nullopt, c.status}));
    } else {
      EXPECT_EQ(e.text, c.text);
    }
  }
}

TEST(StreamReader, SameOutcomeAtEveryChunkBoundary) {
  // A recorded stream with "\r\n" lines, an event: line, a comment, a multi-byte character
  // and a last line without a line end.
  const std::string stream =
      "event: message_start\r\n"
      "data: {\"type\":\"message_start\",\"message\":{}}\r\n\r\n"
      ": ping\n"
      "event: content_block_delta\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xc3\xbc\xc3\x9f\"}}\n\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\" dich\"}}\r\n"
      "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n"
      "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\r";
  const std::string expected = "[Gr\xc3\xbc\xc3\x9f][ dich]|stop:max_tokens";
  ASSERT_EQ(run({stream}), expected);
  std::string_view all = stream;
  for (std::size_t a = 0; a <= all.size(); ++a) {
    EXPECT_EQ(run({all.substr(0, a), all.substr(a)}), expected) << "cut at " << a;
    // Three pieces: also every line end split from its line.
    const std::size_t b = std::min(all.size(), a + 1 + a % 7);
    EXPECT_EQ(run({all.substr(0, a), all.substr(a, b - a), all.substr(b)}), expected) << a << "," << b;
  }
  // One byte at a time.
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
  EXPECT_EQ(run(bytes), expected);
}

TEST(StreamReader, EndRulesAndEarlyStops) {
  const std::string text = R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"t"}})";
  const std::string refusal = R"(data: {"type":"message_delta","delta":{"stop_reason":"refusal"}})";
  const std::string max = R"(data: {"type":"message_delta","delta":{"stop_reason":"max_tokens"}})";
  const std::string error = R"(data: {"type":"error","error":{"type":"api_error","message":"down"}})";
  const std::string message_stop = R"(data: {"type":"message_stop"})";
  const std::string cut_short = "The answer broke off: the stream ended before the answer did. Try again.";
  struct Case {
    std::string stream;
    AskKind kind;
    int stop_after;
    std::string expected;
  } cases[] = {
      {text + "\n" + refusal + "\n", AskKind::NotebookDrawing, -1, "[t]|stop:refusal"},
      {refusal + "\n", AskKind::NotebookDrawing, -1, "|fail:Claude declined to explain this selection."},
      {max + "\n", AskKind::Hq3dRepair, -1, "|stop:max_tokens"},
      {max + "\n", AskKind::NotebookWords, -1, "|fail:Claude sent no drawing."},
      {"", AskKind::NotebookDrawing, -1, "|fail:Claude sent no drawing."},
      // The callback's false stops the reading at once, before the later lines.
      {text + "\n" + max + "\n" + text + "\n", AskKind::NotebookDrawing, 1, "[t]|stop:"},
      // The answer to the last line without a line end is no longer used: the stream then
      // ended with neither a stop reason nor "message_stop", so it broke off.
      {text + "\n" + text, AskKind::NotebookDrawing, 2, "[t][t]|fail:" + cut_short},
      // A failure ends the reading, text or not.
      {text + "\n" + error + "\n" + text + "\n", AskKind::NotebookDrawing, -1, "[t]|fail:down"},
      {error, AskKind::NotebookDrawing, -1, "|fail:down"},
      // A model stream ends with its stop reason and "message_stop"; one with text that ends
      // with neither was cut short, also when its last line came without a line end.
      {text + "\n" + text + "\n", AskKind::NotebookDrawing, -1, "[t][t]|fail:" + cut_short},
      {text + "\n" + text, AskKind::Hq3d, -1, "[t][t]|fail:" + cut_short},
      {text + "\n" + message_stop + "\n", AskKind::NotebookDrawing, -1, "[t]|stop:"},
      {text + "\n" + max, AskKind::NotebookWords, -1, "[t]|stop:max_tokens"},
  };
  for (const auto& c : cases) EXPECT_EQ(run({c.stream}, c.kind, c.stop_after), c.expected) << c.stream;

  StreamReader reader([](std::string_view) { return true; });
  reader.feed(refusal + "\n");
  reader.finish();
  EXPECT_EQ(reader.result(AskKind::NotebookDrawing).error().code, "network_final");
}

TEST(StreamReader, InvalidBytesAreReplacedNotDropped) {
  // A JSON string holding a lone byte 0xFF cannot be parsed until the byte is replaced.
  std::string line = "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\xff\"}}\n";
  EXPECT_EQ(run({line, "data: {\"type\":\"message_stop\"}\n"}), "[a\xEF\xBF\xBD]|stop:");
}

// An endless answer is cut off at a fixed size with a failure, whether it comes as many
// pieces of text or as one line that never ends; the text handed on stays within the limit.
TEST(StreamReader, AnAnswerFarPastItsLimitFailsAtAFixedSize) {
  const std::string piece(1000, 'x');
  const std::string line =
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":")" + piece + "\"}}\n";
  std::size_t handed = 0;
  StreamReader reader([&](std::string_view t) {
    handed += t.size();
    return true;
  });
  std::size_t fed = 0;
  bool going = true;
  while (going && fed < 3 * server::kMaxAnswerBytes) {
    going = reader.feed(line);
    fed += line.size();
  }
  EXPECT_FALSE(going);
  EXPECT_LE(handed, server::kMaxAnswerBytes);
  EXPECT_GT(handed, server::kMaxAnswerBytes - piece.size() - 1);
  reader.finish();
  auto r = reader.result(AskKind::NotebookDrawing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "The answer ran far past the length an answer can have and was stopped. Try again.");
  EXPECT_EQ(r.error().code, "network_final");

  StreamReader endless([](std::string_view) { return true; });
  const std::string open_line =
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":")";
  going = endless.feed(open_line);
  fed = 0;
  while (going && fed < 3 * server::kMaxAnswerBytes) {
    going = endless.feed(piece);
    fed += piece.size();
  }
  EXPECT_FALSE(going);
  EXPECT_LE(fed, server::kMaxAnswerBytes + piece.size());
  ASSERT_FALSE(endless.result(AskKind::NotebookDrawing));
}
