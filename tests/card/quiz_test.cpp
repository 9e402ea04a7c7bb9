// The card's quiz: the request it sends to the model proxy and the checking and cleaning of
// what comes back, against a local server; the command through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../server/local_server.hpp"
#include "asking/quiz.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "server/asks.hpp"
#include "server/clerk.hpp"
#include "server/server.hpp"
#include "base/commands.hpp"

using framework::Json;
using testing_server::LocalServer;
using testing_server::Reply;

namespace {

// Holds the path alone; the query string is checked separately through raw_query.
constexpr const char* kPath = "/v1/claude/messages";

// The text travels as a JSON string inside the message body, and dump() escapes it. Broken quiz
// text therefore reaches the quiz reader intact while the envelope around it stays valid.
Reply model_reply(const std::string& text, const std::string& stop = "end_turn") {
  Json body = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"stop_reason", stop}};
  return {200, body.dump(), "application/json", {}, {}};
}

// Choices and answer are taken as Json rather than as a list and an int, so that a case can pass a
// wrong type, such as 1.5 or "1" for the answer.
Json question(const std::string& q, Json choices, Json answer, const std::string& why = "because") {
  return {{"question", q}, {"choices", std::move(choices)}, {"answer", std::move(answer)}, {"why", why}};
}

// A question that passes every check: the remainder keeps the answer inside the four choices, so
// good(5) has answer 1.
Json good(int i) { return question("Q" + std::to_string(i), {"a", "b", "c", "d"}, i % 4); }

class Quiz : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the first request, which would otherwise go to the normal base URL
    // instead of the local server.
    server::set_base_url_override(local.url());
    // A pause that returns at once, so a retried request costs the test no waiting. TearDown hands
    // back an empty function, so this one does not outlive the test.
    server::set_retry_pause([](std::chrono::milliseconds, std::stop_token) {});
  }
  void TearDown() override { server::set_retry_pause({}); }

  // The spaces around the question and title are there for the request test to see removed. The
  // scene's final newline is kept: it shows up as the blank line before the closing explanation
  // tag.
  std::expected<quiz::Quiz, std::string> make(const std::string& scene = "{\"t\":\"card\"}\n") {
    return quiz::make(server::auth_context("tok-q"), " why? ", " a title ", scene);
  }

  // GoogleTest builds a new fixture for each test, so the request counts below cover one test
  // only.
  LocalServer local;
};

