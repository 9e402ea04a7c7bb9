// The native reading of answer scripts: the words test and the block reader's lines.
#include <gtest/gtest.h>

#include "asking/card.hpp"
#include "asking/script.hpp"

namespace {

// The verdict rests on the first line that is neither blank nor a fence, and the kind must match
// exactly, so a capital letter or a trailing space makes it false. With no such line the answer is
// false too.
TEST(AnswerScript, WordsTest) {
  struct Case {
    const char* script;
    bool words;
  } cases[] = {
      {"{\"t\":\"words\",\"title\":\"x\"}\n{\"t\":\"head\",\"title\":\"y\"}\n", true},
      {"```json\n{\"t\":\"words\",\"title\":\"x\"}\n```\n", true},
      {"```\n\n   {\"t\":\"words\"}   \r\n", true},
      {"{\"type\":\"words\"}", true},
      {"{\"t\":\"words\",\"type\":\"card\"}", true},        // "t" wins
      {"{\"t\":\"card\",\"type\":\"words\"}", false},
      {"{\"t\":\"Words\"}", false},
      {"{\"t\":\"words \"}", false},
      {"{\"t\":\"3d\"}", false},
      {"{\"t\":\"card\",\"title\":\"a\",\"w\":1,\"h\":1}\n{\"t\":\"words\"}", false},
      {"Here is your answer:\n{\"t\":\"words\"}", false},  // only the first line counts
      {"{\"t\":\"words\"},", false},                       // the comma rule is the block reader's
      {"[{\"t\":\"words\"}]", false},
      {"{\"t\":1}", false},
      {"", false},
      {"\n\n```\n```\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ask::is_words_answer(c.script), c.words) << c.script;
}

TEST(AnswerScript, BlockReaderLines) {
  std::string text =
      "```json\n"
      "  {\"t\":\"card\",\"title\":\"x\"},  \n"
      "\n"
      "not json\n"
      "{\"type\":\"step\",\"heading\":\"h\"}\n"
      "{broken\n"
      "[1,2]\n"
      "\"text\"\n"
      "{\"t\":\"3d\"}\n"
      "```";
  // Ten lines go in; the two fences and the blank one are left out, which gives seven.
  auto lines = script::lines(text);
  ASSERT_EQ(lines.size(), 7u);
  // The outer spaces are gone but the comma stays: dropping it is left to the object reader.
  EXPECT_EQ(lines[0], "{\"t\":\"card\",\"title\":\"x\"},");
  auto objects = script::objects(text);
  // Of the seven lines, the prose, the broken object, the array and the bare string are skipped
  // without ending the read.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(script::kind_of(objects[0]), "card");
  EXPECT_EQ(script::kind_of(objects[1]), "step");
  EXPECT_EQ(script::kind_of(objects[2]), "3d");
  EXPECT_EQ(script::kind_of(framework::Json::array()), "");
  // One trailing comma is forgiven, two are not.
  EXPECT_FALSE(script::read_object("{\"t\":\"x\"},,"));
  EXPECT_TRUE(script::is_fence("```"));
  EXPECT_TRUE(script::is_fence("```ndjson"));
  EXPECT_FALSE(script::is_fence("``"));
}

// The scripts this build links must be what their names promise.
TEST(AnswerScript, LinkedSamplesAreScriptsOfTheirFamily) {
  struct Case {
    const char* name;
    bool words;
  } cases[] = {{"f35", false}, {"deltoid", false}, {"tensors", false}, {"inflation", true}};
  for (const auto& c : cases) {
    auto sample = card::find_sample(c.name);
    if (!sample) {
      // Recorded without leaving the test, so the remaining names are still checked, and the
      // continue keeps the missing sample from being read.
      ADD_FAILURE() << c.name << " is not linked";
      continue;
    }
    EXPECT_EQ(ask::is_words_answer(sample->script), c.words) << c.name;
    EXPECT_TRUE(sample->script.ends_with("\n")) << c.name;
    auto lines = script::lines(sample->script);
    // Equal counts mean that every line parsed as an object, since a stray line of prose would be
    // counted on the right side only.
    EXPECT_EQ(script::objects(sample->script).size(), lines.size()) << c.name;
    if (!c.words) {
      EXPECT_EQ(script::kind_of(script::objects(sample->script).front()), "card") << c.name;
    }
  }
}

}  // namespace
