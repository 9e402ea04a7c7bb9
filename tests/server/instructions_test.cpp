// The instruction texts sent with the card's model requests: their opening sentences, the
// answer formats this build reads, and the screen-context block every ask carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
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

// ---- Every construct of each answer format, taught by its text ------------------------------
//
// The tables below hold what the readers of each answer format take: the line types of the
// card's drawing and words scripts, of the flat diagram engine, and the calls of the 3D
// stage's scene language, each with the fields or arguments the reader looks at. Every one
// must be taught by its text: an example line of its own kind that is one JSON object, and
// each field either a key of such an example or named in quotes where the text tells it.
// The other way round, a text teaches no line type that the table does not hold.

namespace {

struct LineType {
  const char* t;
  std::vector<const char*> fields;
};

// The JSON object that starts at `at` (a "{"), up to its closing brace; empty when the
// braces do not close on that line.
std::string object_at(const std::string& text, std::size_t at) {
  int depth = 0;
  bool quoted = false, escaped = false;
  for (std::size_t i = at; i < text.size() && text[i] != '\n'; ++i) {
    const char c = text[i];
    if (quoted) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return text.substr(at, i - at + 1);
  }
  return {};
}

struct Example {
  std::size_t at;  // where the object starts in the text
  std::string t;
  framework::Json value;
};

// Every example of a line in the text: each {"t":"…"} that parses as one JSON object.
std::vector<Example> examples_in(const std::string& text) {
  std::vector<Example> out;
  for (std::size_t at = text.find("{\"t\":\""); at != std::string::npos;
       at = text.find("{\"t\":\"", at + 1)) {
    const auto object = object_at(text, at);
    if (object.empty()) continue;
    auto value = framework::json::parse(object);
    if (!value || !value->is_object() || !(*value)["t"].is_string()) continue;
    out.push_back({at, (*value)["t"].get<std::string>(), std::move(*value)});
  }
  return out;
}

// Whether an example heads its line: only a short lead-in without quotes comes before it
// ("- box: ", "1. "), unlike an example given inside a sentence.
bool heads_line(const std::string& text, std::size_t at) {
  const auto start = text.rfind('\n', at) + 1;
  const auto lead = std::string_view(text).substr(start, at - start);
  return lead.size() < 30 && lead.find('"') == std::string_view::npos;
}

// Where the text tells one line type: from the line of its first example to the next line
// headed by an example of another type, or the next heading.
std::string entry_of(const std::string& text, const std::vector<Example>& examples,
                     const std::string& t) {
  for (std::size_t i = 0; i < examples.size(); ++i) {
    if (examples[i].t != t) continue;
    const auto start = text.rfind('\n', examples[i].at) + 1;
    auto end = text.find("\n#", examples[i].at);
    for (std::size_t j = i + 1; j < examples.size(); ++j)
      if (examples[j].t != t && heads_line(text, examples[j].at)) {
        end = std::min(end, text.rfind('\n', examples[j].at));
        break;
      }
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

// Checks that `text` teaches each line type of `table` with its fields, and no other type.
void expect_teaches(const std::string& name, const std::string& text,
                    const std::vector<LineType>& table) {
  const auto examples = examples_in(text);
  std::vector<std::string> kinds;
  for (const auto& row : table) {
    kinds.emplace_back(row.t);
    const auto entry = entry_of(text, examples, row.t);
    EXPECT_FALSE(entry.empty()) << name << ": no example line of \"" << row.t << "\"";
    for (const char* field : row.fields) {
      bool shown = false;
      for (const auto& e : examples)
        if (e.t == row.t && e.value.contains(field)) shown = true;
      const bool told = entry.find("\"" + std::string(field) + "\"") != std::string::npos;
      EXPECT_TRUE(shown || told) << name << ": \"" << row.t << "\" without its field \"" << field
                                 << "\"";
    }
  }
  for (const auto& e : examples)
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), e.t), kinds.end())
        << name << ": teaches the line type \"" << e.t << "\", which nothing reads";
}

std::vector<std::string> headings(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, 2, "# ") == 0) out.push_back(text.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return out;
}