TEST_F(Quiz, TheRequestCarriesTheScriptInstructionsAndSchema) {
  local.on("POST", kPath, model_reply(Json{{"questions", {good(0), good(1), good(2)}}}.dump()));
  auto made = make();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->questions.size(), 3u);

  auto sent = local.requests("POST", kPath);
  // One request for one quiz: a good reply is not asked for again.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raw_query, "kind=other");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-q");
  auto body = Json::parse(sent[0].body);
  EXPECT_EQ(body["model"], "claude-sonnet-5-5");
  EXPECT_EQ(body["max_tokens"], 3000);
  EXPECT_EQ(body["output_config"]["effort"], "low");
  EXPECT_EQ(body["output_config"]["format"]["type"], "json_schema");
  const auto& schema = body["output_config"]["format"]["schema"];
  EXPECT_EQ(schema["required"], Json::array({"questions"}));
  EXPECT_EQ(schema["additionalProperties"], false);
  EXPECT_EQ(schema["properties"]["questions"]["items"]["required"],
            Json::array({"question", "choices", "answer", "why"}));
  EXPECT_EQ(schema["properties"]["questions"]["items"]["properties"]["answer"]["type"], "integer");
  ASSERT_EQ(body["system"].size(), 1u);
  EXPECT_EQ(body["system"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_TRUE(body["system"][0]["text"].get<std::string>().find("exactly 3") != std::string::npos);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  // Compared whole, since the wording, the line breaks and the trimmed question and title are all
  // part of what the model is sent.
  EXPECT_EQ(body["messages"][0]["content"],
            "The person asked: why?\nThe explanation's title: a title\n\nThe explanation they "
            "watched (its source: the steps, words and labels it showed):\n<explanation>\n"
            "{\"t\":\"card\"}\n\n</explanation>\n\nWrite the quiz.");
}

TEST_F(Quiz, TheScriptIsCutAfter24000Characters) {
  std::string exact(24'000, 'x');
  EXPECT_EQ(quiz::cut_scene(exact), exact);
  // At 24,001 characters the first 24,000 stay and a newline with an ellipsis follows, so the cut
  // text is itself two characters longer than the limit.
  EXPECT_EQ(quiz::cut_scene(exact + "y"), exact + "\n\u2026");
  std::string wide;
  // Each letter takes two bytes in UTF-8, so this text is 48,000 bytes long and must still pass
  // uncut. A limit counted in bytes would halve it, and could split a letter elsewhere.
  for (int i = 0; i < 24'000; ++i) wide += "é";  // characters, not bytes
  EXPECT_EQ(quiz::cut_scene(wide), wide);
  EXPECT_EQ(quiz::cut_scene(wide + "é"), wide + "\n\u2026");
  // Empty fields leave their labels in place, and the scene gets a newline of its own before the
  // closing tag.
  EXPECT_EQ(quiz::user_text("", "", "s"),
            "The person asked: \nThe explanation's title: \n\nThe explanation they watched (its "
            "source: the steps, words and labels it showed):\n<explanation>\ns\n</explanation>\n\n"
            "Write the quiz.");
}

// Two grades of fault are told apart. A wrong shape (a missing key, a wrong type, a repeated known
// key, text around the JSON) fails the whole reply; a well-formed question with unusable content
// (a blank text, one or seven choices, an answer past the end) is dropped alone. So answer 4 of
// four choices loses one question, while answer -1 fails the reply even with a good question
// beside it. A question may also come as an array, read in the order question, choices, answer,
// why.
TEST_F(Quiz, RepliesAreReadStrictlyAndCleaned) {
  // All seven are valid, so the five that remain show the upper limit at work and not the
  // cleaning.
  Json seven = Json::array();
  for (int i = 0; i < 7; ++i) seven.push_back(good(i));
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> kept;  // none: the reply fails
    // Stands for rows that leave the fourth value out. The rows where the reply is readable but no
    // question remains give the other message.
    std::string error = "The quiz could not be read. Try again.";
  } cases[] = {
      {"object", Json{{"questions", {good(0), good(1), good(2)}}, {"extra", 1}}.dump(), 3},
      {"seven give five", Json{{"questions", seven}}.dump(), 5},
      {"one-element array", Json::array({Json::array({good(0), good(1)})}).dump(), 2},
      {"question as an array",
       Json{{"questions", {Json::array({"Q", {"a", "b"}, 1, "w"})}}}.dump(), 1},
      {"white space around", "  \n" + Json{{"questions", {good(0)}}}.dump() + "\n ", 1},
      {"answer past the choices is dropped",
       Json{{"questions", {question("Q", {"a", "b", "c", "d"}, 4), good(1)}}}.dump(), 1},
      {"a blank choice drops its question",
       Json{{"questions", {question("Q", {"a", "  ", "c"}, 0), good(1), good(2)}}}.dump(), 2},
      {"a choice of no-break and ideographic spaces is blank too",
       Json{{"questions", {question("Q", {"a", "\u00A0\u3000", "c"}, 0), good(1)}}}.dump(), 1},
      {"a question of no-break spaces is blank",
       Json{{"questions", {question("\u00A0\u2003", {"a", "b"}, 0), good(1)}}}.dump(), 1},
      {"Unicode white space around", "\u00A0" + Json{{"questions", {good(0)}}}.dump() + "\u3000", 1},
      {"nested deeper than any reply is read",
       R"({"questions":[)" + good(0).dump() + R"(],"x":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}",
       std::nullopt},
      {"one choice, seven choices, blank question",
       Json{{"questions",
             {question("Q", {"a"}, 0), question("Q", {"a", "b", "c", "d", "e", "f", "g"}, 0),
              question("  ", {"a", "b"}, 0), good(3)}}}
           .dump(),
       1},
      {"all dropped", Json{{"questions", {question("", {"a", "b"}, 0)}}}.dump(), std::nullopt,
       "The quiz came back empty. Try again."},
      {"empty list", Json{{"questions", Json::array()}}.dump(), std::nullopt,
       "The quiz came back empty. Try again."},
      {"negative answer",
       Json{{"questions", {question("Q", {"a", "b"}, -1), good(1)}}}.dump(), std::nullopt},
      {"fractional answer", Json{{"questions", {question("Q", {"a", "b"}, 1.5)}}}.dump(), std::nullopt},
      {"text answer", Json{{"questions", {question("Q", {"a", "b"}, "1")}}}.dump(), std::nullopt},
      {"missing why", R"({"questions":[{"question":"Q","choices":["a","b"],"answer":0}]})", std::nullopt},
      {"choice not text", R"({"questions":[{"question":"Q","choices":["a",2],"answer":0,"why":""}]})",
       std::nullopt},
      {"repeated key in a question",
       R"({"questions":[{"question":"Q","question":"R","choices":["a","b"],"answer":0,"why":""}]})",
       std::nullopt},
      {"questions twice", R"({"questions":[],"questions":[{"question":"Q","choices":["a","b"],"answer":0,"why":""}]})",
       std::nullopt},
      {"a repeated other key is fine",
       R"({"note":1,"note":2,"questions":[{"question":"Q","choices":["a","b"],"answer":0,"why":"","x":1,"y":2}]})",
       1},
      {"no questions key", R"({"quiz":[]})", std::nullopt},
      {"two-element array", Json::array({Json::array({good(0)}), 1}).dump(), std::nullopt},
      {"code fence", "```json\n" + Json{{"questions", {good(0)}}}.dump() + "\n```", std::nullopt},
      {"text after the JSON", Json{{"questions", {good(0)}}}.dump() + " ok", std::nullopt},
      {"array of three values", Json{{"questions", {Json::array({"Q", {"a", "b"}, 1})}}}.dump(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Every row registers its text for the same path, so the loop relies on the latest
    // registration being the one served.
    local.on("POST", kPath, model_reply(c.text));
    auto made = make();
    if (c.kept) {
      // An assertion that ends the test, because the next line reads through the result and must
      // not do so when it holds an error.
      ASSERT_TRUE(made) << c.what << ": " << made.error();
      EXPECT_EQ(made->questions.size(), *c.kept) << c.what;
    } else {
      ASSERT_FALSE(made) << c.what;
      EXPECT_EQ(made.error(), c.error) << c.what;
    }
  }
}

TEST_F(Quiz, KeptQuestionsAreTrimmedAndInShape) {
  local.on("POST", kPath,
           model_reply(Json{{"questions", {question("  What pulls?  ", {" gravity ", "lift", "x"}, 0,
                                                    "  weight.  ")}}}
                           .dump()));
  auto made = make();
  ASSERT_TRUE(made) << made.error();
  // The whole object is compared, so an added or lost key fails as well as a space left in the
  // question, a choice or the reason.
  EXPECT_EQ(made->to_json(),
            Json::parse(R"({"questions":[{"question":"What pulls?","choices":["gravity","lift","x"],"answer":0,"why":"weight."}]})"));
}

TEST_F(Quiz, FailuresInTheirOrder) {
  // Nothing on the card: not even the sign-in is looked at.
  auto blank = quiz::make(server::auth_context(std::nullopt), "q", "t", "  \n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "There is no explanation on the card to ask about yet.");
  // The same missing token as above, now with a scene: only here does the sign-in message appear,
  // which fixes the order of the two checks.
  auto signed_out = quiz::make(server::auth_context(std::nullopt), "q", "t", "s");
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "Sign in to ask.");
  // Must stay ahead of the calls below, which do send requests; it shows that both early failures
  // stop before the network.
  EXPECT_TRUE(local.requests().empty());

  // The empty text would be unreadable as a quiz, so getting the refusal message shows that the
  // stop reason is looked at before the text is parsed.
  local.on("POST", kPath, model_reply("", "refusal"));
  auto refused = make();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Claude would not make a quiz about this one.");

  local.on("POST", kPath, Reply{400, R"({"error":{"message":"bad"}})", "application/json", {}, {}});
  auto failed = make();
  ASSERT_FALSE(failed);
  // The expected message is worked out from the same status and body, so its wording is not
  // repeated here.
  EXPECT_EQ(failed.error(), server::claude_error_message(400, R"({"error":{"message":"bad"}})").message);
}

TEST_F(Quiz, TheCommandAsksWithTheSessionToken) {
  // Set before the command runs; the bearer header checked further down shows that the token comes
  // from here.
  setenv("BRISKLET_TOKEN", "env-token", 1);
  auto commands = std::make_shared<lib::Commands>();
  quiz::register_commands(*commands);
  framework::Builder b;
  // The handler holds its own shared pointer, so the command table lives as long as the handler
  // that the builder carries into the driver.
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  framework::headless::Driver d(std::move(b), lib::build_context());
  local.on("POST", kPath, model_reply(Json{{"questions", {good(0), good(1), good(2)}}}.dump()));

  auto reply = d.invoke("card", "card_quiz", {{"question", "q"}, {"title", "t"}, {"scene", "s"}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ((*reply)["questions"].size(), 3u);
  // The second question is good(1), whose answer is 1 % 4 = 1.
  EXPECT_EQ((*reply)["questions"][1]["answer"], 1);
  auto sent = local.requests("POST", kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer env-token");

  auto blank = d.invoke("card", "card_quiz", {{"question", "q"}, {"title", "t"}, {"scene", " "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "There is no explanation on the card to ask about yet.");
  // A title that is a number is refused instead of being turned into text.
  EXPECT_FALSE(d.invoke("card", "card_quiz", {{"question", "q"}, {"title", 1}, {"scene", "s"}}));
  // Still the one request from the first call: neither the blank scene nor the mistyped title
  // reached the server.
  EXPECT_EQ(local.requests().size(), 1u);
  unsetenv("BRISKLET_TOKEN");
}

}  // namespace
