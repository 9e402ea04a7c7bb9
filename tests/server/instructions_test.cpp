// The instruction texts sent with the card's model requests: their opening sentences, the
// answer formats this build reads, and the screen-context block every ask carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asking/ask.hpp"
#include "framework/json.hpp"
#include "server/asks.hpp"

namespace {

std::string text_of(server::Instructions which) {
  auto text = server::instruction_text(which);
  return text ? std::string(*text) : std::string();
}

// The label that starts each part of a context block, as the ask writes it: the text of
// each part up to its first ":" (the block's own tags are checked apart).
std::vector<std::string> context_labels() {
  ask::MarkContext c;
  c.app = "Code";
  c.title = "main.cpp";
  c.document = "/home/a/p/main.cpp";
  c.selection = "int x;";
  c.file_excerpt = "int x;\nint y;";
  c.definitions = {{"src/a.hpp", "struct A {};", 3}};
  c.project_root = "/home/a/p";
  c.project = "a C++ program";
  c.ocr_text = "int x;";
  const std::string block = ask::build_context_text(c);
  std::vector<std::string> labels;
  std::size_t at = 0;
  while ((at = block.find("\n", at)) != std::string::npos) {
    ++at;
    const auto colon = block.find(':', at);
    const auto line_end = block.find('\n', at);
    const auto word = block.substr(at, std::min(colon, line_end) - at);
    for (const char* start : {"App", "Window", "File", "Selected text", "The file around it",
                              "Where `", "The project (", "Text read from the marked area"})
      if (word.starts_with(start)) labels.push_back(start);
  }
  return labels;
}

}  // namespace

TEST(Instructions, EachTextOpensWithItsRoleAndDescribesTheScreenContextBlock) {
  struct Case {
    server::Instructions which;
    const char* opening;
  } cases[] = {
      {server::Instructions::DrawingCard,
       "You explain something a person marked on their screen, by drawing it step by step on a "
       "small notebook card.\n"},
      {server::Instructions::WordsCard,
       "You explain something to a person in plain, simple words, on a small notebook card. "
       "There is no drawing this time: the person chose a text answer.\n"},
  };
  const auto labels = context_labels();
  ASSERT_EQ(labels.size(), 8u) << "the ask's context block changed its parts";
  for (const auto& c : cases) {
    const std::string text = text_of(c.which);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.starts_with(c.opening)) << text.substr(0, 200);
    EXPECT_NE(text.find("<screen_context>"), std::string::npos);
    EXPECT_NE(text.find("</screen_context>"), std::string::npos);
    for (const auto& label : labels)
      EXPECT_NE(text.find("\"" + label), std::string::npos) << "no word on the part " << label;
  }
}

// The drawing card may hand a question over to 3D with one line the card page reads as
// such; the words card is always words and never offers it.
TEST(Instructions, OnlyTheDrawingCardOffersThe3dLine) {
  const std::string drawing = text_of(server::Instructions::DrawingCard);
  const auto at = drawing.find("\n{\"t\":\"3d\"");
  ASSERT_NE(at, std::string::npos) << "the drawing card does not teach the 3d line";
  const auto end = drawing.find('\n', at + 1);
  const auto line = framework::json::parse(drawing.substr(at + 1, end - at - 1));
  ASSERT_TRUE(line) << "the taught 3d line is not one JSON object";
  EXPECT_EQ((*line)["t"], "3d");
  ASSERT_TRUE((*line)["why"].is_string());
  EXPECT_NE(drawing.find("# When a 3D model is the better answer\n"), std::string::npos);

  const std::string words = text_of(server::Instructions::WordsCard);
  for (const char* offer : {"\"3d\"", "3D", "3d model"})
    EXPECT_EQ(words.find(offer), std::string::npos) << offer;
}
