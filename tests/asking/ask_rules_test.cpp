// The ask's pure rules: which questions are drawn, the mode and level names, the context
// block, the level texts and redraw messages, the failure texts and the finished-page test.
#include <gtest/gtest.h>

#include "asking/ask.hpp"
#include "asking/askmode.hpp"
#include "asking/level.hpp"

using framework::Json;
using settings::AskMode;
using settings::ExplainLevel;

// In Auto mode the question's phrases decide, and a question with no known phrase, even an empty
// one, falls back to a drawing. Drawing phrases outrank the ones that ask for words, so "draw it
// in simple words" gives false. A one-word phrase must stand as a whole word: "summary?!" matches
// once its marks are spaces, "summaryx" does not. The last two rows show that Text and Visual
// ignore the question altogether.
TEST(AskRouting, PhraseTablesAndModes) {
  struct Case {
    AskMode mode;
    const char* question;
    // True when the answer should be written, false when it should be drawn.
    bool words;
  } cases[] = {
      {AskMode::Auto, "Show me how a heart pumps", false},
      {AskMode::Auto, "explain photosynthesis in simple words", true},
      {AskMode::Auto, "draw it in simple words", false},       // drawing phrases first
      {AskMode::Auto, "paragraph kya hai", false},              // "graph" needs the whole word
      {AskMode::Auto, "DNA ka matlab?", true},
      {AskMode::Auto, "tl;dr of this page", true},
      {AskMode::Auto, "tl dr", false},
      {AskMode::Auto, "3D model of a cell", false},
      {AskMode::Auto, "", false},
      {AskMode::Auto, "What's a DNA?", false},
      {AskMode::Auto, "summary please", true},
      {AskMode::Auto, "SUMMARY", true},                         // lower-cased first
      {AskMode::Auto, "summary?!", true},                       // marks become spaces
      {AskMode::Auto, "summaryx", false},
      {AskMode::Auto, "send an e-mail", true},                  // hyphen stays in the word
      {AskMode::Auto, "drawing banao", false},                  // several words: substring
      {AskMode::Auto, "write\u00a0this\u3000up", true},         // Unicode spaces split words
      {AskMode::Auto, "ΣΥΝΟΨΗ summary", true},
      {AskMode::Text, "draw a graph", true},
      {AskMode::Visual, "in simple words", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ask::wants_words(c.mode, c.question), c.words) << c.question;
}

// Parsing drops outer spaces and ignores letter case, but the whole name must match: "visually" is
// not taken as Visual. Unknown or empty input gives nullopt, leaving the fallback to the caller.
TEST(AskRouting, ModeAndLevelNamesParseTrimmedAsciiOnly) {
  EXPECT_EQ(askmode::parse(" TEXT "), AskMode::Text);
  EXPECT_EQ(askmode::parse("Visual"), AskMode::Visual);
  EXPECT_EQ(askmode::parse("visually"), std::nullopt);
  EXPECT_EQ(askmode::parse(""), std::nullopt);
  EXPECT_EQ(level::parse(" Expert "), ExplainLevel::Expert);
  EXPECT_EQ(level::parse("EXPERT"), ExplainLevel::Expert);
  EXPECT_EQ(level::parse("advanced"), std::nullopt);
  EXPECT_EQ(level::name(ExplainLevel::Kid), "kid");
}

// A section appears only when its field has text, a blank line parts it from the next, and the
// tags are written only if at least one section remains.
TEST(AskContext, TheBlockAndItsCuts) {
  mark::MarkContext only_app;
  only_app.app = "Safari";
  EXPECT_EQ(ask::build_context_text(only_app), "<screen_context>\nApp: Safari\n</screen_context>");
  EXPECT_EQ(ask::build_context_text({}), "");

  // Filling every field at once pins the order of the sections. The selection and the screen text
  // are both "f(x)" and both are printed, so repeated text is not merged. The project name is the
  // last folder of the root, with the trailing slash ignored: "/Users/me/code/app/" gives "app".
  mark::MarkContext full;
  full.app = "Code";
  full.title = "main.cpp — app";
  full.document = "/src/main.cpp";
  full.selection = "f(x)";
  full.file_excerpt = "int f(int);";
  full.definitions = {{"lib/f.cpp", "int f(int x) { return x; }", 12}};
  full.project_root = "/Users/me/code/app/";
  full.project = "A small app.";
  full.ocr_text = "f(x)";
  EXPECT_EQ(ask::build_context_text(full),
            "<screen_context>\nApp: Code\n\nWindow: main.cpp — app\n\nFile: /src/main.cpp\n\n"
            "Selected text:\n```\nf(x)\n```\n\nThe file around it:\n```\nint f(int);\n```\n\n"
            "Where `lib/f.cpp` line 12 defines a name used above:\n```\nint f(int x) { return "
            "x; }\n```\n\nThe project (app):\nA small app.\n\nText read from the marked area of "
            "the screen (may have small reading errors):\n```\nf(x)\n```\n</screen_context>");

  // The description, not the root, brings in the project section. A root of slashes alone leaves
  // an empty name, yet the section stays.
  mark::MarkContext project_only;
  project_only.project_root = "///";
  project_only.project = "desc";
  EXPECT_EQ(ask::build_context_text(project_only),
            "<screen_context>\nThe project ():\ndesc\n</screen_context>");
  // Backslashes separate folders too, so a Windows path also yields its last folder.
  project_only.project_root = "C:\\code\\tool";
  EXPECT_NE(ask::build_context_text(project_only).find("The project (tool):"), std::string::npos);
  // A root without a description adds nothing, so the whole block is empty.
  mark::MarkContext path_only;
  path_only.project_root = "/a/b";
  EXPECT_EQ(ask::build_context_text(path_only), "");

  // Text of exactly the limit is left as it is. One character more is cut back to 4000, and the
  // newline and ellipsis come on top of the limit.
  const std::string s4000(4000, 's');
  EXPECT_EQ(ask::cut_text(s4000, 4000), s4000);
  EXPECT_EQ(ask::cut_text(s4000 + "t", 4000), s4000 + "\n…");
  // The limit counts characters, not bytes: each of these letters takes 3 bytes in UTF-8, so 4000
  // of them are 12000 bytes and must still pass uncut. Cutting by bytes could also split a letter.
  std::string devanagari;
  for (int i = 0; i < 4000; ++i) devanagari += "क";
  EXPECT_EQ(ask::cut_text(devanagari, 4000), devanagari);
  EXPECT_EQ(ask::cut_text(devanagari + "ख", 4000), devanagari + "\n…");

  // The screen text has its own limit of 3000, so 3001 characters lose the last one and the marker
  // lands inside the fence. The 9000 characters of the file excerpt go through whole.
  mark::MarkContext long_texts;
  long_texts.ocr_text = std::string(3001, 'o');
  long_texts.file_excerpt = std::string(9000, 'e');
  const auto block = ask::build_context_text(long_texts);
  EXPECT_NE(block.find(std::string(3000, 'o') + "\n…\n```"), std::string::npos);
  EXPECT_NE(block.find(std::string(9000, 'e')), std::string::npos);
}

// The flag picks the wording for a written answer when true and for a drawn one when false. Normal
// adds no text in either case.
TEST(AskLevels, TextsPhrasesLabelsAndKeptList) {
  EXPECT_EQ(ask::level_text(ExplainLevel::Normal, false), "");
  EXPECT_EQ(ask::level_text(ExplainLevel::Normal, true), "");
  // These counts pin the length of each prompt text, so an edit that changes a length must update
  // its number here. A rewording of equal length would pass.
  EXPECT_EQ(ask::char_count(ask::level_text(ExplainLevel::Kid, false)), 262u);
  EXPECT_EQ(ask::char_count(ask::level_text(ExplainLevel::Expert, false)), 267u);
  EXPECT_EQ(ask::char_count(ask::level_text(ExplainLevel::Kid, true)), 218u);
  EXPECT_EQ(ask::char_count(ask::level_text(ExplainLevel::Expert, true)), 263u);
  EXPECT_TRUE(ask::level_text(ExplainLevel::Kid, true).ends_with("2 or 3 points. Write in the language of the question."));

  EXPECT_EQ(ask::waiting_label(ExplainLevel::Normal, true), "Writing it the usual way…");
  EXPECT_EQ(ask::waiting_label(ExplainLevel::Normal, false), "Drawing it the usual way…");
  EXPECT_EQ(ask::waiting_label(ExplainLevel::Kid, true), "Making it simpler…");

  // Unlike level_text, which is empty for Normal, the redraw message spells the usual level out.
  // Only the opening up to the blank line is checked.
  const auto words = ask::redraw_message(ExplainLevel::Normal, true);
  EXPECT_TRUE(words.starts_with("Write this same explanation again, at the usual level: for a "
                                "curious person who is new to the subject, clear and correct, "
                                "with the key terms named and explained. 2 to 5 points.\n\n"));
  const auto drawn = ask::redraw_message(ExplainLevel::Expert, false);
  EXPECT_TRUE(drawn.starts_with("Draw this same explanation again, for an expert"));
  EXPECT_TRUE(drawn.ends_with("Draw it on the card: do not reply with the 3D line."));

  // Expert is listed first here, but the result must run from Kid to Expert.
  ask::KeptLevels kept{{ExplainLevel::Expert, "e"}, {ExplainLevel::Kid, "k"}};
  EXPECT_EQ(ask::kept_level_list(kept),
            (std::vector<ExplainLevel>{ExplainLevel::Kid, ExplainLevel::Expert}));
}

// A failure that needs a sign-in tells the user that the window is open for it; other failures
// keep the server's message unchanged.
TEST(AskFailures, TextsAndSignInCodes) {
  server::ServerError invalid{"Your session ended.", "invalid_token", 401};
  EXPECT_EQ(ask::failure_message(invalid), "Your session ended. The brisklet window is open for it.");
  EXPECT_EQ(ask::failure_message(server::signed_out_error()),
            "Sign in to ask: the brisklet window is open for it. Then press Try again.");
  // Without an error code this is not a sign-in failure, and its message passes through as it
  // came.
  server::ServerError busy{"Claude is very busy right now. Try again in a minute.", std::nullopt, 529};
  EXPECT_EQ(ask::failure_message(busy), busy.message);
  EXPECT_TRUE(ask::needs_sign_in(invalid));
  EXPECT_TRUE(ask::needs_sign_in(server::signed_out_error()));
  EXPECT_TRUE(ask::needs_sign_in({"x", "sign_in_required", 403}));
  // Sharing the "sign_in" prefix is not enough to count as needing a sign-in.
  EXPECT_FALSE(ask::needs_sign_in({"x", "sign_in_check", 0}));
  EXPECT_FALSE(ask::needs_sign_in(busy));
}

// A page counts as finished when its steps are a non-empty array and streaming is not exactly
// true; a missing flag counts as finished. Steps are only counted, so a bare 1 is as good as an
// object. A title that is missing or not a string becomes empty, and a snapshot that is not an
// object gives no page.
TEST(AskCardPage, FinishedOnlyWithStepsAndNotStreaming) {
  struct Case {
    Json snapshot;
    // Holds the expected step count, or nullopt when no finished page is expected; the title is
    // then not compared.
    std::optional<std::uint64_t> steps;
    std::string title;
  } cases[] = {
      {Json{{"title", "T"}, {"steps", {{{"title", "a"}}, {{"title", "b"}}}}, {"streaming", false}}, 2, "T"},
      {Json{{"steps", {1}}, {"streaming", "yes"}}, 1, ""},  // only true means streaming
      {Json{{"title", 5}, {"steps", {1}}}, 1, ""},
      {Json{{"steps", {1}}, {"streaming", true}}, std::nullopt, ""},
      {Json{{"steps", Json::array()}}, std::nullopt, ""},
      {Json{{"steps", "1"}}, std::nullopt, ""},
      {Json::array({1}), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto done = ask::finished_page(c.snapshot);
    // ASSERT leaves the test on a mismatch, so the expected count below is read only when it holds
    // a value. The dumped snapshot shows which row failed.
    ASSERT_EQ(done.has_value(), c.steps.has_value()) << c.snapshot.dump();
    if (done) {
      EXPECT_EQ(done->steps, *c.steps);
      EXPECT_EQ(done->title, c.title);
    }
  }
}
