/*
 * Drives the text side of marking with made-up recogniser output, so no real screen or text engine
 * is needed. The helpers place words in a fixed grid, which lets a test pick a word by plain
 * arithmetic on stroke coordinates. From there the tests cover the path from a stroke to its strip
 * of the picture, through the recogniser's pixel boxes back to points, and on to the laid-out
 * text. Smaller tables pin the rules for code lines, list markers, text requests and reading
 * order. The tests share no mutable state, so they can run in any order.
 */
#include "marking/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using framework::Point;
using text::Box;
using text::RecognizedLine;
using text::RecognizedWord;

namespace {

// The stroke coordinates below depend on this: the character in column n starts at x + 10n.
// Changing it moves every word away from the strokes meant to hit it.
constexpr double kCharWidth = 10;
constexpr double kLineHeight = 16;

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A recognised line as a monospaced renderer would place it: every character 10 points
// wide, each word boxed where its characters are.
RecognizedLine line(const std::string& text, double x, double y) {
  RecognizedLine out;
  out.text = text;
  out.box = {x, y, chars(text) * kCharWidth, kLineHeight};
  // `at` is a byte offset into the text, `column` a character position. They drift apart after a
  // multi-byte character, and only `column` may be used for x.
  std::size_t at = 0;
  std::size_t column = 0;
  // `<=` gives an empty text one pass, which adds no word. The last word sets `at` to size + 1,
  // which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!word.empty())
      out.words.push_back(
          {word, Box{x + column * kCharWidth, y, chars(word) * kCharWidth, kLineHeight}});
    // The extra 1 is the space. It is added for an empty word too, so a double space still pushes
    // the next word right.
    column += chars(word) + 1;
    at = end + 1;
  }
  return out;
}

// A loop drawn around a rectangle, ending a little past its start.
std::vector<Point> loop(double x0, double y0, double x1, double y1) {
  // The last point is 5 right of and 5 below the first, so the ends are about 7 points apart.
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0 + 5, y0 + 5}};
}

// Rows are 24 apart and 16 high, leaving gaps of 8. An empty text still uses up its step, so a
// test can replace that row later at y0 + 24i.
std::vector<RecognizedLine> rows_at(double x, double y0, const std::vector<std::string>& texts) {
  std::vector<RecognizedLine> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back(line(texts[i], x, y0 + 24 * i));
  return out;
}

// Makes an observation with a single word that has the same text and box as the whole.
platform::TextObservation observation(const std::string& text, double x, double y, double w,
                                      double h) {
  return {text, x, y, w, h, {{true, x, y, w, h, text}}};
}

}  // namespace

