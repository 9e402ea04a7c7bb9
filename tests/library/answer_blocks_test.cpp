// Answer scripts turned into titled texts, over both families of answers and the spellings
// the scripts use.
#include <gtest/gtest.h>

#include "library/explanations.hpp"

using explanations::Step;
using Steps = std::vector<Step>;

namespace {

// The script holds one JSON object per line, and want lists the title and caption of each step in
// order. The name is printed when a row fails.
struct Case {
  const char* name;
  const char* script;
  Steps want;
};

}  // namespace

namespace explanations {
// Has to stand in the namespace of Step, where gtest finds it by argument lookup; otherwise a
// failed comparison would not show titles and captions in this form.
void PrintTo(const Step& s, std::ostream* os) { *os << "{\"" << s.title << "\", \"" << s.caption << "\"}"; }
}  // namespace explanations

// Spoken lines join the open step with one space: "Fans push." and "Air goes down." make one
// caption, and an empty line still adds its space, so "x" becomes "x ". In a words script the
// head's title is used up by the first gist: g1 gets "H" and g2 gets "". In the long words row
// nine lines follow the head and seven texts come out, because the card and the note without text
// are dropped.
TEST(AnswerBlocks, Table) {
  const Case cases[] = {
      {"empty script", "", {}},
      {"no object lines", "hello\n[1,2]\n\"x\"", {}},
      {"drawn steps with spoken lines",
       "{\"t\":\"card\",\"w\":600}\n{\"t\":\"step\",\"title\":\"Lift\",\"say\":\"Fans push.\"}\n"
       "{\"t\":\"hl\",\"id\":\"a\"}\n{\"t\":\"say\",\"text\":\"Air goes down.\"}\n"
       "{\"t\":\"step\",\"heading\":\"Nozzle\"}\n{\"t\":\"caption\",\"say\":\"It turns.\"}",
       {{"Lift", "Fans push. Air goes down."}, {"Nozzle", "It turns."}}},
      {"drawn lines ending in commas read the same",
       "{\"t\":\"step\",\"title\":\"Lift\",\"say\":\"Fans push.\"},\n{\"t\":\"say\",\"text\":\"Down.\"},",
       {{"Lift", "Fans push. Down."}}},
      {"spoken lines before the first step open an untitled step",
       "{\"t\":\"say\",\"text\":\"One\"}\n{\"t\":\"say\",\"text\":\"two\"}\n{\"t\":\"step\",\"title\":\"A\"}",
       {{"", "One two"}, {"A", ""}}},
      {"an empty opened step gives way to the first step",
       "{\"t\":\"hl\",\"id\":\"a\"}\n{\"t\":\"step\",\"title\":\"A\",\"caption\":\"c\"}",
       {{"A", "c"}}},
      {"an empty say adds one space",
       "{\"t\":\"step\",\"title\":\"A\",\"say\":\"x\"}\n{\"t\":\"say\",\"text\":\"\"}",
       {{"A", "x "}}},
      {"a capitalised kind counts as its lower-case form",
       "{\"type\":\"STEP\",\"title\":\"Big\"}\n{\"t\":null,\"type\":\"Say\",\"text\":\"s\"}",
       {{"Big", "s"}}},
      {"a numeric kind is any other kind",
       "{\"t\":3,\"text\":\"x\"}\n{\"t\":\"step\",\"title\":\"A\"}",
       {{"A", ""}}},
      {"an empty step disappears", "{\"t\":\"step\",\"title\":\" \",\"say\":\"\"}", {}},
      {"fences and 3D lines are passed over",
       "```json\n{\"t\":\"3d\",\"x\":1}\n{\"t\":\"step\",\"title\":\"A\",\"say\":3}\n```",
       {{"A", "3"}}},
      {"words: only a title line", "{\"t\":\"words\",\"title\":\"Short\"}", {{"Short", ""}}},
      {"words: gist takes the head's title once",
       "{\"t\":\"words\"}\n{\"t\":\"head\",\"h\":\"H\"}\n{\"t\":\"gist\",\"text\":\"g1\"}\n"
       "{\"t\":\"gist\",\"body\":\"g2\"}",
       {{"H", "g1"}, {"", "g2"}}},
      {"words: items, code, drafts, examples and other kinds",
       "{\"type\":\"words\",\"title\":\"T\"}\n{\"t\":\"item\",\"title\":\"I\",\"text\":\"i\"}\n"
       "{\"t\":\"point\",\"h\":\"P\",\"text\":\"p\"}\n{\"t\":\"code\",\"text\":\"x=1\"}\n"
       "{\"t\":\"draft\",\"body\":\"d\"}\n{\"t\":\"example\",\"text\":\"e\"}\n"
       "{\"t\":\"example\",\"label\":\"L\",\"text\":\"e2\"}\n{\"t\":\"card\",\"text\":\"no\"}\n"
       "{\"t\":\"note\",\"text\":\"n\"}\n{\"t\":\"note\"}",
       {{"I", "i"}, {"P", "p"}, {"Code", "x=1"}, {"Draft", "d"}, {"Example", "e"}, {"L", "e2"}, {"", "n"}}},
      {"words after a fence line",
       "```json\n{\"type\":\"words\",\"title\":\"W\"}\n{\"t\":\"gist\",\"text\":\"g\"}",
       {{"W", "g"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(explanations::answer_blocks(c.script), c.want) << c.name;
}

// Keys are tried in the order given. Missing and null ones are passed over, so "missing", "n", "s"
// gives "x", and a number is turned into text. A boolean or an array ends the search with an empty
// text, even though "s" after it would have matched.
TEST(AnswerBlocks, FirstTextRules) {
  using framework::Json;
  const Json o = Json::parse(R"({"n":null,"num":3,"b":true,"s":"x","a":[1]})");
  EXPECT_EQ(explanations::first_text(o, {"missing", "n", "s"}), "x");
  EXPECT_EQ(explanations::first_text(o, {"num", "s"}), "3");
  EXPECT_EQ(explanations::first_text(o, {"b", "s"}), "") << "a boolean stops the search";
  EXPECT_EQ(explanations::first_text(o, {"a", "s"}), "");
  EXPECT_EQ(explanations::first_text(o, {}), "");
}
