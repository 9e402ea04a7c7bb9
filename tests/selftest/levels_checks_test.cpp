// The verdicts of the level slider checks on made-up requests.
#include <gtest/gtest.h>

#include <string>

#include "selftest/checks_levels.hpp"

namespace {

using namespace selftest;
using nlohmann::json;
using settings::ExplainLevel;

// JSON text kept as a string: the assistant's message must hold it character for character.
const std::string kAnswer = R"({"title":"how it hovers"})";
const std::string kInstruction = "Draw this same explanation again, like I'm 10 years old.";

json message(std::string role, json content) { return {{"role", role}, {"content", content}}; }
// A list with one text block, the form the user messages take here, while the assistant's content
// is a plain string.
json text_content(const std::string& text) {
  return json::array({{{"type", "text"}, {"text", text}}});
}

// A redraw that passes: the question, the answer on the card, then the level's instruction. The
// cases each start from a new one and spoil it.
MockRequest redraw_request() {
  MockRequest r;
  r.path = "/v1/claude/messages?kind=other";
  r.body = {{"stream", true},
            {"system", json::array({{{"type", "text"}, {"text", std::string(5000, 'n')}}})},
            {"messages", json::array({message("user", text_content("Question: how?")),
                                      message("assistant", kAnswer),
                                      message("user", text_content(kInstruction))})}};
  return r;
}

// Folds the result into one string, so that passes and failures can be compared alike.
std::string verdict(const MockRequest& r) {
  const auto judged = judge_redraw_request(r, kAnswer, kInstruction);
  return judged ? "ok" : judged.error();
}

TEST(LevelRedrawCheck, AcceptsTheKidRedraw) { EXPECT_EQ(verdict(redraw_request()), "ok"); }

TEST(LevelRedrawCheck, FindingsInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*change)(MockRequest&);
    std::string expected;
  };
  const Case cases[] = {
      {"notebook road", [](MockRequest& r) { r.path = "/v1/claude/messages?kind=notebook"; },
       "path /v1/claude/messages?kind=notebook"},
      {"not streamed", [](MockRequest& r) { r.body["stream"] = false; },
       "not a streamed request with the notebook instructions"},
      {"4999 bytes of instructions",
       [](MockRequest& r) { r.body["system"][0]["text"] = std::string(4999, 'n'); },
       "not a streamed request with the notebook instructions"},
      {"no system", [](MockRequest& r) { r.body.erase("system"); },
       "not a streamed request with the notebook instructions"},
      {"roles out of order",
       [](MockRequest& r) {
         // Only the roles of the last two messages are swapped and their contents stay in place,
         // so the finding lists the roles as they stand.
         r.body["messages"][1]["role"] = "user";
         r.body["messages"][2]["role"] = "assistant";
       },
       R"(messages were ["user", "user", "assistant"])"},
      {"a fourth message",
       [](MockRequest& r) { r.body["messages"].push_back(message("assistant", "more")); },
       R"(messages were ["user", "assistant", "user", "assistant"])"},
      {"answer off by one character",
       [](MockRequest& r) { r.body["messages"][1]["content"] = kAnswer + "\n"; },
       "the answer on the card did not go along"},
      {"the normal level's instruction",
       [](MockRequest& r) {
         // The finding quotes only the first 80 characters of the wrong instruction, which is why
         // the expected text breaks off at "wi".
         r.body["messages"][2]["content"] = text_content(
             "Draw this same explanation again, the way a curious adult would like it told, "
             "with the real names");
       },
       "the last message was not the level's: Draw this same explanation again, the way a "
       "curious adult would like it told, wi"},
  };
  for (const auto& c : cases) {
    // A new request each time, so that one case's damage can't cause the next one's finding.
    auto r = redraw_request();
    c.change(r);
    EXPECT_EQ(verdict(r), c.expected) << c.what;
  }
  // The boundary of the instructions' size passes.
  auto exact = redraw_request();
  exact.body["system"][0]["text"] = std::string(5000, 'n');
  EXPECT_EQ(verdict(exact), "ok");
}

// The next question goes by kind=notebook, the very path the redraw check refuses. The body has no
// stream flag and no system text and still passes, so this check rests on the path and the level's
// line.
TEST(LevelNextQuestionCheck, NotebookRoadWithTheKidLine) {
  const std::string line = "How to explain it: like I'm 10 years old.";
  MockRequest r;
  r.path = "/v1/claude/messages?kind=notebook";
  r.body = {{"messages", json::array({message("user", text_content("Question: why?\n\n" + line))})}};
  const auto pass = judge_next_question(r, line, "4 steps");
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(*pass, "4 steps; asked at Like I'm 10");

  // The line is there, so the path alone fails it. The text is shorter than 120 characters and is
  // quoted whole.
  auto other = r;
  other.path = "/v1/claude/messages?kind=other";
  EXPECT_EQ(judge_next_question(other, line, "4 steps").error(),
            "/v1/claude/messages?kind=other without the level's line: Question: why?\n\n" + line);

  auto normal = r;
  // 215 characters, more than the 120 the finding quotes, so that the cut shows.
  const std::string long_text = "Question: why? " + std::string(200, 'x');
  normal.body["messages"][0]["content"] = text_content(long_text);
  EXPECT_EQ(judge_next_question(normal, line, "4 steps").error(),
            "/v1/claude/messages?kind=notebook without the level's line: " +
                long_text.substr(0, 120));

  // The body is left as it was constructed, with no messages. The text then counts as empty, and
  // the finding ends right after the colon and space instead of the check throwing.
  MockRequest empty;
  empty.path = "/v1/claude/messages?kind=notebook";
  EXPECT_EQ(judge_next_question(empty, line, "").error(),
            "/v1/claude/messages?kind=notebook without the level's line: ");
}

TEST(LevelDebugForms, LevelsAndRoles) {
  // Levels are written as bare names and roles in quotes, and an empty list still gets its
  // brackets. The findings about message order above use the quoted form.
  EXPECT_EQ(debug_levels({}), "[]");
  EXPECT_EQ(debug_levels({ExplainLevel::Normal, ExplainLevel::Kid}), "[Normal, Kid]");
  EXPECT_EQ(debug_roles({"user", "assistant"}), R"(["user", "assistant"])");
}

}  // namespace