TEST(MarkedText, CleanUpTable) {
  // Rows start at 100, 124, 148 and 172. The loop from 118 to 168 therefore holds just the second
  // and third, and the open stroke at 143 runs between the second row's bottom (140) and the
  // third's top (148).
  const auto paragraph =
      rows_at(100, 100,
              {"Alpha beta gamma delta epsilon", "zeta eta theta iota kappa lamb",
               "mu nu xi omicron pi rho sigma.", "tau upsilon phi chi psi omega."});
  // Word k starts at 100 + 50k and is 40 wide. The loop from 245 to 395 holds words 3 to 5 and
  // returns only those; the one from 145 to 545 holds words 1 to 8, and the whole line comes back.
  const std::vector<RecognizedLine> ten{
      line("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", 100, 100)};

  std::vector<RecognizedLine> code =
      rows_at(100, 100,
              {"fn main() f", "", "} else f", "pub(crate) fn go() f", "fnord f", "fn",
               "fn add(a: i32) > i32 {", "let s = std : : vec;", "return x; \u203A", "\u00BB",
               "let a = 1;"});
  code[1] = line("let v = vec(1);", 140, 124);  // 4 character widths in
  code[2] = line("} else f", 116, 148);         // 1.6 character widths in: no indentation
  // "let a = 1;" ends at 200, so the gap is 50 points; the expected text has three spaces there.
  code.push_back(line("// note", 250, 340));    // same row as "let a = 1;", 5 widths right

  auto bullets = rows_at(100, 100, {"- milk", "\u25E6 eggs", "2) bread", ""});
  bullets[3] = line("- sub item", 120, 172);  // 2 character widths right of the others

  // The second row starts 4 points below the first and joins it. The third starts 16 below the
  // second, a full line height, and begins a new line.
  std::vector<RecognizedLine> prose{line("The quick brown fox jumps over", 100, 100),
                                    line("the lazy dog and then it slept", 100, 120),
                                    line("Another paragraph begins here.", 100, 152)};
  // The gap is the same 4 points as in the wrapping prose, so it cannot cause the break here. The
  // first row is 110 points wide against 320 for the second.
  std::vector<RecognizedLine> short_rows{line("Short line.", 100, 100),
                                         line("Next line here and it is longer.", 100, 120)};

  RecognizedLine unplaced = line("aa bb cc dd ee", 100, 100);
  // "bb" now has no position. The stroke from 225 to 235 touches only "ee" (220 to 240), yet "bb"
  // is expected as well.
  unplaced.words[1].box.reset();

  struct Case {
    const char* name;
    std::vector<RecognizedLine> lines;
    std::vector<Point> stroke;
    std::string want;
  } cases[] = {
      {"loop around two lines of a paragraph", paragraph, loop(90, 118, 420, 168),
       "zeta eta theta iota kappa lamb mu nu xi omicron pi rho sigma."},
      {"open stroke under the second line",
       paragraph,
       {{100, 143}, {400, 143}},
       "zeta eta theta iota kappa lamb"},
      {"loop around three of ten words", ten, loop(245, 80, 395, 130), "dddd eeee ffff"},
      {"loop around eight of ten words", ten, loop(145, 80, 545, 130),
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj"},
      {"a single point picks the word under it",
       {line("alpha beta gamma", 100, 100)},
       {{180, 112}},
       "beta"},
      {"code with indentation, braces and repairs", code, loop(90, 90, 700, 370),
       "fn main() {\n"
       "    let v = vec(1);\n"
       "} else {\n"
       "pub(crate) fn go() {\n"
       "fnord f\n"
       "fn\n"
       "fn add(a: i32) -> i32 {\n"
       "let s = std::vec;\n"
       "return x;\n"
       "\u00BB\n"
       "let a = 1;   // note"},
      {"prose bullets", bullets, loop(90, 90, 300, 200),
       "\u2022 milk\n\u2022 eggs\n2) bread\n  \u2022 sub item"},
      {"prose wraps into a line; a gap starts a new one", prose, loop(90, 90, 420, 180),
       "The quick brown fox jumps over the lazy dog and then it slept\n"
       "Another paragraph begins here."},
      {"a short row does not wrap", short_rows, loop(90, 90, 440, 150),
       "Short line.\nNext line here and it is longer."},
      {"colons in prose",
       {line("use std : : vec here", 100, 100)},
       {{150, 112}, {250, 112}},
       "use std::vec here"},
      {"a single row is never code",
       {line("fn main() f", 100, 100)},
       {{100, 112}, {200, 112}},
       "fn main() f"},
      // Strict selection misses the line (it starts right of the stroke); the loose box
      // still meets it, and a word centred on the window's end counts.
      {"loose fallback", {line("ab cdefgh", 155, 100)}, {{100, 112}, {150, 112}}, "ab"},
      {"a word without a box is taken", {unplaced}, {{225, 112}, {235, 112}}, "bb ee"},
      {"nothing under the stroke", paragraph, {{900, 600}, {950, 600}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::lay_out_marked(c.lines, c.stroke), c.want);
  }
}

TEST(MarkedText, LoopTest) {
  EXPECT_TRUE(text::is_closed_loop(loop(0, 0, 100, 50)));
  EXPECT_FALSE(text::is_closed_loop(loop(0, 0, 100, 30)));  // not tall enough
  // The ends are √(60² + 40²) ≈ 72.1 apart. The point at x = -60 also stretches the width to 160,
  // which puts the relative limit at 64.
  const std::vector<Point> open{{0, 0}, {100, 0}, {100, 80}, {0, 80}, {-60, 40}};
  EXPECT_FALSE(text::is_closed_loop(open));  // ends 72 apart, more than 48 and 0.4 × 160
  EXPECT_TRUE(text::point_in_stroke(loop(0, 0, 100, 50), 50, 25));
  EXPECT_FALSE(text::point_in_stroke(loop(0, 0, 100, 50), 150, 25));
  // (50, 50) lies right on this segment, but two points enclose nothing.
  const std::vector<Point> two{{0, 0}, {100, 100}};
  EXPECT_FALSE(text::point_in_stroke(two, 50, 50));
}

TEST(MarkedText, StripAroundTheStroke) {
  struct Case {
    const char* name;
    std::vector<Point> stroke;
    std::uint32_t pw, ph;
    // The display's width in points; pw / view gives the scale, as in 2000 / 1000 = 2.
    double view;
    // Left, top, width and height in pixels, then the scale. The loop's left edge would be 100 -
    // 240 = -140 and is clamped to 0. The wide stroke, 1000 across, gets side margins of 700
    // instead of 240.
    text::Strip want;
  } cases[] = {
      // A click: twice the 240-point margin wide, twice 26 points high.
      {"click", {{500, 300}}, 1000, 800, 1000, {260, 274, 480, 52, 1}},
      {"click at 2x", {{500, 300}}, 2000, 1600, 1000, {520, 548, 960, 104, 2}},
      {"loop", loop(100, 100, 300, 200), 1000, 800, 1000, {0, 96, 540, 108, 1}},
      {"wide stroke", {{1000, 100}, {2000, 100}}, 3000, 800, 3000, {300, 74, 2400, 52, 1}},
      {"corner", {{990, 790}}, 1000, 800, 1000, {750, 764, 250, 36, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::strip_for_stroke(c.stroke, c.pw, c.ph, c.view), c.want);
  }
}

TEST(MarkedText, ReadsTheStripAndMovesBoxesToPoints) {
  // A 2× display: the strip of a click at (500, 300) is 960 × 104 pixels from (520, 548).
  platform::Picture display{2000, 1600, std::vector<std::uint8_t>(2000 * 1600 * 4, 0)};
  // Row 548, column 520, four bytes a pixel. Finding 77 at the strip's first byte shows that the
  // cut starts exactly there.
  display.rgba[(548 * 2000 + 520) * 4] = 77;  // the strip's first pixel
  const std::vector<Point> click{{500, 300}};
  int calls = 0;
  auto recognize = [&](const platform::Picture& strip)
      -> std::expected<std::vector<platform::TextObservation>, std::string> {
    ++calls;
    EXPECT_EQ(strip.width, 960u);
    EXPECT_EQ(strip.height, 104u);
    EXPECT_EQ(strip.rgba[0], 77);
    // "hello" sits at 480–520 points across, centred on the click; "far" does not.
    platform::TextObservation o{"hello far", 440, 36, 560, 32, {}};
    // Boxes are in strip pixels. "far" starts at 900 / 2 + 260 = 710 points, well right of the
    // click at 500.
    o.words = {{true, 440, 36, 80, 32, "hello"}, {true, 900, 36, 60, 32, "far"}};
    return std::vector{o};
  };
  auto got = text::read_marked_text(click, display, 1000, recognize);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "hello");
  EXPECT_EQ(calls, 1);

  auto failing = [](const platform::Picture&)
      -> std::expected<std::vector<platform::TextObservation>, std::string> {
    return std::unexpected("engine broke");
  };
  EXPECT_EQ(text::read_marked_text(click, display, 1000, failing).error(), "engine broke");
  // The same failing recogniser is passed, so this also shows that an empty stroke is answered
  // before the engine's error could be.
  EXPECT_EQ(text::read_marked_text({}, display, 1000, failing).error(), "nothing marked");

  // A strip under 4 pixels is the empty text, without recognising anything.
  platform::Picture sliver{3, 800, std::vector<std::uint8_t>(3 * 800 * 4, 0)};
  // The first read left the counter at 1; without the reset the check for no calls would fail.
  calls = 0;
  auto tiny = text::read_marked_text(click, sliver, 1000, recognize);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, "");
  EXPECT_EQ(calls, 0);

  // The word sits in the strip's top-left corner, 240 points left of the click. Text was
  // recognised but none was marked, which gives an empty text, not an error.
  auto empty = [](const platform::Picture&)
      -> std::expected<std::vector<platform::TextObservation>, std::string> {
    return std::vector<platform::TextObservation>{observation("x", 0, 0, 1, 1)};
  };
  EXPECT_EQ(*text::read_marked_text(click, display, 1000, empty), "");
}

// Near pairs mark the limits: "SELECT name" counts but "select name" does not, and "<b>bold</b>"
// does but "a < b > c" does not.
TEST(MarkedText, CodeLines) {
  struct Case {
    const char* line;
    bool code;
  } cases[] = {
      {"int x = 1;  ", true}, {"  }", true},         {"{ open", true},       {"a => b", true},
      {"std::vector", true},  {"if x == y", true},   {"call()", true},       {"// note", true},
      {"  let total", true},  {"return", true},      {"#include <a>", true}, {"SELECT name", true},
      {"console.log", true},  {"<b>bold</b>", true}, {"Hello world", false}, {"select name", false},
      {"a < b > c", false},   {"letter", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::line_looks_like_code(c.line), c.code) << c.line;

  EXPECT_FALSE(text::looks_like_code("fn main() {"));  // one line never counts
  EXPECT_TRUE(text::looks_like_code("fn main() {\n\n  plain words\n}\n"));
  // A quarter of the lines is too few, while two fifths, in the next check, is enough.
  EXPECT_FALSE(text::looks_like_code("one\ntwo\nthree\nx;"));     // 1 of 4
  EXPECT_TRUE(text::looks_like_code("one\ntwo\nx;\ny;\nthree"));  // 2 of 5
}

TEST(MarkedText, ListMarkers) {
  struct Case {
    const char* line;
    std::optional<text::ListMarker> want;
  } cases[] = {
      {"- milk", text::ListMarker{"-", "milk"}},
      {"  \u2022   eggs", text::ListMarker{"\u2022", "eggs"}},
      {"\u00B7 dot", text::ListMarker{"\u00B7", "dot"}},
      {"\u2013 dash", text::ListMarker{"\u2013", "dash"}},
      {"12) item", text::ListMarker{"12)", "item"}},
      {"123. item", text::ListMarker{"123.", "item"}},
      {"1.5 kg", std::nullopt},
      {"\u2022x", std::nullopt},
      {"1234. x", std::nullopt},
      {"-", std::nullopt},
      {"word - word", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::split_list_marker(c.line), c.want) << c.line;
}

// Phrases match whole words in either case: "context do" contains "text do" but is refused.
TEST(MarkedText, TextRequests) {
  struct Case {
    const char* question;
    bool request;
  } cases[] = {
      {"Text do na", true},        {"Text do na!", true},
      {"please COPY KARO!", true}, {"what does the OCR say", true},
      {"extract this", true},      {"Give me the text, please", true},
      {"textdo", false},           {"context do", false},
      {"context", false},          {"explain this code", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::is_text_request(c.question), c.request) << c.question;
}

TEST(ReadingOrder, RowsAnchoredAtTheirFirstPiece) {
  // Picture height 1000: pieces within 8 pixels of a row's first piece join it.
  auto piece = [](const char* text, double left, double centre) {
    // The box is 20 high, so its top is the centre less 10. Cases can then state centres directly.
    return platform::TextObservation{text, left, centre - 10, 50, 20, {}};
  };
  struct Case {
    const char* name;
    std::vector<platform::TextObservation> pieces;
    std::string want;
  } cases[] = {
      {"same line, right to left",
       {piece("world", 300, 110), piece("hello", 100, 115)},
       "hello world"},
      {"exactly 0.8 % lower still joins", {piece("a", 100, 110), piece("b", 200, 118)}, "a b"},
      {"anchored at the first piece, not the last",
       {piece("a", 100, 110), piece("b", 200, 117), piece("c", 300, 119)},
       "a b\nc"},
      {"rows top to bottom",
       {piece("second", 100, 300), piece("first", 100, 100)},
       "first\nsecond"},
      {"blank rows are dropped", {piece("top", 100, 100), piece("  ", 100, 300)}, "top"},
      {"nothing", {}, ""},
  };
  // With a height of 1000, 0.8 % is 8 pixels. "c" at 119 is only 2 below "b" but 9 below "a", the
  // row's first piece, so it starts a new row.
  for (const auto& c : cases) EXPECT_EQ(platform::reading_order(c.pieces, 1000), c.want) << c.name;
}