// The text from its heading `title` to the next heading of its level.
std::string section(const std::string& text, const std::string& title) {
  const auto at = text.find("\n# " + title + "\n");
  if (at == std::string::npos) return {};
  const auto end = text.find("\n# ", at + 1);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void expect_words(const std::string& name, const std::string& text,
                  const std::vector<const char*>& words) {
  for (const char* w : words)
    EXPECT_NE(text.find(w), std::string::npos) << name << ": says nothing of " << w;
}

// Each name, as one word of a list in `text` (followed by a comma or a full stop).
void expect_names(const std::string& name, const std::string& text,
                  const std::vector<const char*>& names) {
  for (const char* n : names) {
    const std::string word = std::string(" ") + n;
    const bool listed = text.find(word + ",") != std::string::npos ||
                        text.find(word + ".") != std::string::npos;
    EXPECT_TRUE(listed) << name << ": does not list " << n;
  }
}

// The drawing family the card page draws, and the one line that hands over to 3D.
const std::vector<LineType> kDrawingLines = {
    {"card", {"title", "w", "h"}},
    {"step", {"title", "sub", "say", "point", "clear"}},
    {"box", {"id", "x", "y", "w", "h", "text", "size", "color", "fill"}},
    {"circle", {"id", "x", "y", "r", "text", "color", "fill"}},
    {"ellipse", {"id", "x", "y", "rx", "ry", "color", "fill"}},
    {"dot", {"id", "x", "y", "r", "color"}},
    {"poly", {"id", "points", "open", "color", "fill"}},
    {"path", {"id", "d", "color"}},
    {"line", {"id", "from", "to", "points", "color"}},
    {"arrow", {"id", "from", "to", "label", "side", "at", "bend", "flow", "both", "color", "size"}},
    {"text", {"id", "x", "y", "text", "size", "align", "bold", "w", "color"}},
    {"brace", {"id", "from", "to", "label", "side", "color", "labelColor"}},
    {"icon", {"id", "name", "x", "y", "size", "color"}},
    {"hl", {"ids", "id"}},
    {"focus", {"ids"}},
    {"set", {"id"}},
    {"erase", {"ids"}},
    {"3d", {"why"}},
};

// The words family.
const std::vector<LineType> kWordsLines = {
    {"words", {"title"}},          {"head", {"title", "sub"}},
    {"gist", {"text", "mark"}},    {"item", {"title", "text"}},
    {"draft", {"text"}},           {"code", {"text"}},
    {"example", {"label", "text"}},
};

// The flat diagram engine's line types: the head, the structures, the figures, the changes.
const std::vector<LineType> kDiagramLines = {
    {"scene", {"title", "layout", "dir", "graph", "sequence", "right", "down", "left", "up"}},
    {"step", {"title", "caption"}},
    {"box", {"id", "label", "sub", "icon", "color", "shape", "fill", "dashed", "in", "rect",
             "round", "circle", "diamond", "cylinder", "soft", "solid", "none"}},
    {"group", {"id", "label", "color", "in"}},
    {"record", {"id", "label", "rows", "color"}},
    {"cells", {"id", "label", "cells", "from", "index", "color"}},
    {"link", {"id", "from", "to", "label", "dashed", "both", "color"}},
    {"note", {"id", "text", "on", "color"}},
    {"tree", {"id", "label", "root", "kids"}},
    {"timeline", {"id", "label", "events", "at"}},
    {"chart", {"id", "kind", "label", "items", "unit", "value", "bar", "line", "pie"}},
    {"matrix", {"id", "label", "rows", "rowLabels", "colLabels"}},
    {"venn", {"id", "label", "sets", "items", "shared"}},
    {"table", {"id", "label", "head", "rows"}},
    {"stack", {"id", "label", "items"}},
    {"queue", {"id", "label", "items"}},
    {"cycle", {"id", "label", "items"}},
    {"pyramid", {"id", "label", "items"}},
    {"list", {"id", "label", "items", "ordered"}},
    {"text", {"id", "text", "size", "color", "bold"}},
    {"picture", {"id", "icon", "label", "color"}},
    {"code", {"id", "label", "lines", "from"}},
    {"layers", {"id", "label", "items", "sub"}},
    {"compare", {"id", "left", "right", "rows", "leftColor", "rightColor"}},
    {"numberline", {"id", "label", "from", "to", "step", "marks"}},
    {"process", {"id", "label", "items"}},
    {"funnel", {"id", "label", "items", "sub"}},
    {"gauge", {"id", "label", "value", "min", "max", "unit"}},
    {"hl", {"ids", "id", "at"}},
    {"focus", {"ids"}},
    {"set", {"id"}},
    {"row", {"id", "at", "value"}},
    {"del", {"id", "at"}},
    {"send", {"link"}},
};

// What every drawing text names of its style: the colours, the fills and the text sizes.
const std::vector<const char*> kColours = {"ink", "pencil", "blue", "red", "green", "orange",
                                           "yellow", "purple", "teal", "pink", "grey", "brown"};
const std::vector<const char*> kIcons = {
    "user", "users", "server", "db",   "cloud", "file",   "lock",    "key",     "globe",
    "phone", "laptop", "mail",  "chat", "clock", "money",  "cart",    "home",    "bulb",
    "heart", "brain",  "leaf",  "sun",  "water", "fire",   "car",     "plane",   "rocket",
    "battery", "chip", "wifi",  "search", "warning", "check", "cross", "star"};

// The calls of the scene language, each with the arguments and options its entry tells.
struct Call {
  const char* name;
  std::vector<const char*> words;
};
const std::vector<Call> kSceneCalls = {
    {"title", {"text"}},
    {"floor", {"size", "y", "colour"}},
    {"mat", {"colour", "opacity", "emissive"}},
    {"part", {"name", "object", "label", "at"}},
    {"model", {"name", "label", "at", "scale"}},
    {"get", {"name", "null"}},
    {"center", {"part", "whole scene"}},
    {"add", {"object", "parent"}},
    {"label", {"part", "text"}},
    {"flow", {"from", "to", "colour", "count", "speed", "visible"}},
    {"step", {"title", "caption", "action", "focus", "view", "labels", "'front'", "'back'",
              "'side'", "'top'", "'angle'", "'iso'", "[x, y, z]"}},
    {"animate", {"fn", "dt", "time"}},
    {"lerp", {"a", "b", "t"}},
};

}  // namespace

TEST(Instructions, EachTextOpensWithItsRoleAndHasItsSectionsInOrder) {
  struct Case {
    server::Instructions which;
    const char* opening;
    std::vector<std::string> sections;
  } cases[] = {
      {server::Instructions::DrawingCard,
       "You explain something a person marked on their screen, by drawing it step by step on a "
       "small notebook card.\n",
       {"How your answer is used", "What a good answer looks like",
        "What the system read from the screen", "When a 3D model is the better answer",
        "Output format"}},
      {server::Instructions::WordsCard,
       "You explain something to a person in plain, simple words, on a small notebook card. "
       "There is no drawing this time: the person chose a text answer.\n",
       {"How your answer is used", "What a good answer looks like",
        "What the system read from the screen", "Output format"}},
      {server::Instructions::Diagram,
       "You turn something a person selected on their screen into a step-by-step diagram.\n",
       {"How your output is used", "Output format", "Steps", "Structures", "Figures",
        "Ready-made pictures", "Make it a picture whatever the input",
        "How to make it a good explanation", "The library of ready-made 3D models",
        "How to make a good 3D explanation"}},
      {server::Instructions::Picture3d,
       "You turn something a person selected on their screen, or a question they asked, into an "
       "animated, step-by-step picture that explains it.\n",
       {"How your output is used", "First choose the kind of picture", "What the stage gives you",
        "How motion works", "What makes it good", "Rules", "Ready-made models", "Flat diagrams",
        // The flat diagram language, as the diagram text has it, without its 3D part.
        "Output format", "Steps", "Structures", "Figures", "Ready-made pictures",
        "Make it a picture whatever the input", "How to make it a good explanation"}},
  };
  for (const auto& c : cases) {
    const std::string text = text_of(c.which);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.starts_with(c.opening)) << text.substr(0, 200);
    EXPECT_EQ(headings(text), c.sections) << c.opening;
  }
}

// What each request's messages carry, as the ask, the redraw, the follow-up, the explain path
// and the 3D repair write them: each text tells the model what it will find there.
TEST(Instructions, EachTextTellsWhatItsMessagesCarry) {
  const std::vector<const char*> card = {
      "Question: ", "Explain this step by step.", "How to explain it:",
      "Follow-up question about the same marked part: ", "<screen_context>"};
  auto drawing_words = card;
  drawing_words.insert(drawing_words.end(),
                       {"The attached screenshot is", "give pointer positions in these pixels",
                        "Draw this same explanation again"});
  expect_words("drawing card", text_of(server::Instructions::DrawingCard), drawing_words);
  auto words_words = card;
  words_words.push_back("Write this same explanation again");
  expect_words("words card", text_of(server::Instructions::WordsCard), words_words);

  const std::vector<const char*> explain = {"The selection is the attached screenshot.",
                                            "Question: ", "Explain this step by step.",
                                            "The person has the ready-made 3D model "};
  expect_words("diagram", text_of(server::Instructions::Diagram), explain);
  auto scene = explain;
  scene.insert(scene.end(), {"<screen_context>", "\"3D diagrams\" page",
                             "That code could not be built. The stage reported:",
                             "Send the complete corrected code, from the first line to the last."});
  expect_words("3D picture", text_of(server::Instructions::Picture3d), scene);
}

TEST(Instructions, TheDrawingCardTeachesEveryLineTypeAndStyleTheCardDraws) {
  const std::string text = text_of(server::Instructions::DrawingCard);
  expect_teaches("drawing card", text, kDrawingLines);
  const auto style = section(text, "Output format");
  expect_words("drawing card", style, kColours);
  expect_words("drawing card", style,
               {"\"soft\"", "\"solid\"", "\"none\"", "\"dash\"", "\"thick\"", "\"thin\"",
                "\"xs\" 13", "\"s\" 15", "\"m\" 19", "\"l\" 23", "\"xl\" 29", ".top", ".bottom",
                ".left", ".right", ".center", "760 × 520"});
  expect_names("drawing card", entry_of(text, examples_in(text), "icon"), kIcons);
}

TEST(Instructions, TheWordsCardTeachesEveryLineTypeInItsOrderAndItsFormatting) {
  const std::string text = text_of(server::Instructions::WordsCard);
  expect_teaches("words card", text, kWordsLines);
  // The order the card reads: words first, then head, gist, the points, the example last.
  const auto lines = section(text, "Output format");
  std::size_t last = 0;
  for (const char* t : {"words", "head", "gist", "item", "example"}) {
    const auto at = lines.find("{\"t\":\"" + std::string(t) + "\"");
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_GT(at, last) << t << " is not in its place";
    last = at;
  }
  expect_words("words card", lines, {"`like_this`", "**like this**", "\\n"});
}

TEST(Instructions, TheDiagramTextTeachesEveryLineTypeOfTheFlatEngine) {
  const std::string text = text_of(server::Instructions::Diagram);
  expect_teaches("diagram", text, kDiagramLines);
  expect_words("diagram", section(text, "Figures") + section(text, "Structures"), kColours);
  expect_names("diagram", section(text, "Ready-made pictures"), kIcons);
}

TEST(Instructions, The3dTextTeachesEveryCallOfTheSceneLanguageAndTheFlatDiagrams) {
  const std::string text = text_of(server::Instructions::Picture3d);
  const auto stage = section(text, "What the stage gives you");
  for (const auto& call : kSceneCalls) {
    const auto at = stage.find("\n- bl." + std::string(call.name) + "(");
    ASSERT_NE(at, std::string::npos) << "no entry for bl." << call.name;
    const auto entry = stage.substr(at + 1, stage.find('\n', at + 1) - at - 1);
    for (const char* word : call.words)
      EXPECT_NE(entry.find(word), std::string::npos) << "bl." << call.name << " without " << word;
  }
  // Every call the text makes is a call of the scene language.
  for (std::size_t at = text.find("bl."); at != std::string::npos; at = text.find("bl.", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
      continue;
    auto end = at + 3;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '_'))
      ++end;
    if (end >= text.size() || text[end] != '(') continue;
    const auto name = text.substr(at + 3, end - at - 3);
    const bool known = std::ranges::any_of(kSceneCalls, [&](const Call& c) { return name == c.name; });
    EXPECT_TRUE(known) << "the text calls bl." << name << ", which the stage does not have";
  }
  expect_words("3D picture", text,
               {"THREE (the three.js library", "bl (the stage)", "15 seconds",
                "The scene drew nothing"});
  // The flat diagrams it may answer with instead are the diagram text's language.
  const auto flat = text.substr(text.find("\n# Flat diagrams\n"));
  expect_teaches("3D picture's flat diagrams", flat, kDiagramLines);
}
