/*
 * Reads the text a stroke marks in a picture of the screen and lays it out as code or as prose.
 * read_marked_text cuts a strip around the stroke, has it recognised and converts the boxes from
 * pixels to view points. lay_out_marked then keeps the lines the stroke hits, groups them into
 * rows and picks a layout by how many rows look like code. Selection and layout work in view
 * points, the unit of the stroke; pixels occur only between strip_for_stroke and that conversion.
 * The classifiers at the end judge text alone, and the layout uses some of them too.
 */
#include "marking/text.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <utility>

#include "marking/capture.hpp"

namespace text {
namespace {

// In view points, as are the other distances here unless noted. The side margin follows the
// stroke's width within these two bounds.
constexpr double kMinMarginX = 240, kMaxMarginX = 700;
constexpr double kMarginYOpen = 26, kMarginYLoop = 4;
// A strip smaller than this either way is not sent to the recogniser and reads as empty text.
constexpr std::uint32_t kMinStrip = 4;  // pixels
constexpr double kInset = 4;
constexpr double kLoopProbe = 30;
constexpr double kLoose = 8;
// From this share of taken words on, select_lines keeps the whole line.
constexpr double kWholeLineShare = 0.6;
// The share of code lines that lay_out_marked and looks_like_code both ask for.
constexpr double kCodeShare = 0.4;
constexpr std::size_t kMaxIndent = 40;

// ---- UTF-8 ------------------------------------------------------------------------------

struct Decoded {
  char32_t cp;
  // In bytes and at least 1, so a loop that advances by it comes to an end even on broken text.
  std::size_t length;
};

// The code point at `i`; a broken sequence counts as one byte of U+FFFD.
Decoded decode(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // Checks the bound before the byte, so a sequence cut off at the end counts as broken instead of
  // being read past. `bits` has no check of its own and is used only after `cont` has approved the
  // same offset.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (c < 0x80) return {c, 1};
  if ((c & 0xE0) == 0xC0 && cont(1)) return {(char32_t(c & 0x1F) << 6) | bits(1), 2};
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2))
    return {(char32_t(c & 0x0F) << 12) | (bits(1) << 6) | bits(2), 3};
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
    return {(char32_t(c & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3), 4};
  return {0xFFFD, 1};
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decode(s, i).length) ++n;
  return n;
}

// The Unicode white space characters, among them the no-break space 0xA0 and the ideographic space
// 0x3000.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Letters and digits: ASCII exactly; beyond ASCII everything but the blocks of spaces,
// punctuation, arrows and symbols, which is as far as recognised screen text goes.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (is_space(c)) return false;
  // The Latin-1 signs up to 0xBF, plus the multiplication and division signs, which sit among the
  // accented letters.
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, math, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  // A broken byte decodes to 0xFFFD and so does not count as part of a word.
  return c != 0xFFFD;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto d = decode(s, i);
    if (!is_space(d.cp)) break;
    i += d.length;
  }
  return s.substr(i);
}

// The start of the last code point before `end`.
std::size_t back_up(std::string_view s, std::size_t end) {
  // `end` must be above 0, since end - 1 would wrap otherwise. Steps back over continuation bytes
  // to the one that starts the character.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = back_up(s, end);
    // Decoding from the start of the character is what lets spaces of several bytes be trimmed
    // too.
    if (!is_space(decode(s, start).cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// `from` must not be empty, or the search would go on matching without end. It resumes after the
// inserted text, so a replacement is not itself replaced.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// A total order over doubles, NaN included. Plain `<` with a NaN among the values would break the
// ordering that the sort functions require.
bool before(double a, double b) { return std::strong_order(a, b) < 0; }

// ---- Geometry ---------------------------------------------------------------------------

struct StrokeBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// Needs at least one point; the callers return early on an empty stroke.
StrokeBox stroke_box(std::span<const framework::Point> points) {
  double min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
  for (const auto& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

// Rounded half away from zero, below 0 taken as 0, at most `limit`.
std::uint32_t to_pixel(double v, std::uint32_t limit) {
  const double r = std::round(v);
  // Written as a negation so that NaN ends up here as well; converting NaN or a negative value to
  // an unsigned integer is undefined.
  if (!(r > 0)) return 0;
  if (r >= limit) return limit;
  return static_cast<std::uint32_t>(r);
}

double centre_y(const Box& b) { return b.y + b.height / 2; }

std::string join_words(const std::vector<RecognizedWord>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i].text;
  }
  return out;
}

// ---- Layout -----------------------------------------------------------------------------

using Row = std::vector<RecognizedLine>;

std::string row_text(const Row& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ' ';
    out += row[i].text;
  }
  return out;
}

// Sorted by vertical centre, a line needs comparing with the latest row only. No row is ever
// empty, which the layout functions rely on when they call front and back.
std::vector<Row> into_rows(std::vector<RecognizedLine> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    return before(centre_y(a.box), centre_y(b.box));
  });
  std::vector<Row> rows;
  for (auto& line : lines) {
    if (!rows.empty()) {
      const Box& first = rows.back().front().box;
      // Compared with the row's first line rather than its latest, so a slanted run cannot drift
      // into one long row. With heights of 16 and 12 the centres must be less than 6 apart.
      if (std::fabs(centre_y(line.box) - centre_y(first)) <
          0.5 * std::min(line.box.height, first.height)) {
        rows.back().push_back(std::move(line));
        continue;
      }
    }
    rows.push_back({std::move(line)});
  }
  for (auto& row : rows)
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& a, const auto& b) { return before(a.box.x, b.box.x); });
  return rows;
}

// The median over the lines of width divided by characters, so a few odd lines do not shift it;
// widths of 6, 7, 9 and 20 give 9. The floor of 3 also keeps the divisions by this value in
// lay_out_code away from zero.
double character_width(const std::vector<Row>& rows) {
  std::vector<double> widths;
  for (const auto& row : rows)
    for (const auto& line : row)
      widths.push_back(line.box.width /
                       static_cast<double>(std::max<std::size_t>(char_count(line.text), 1)));
  if (widths.empty()) return 3;
  std::sort(widths.begin(), widths.end(), before);
  return std::max(widths[widths.size() / 2], 3.0);
}

constexpr std::string_view kTrailingGlyphs[] = {"\u203A", "\u00BB", "\u2039",
                                                "\u00AB", "\u2196", "\u27A4"};

std::string strip_trailing_glyphs(const std::string& text) {
  std::string_view s = text;
  // Repeats until no glyph is left at the end, since several may stand in a row.
  for (bool again = true; again;) {
    again = false;
    for (auto glyph : kTrailingGlyphs)
      if (s.ends_with(glyph)) {
        s.remove_suffix(glyph.size());
        again = true;
      }
  }
  s = trim_end(s);
  // A row made up of nothing but such glyphs is kept as it is rather than emptied.
  if (s.empty() && !trim(text).empty()) return text;
  return std::string(s);
}

constexpr std::string_view kBlockKeywords[] = {
    "mod",    "struct", "impl",  "fn",        "enum",  "trait",     "if",       "else",     "for",
    "while",  "match",  "loop",  "unsafe",    "async", "class",     "func",     "function", "def",
    "switch", "try",    "catch", "interface", "type",  "extension", "protocol", "namespace"};

// A block opener whose "{" the recogniser read as "f".
void repair_brace(std::string& text) {
  // "impl Foo f" becomes "impl Foo {". The lone "f" must be the last word, and the line must open
  // with a block keyword.
  if (text.size() < 2 || !text.ends_with(" f")) return;
  // Leading closing braces are passed over, so "} else f" is recognised by its "else".
  std::string_view s = trim_start(text);
  while (s.starts_with('}')) s.remove_prefix(1);
  s = trim_start(s);
  if (s.starts_with("pub "))
    s.remove_prefix(4);
  else if (s.starts_with("pub(crate) "))
    s.remove_prefix(11);
  for (auto keyword : kBlockKeywords) {
    // A keyword with nothing after it is skipped, which also keeps the decode below inside the
    // text.
    if (!s.starts_with(keyword) || s.size() == keyword.size()) continue;
    const char32_t next = decode(s, keyword.size()).cp;
    // The keyword must end where the word ends: "format f" starts with "for", but an "m" follows,
    // so it is left alone.
    if (is_alnum(next) || next == '_') continue;
    text.back() = '{';
    return;
  }
}

std::string lay_out_code(const std::vector<Row>& rows, double u) {
  // Needs at least one row. The leftmost row start counts as column 0, and the indents are
  // measured from it.
  double min_x = rows.front().front().box.x;
  for (const auto& row : rows) min_x = std::min(min_x, row.front().box.x);
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    std::string text = row.front().text;
    for (std::size_t i = 1; i < row.size(); ++i) {
      const Box& prev = row[i - 1].box;
      // A gap wider than three characters, as before a trailing comment, stays visible as three
      // spaces; a smaller one becomes a single space.
      text += row[i].box.x - (prev.x + prev.width) > 3 * u ? "   " : " ";
      text += row[i].text;
    }
    // Adding 0.3 rounds up from about 0.7 of a character. With a width of 8, an offset of 30 gives
    // 3.75 + 0.3 and so 4 steps, while 28 gives 3.5 + 0.3 and so 3.
    const double steps = std::floor((row.front().box.x - min_x) / u + 0.3);
    // Negative and NaN offsets become 0, and the cap keeps the conversion to an integer in range.
    const std::size_t n = steps > 0 ? static_cast<std::size_t>(std::min(steps, 1e6)) : 0;
    // Has to come before repair_brace, which looks for " f" at the very end of the line.
    text = strip_trailing_glyphs(text);
    repair_brace(text);
    // An arrow read without its dash: "fn id(x: u32) > u32 {" gets its "->" back. Limited to lines
    // with "fn " or "func ", since ") > " is an ordinary comparison elsewhere.
    if (contains(text, "fn ") || contains(text, "func ")) replace_all(text, ") > ", ") -> ");
    if (r) out += '\n';
    // A single step is taken as unevenness in the boxes and gives no indent.
    if (n >= 2) out.append(std::min(n, kMaxIndent), ' ');
    out += text;
  }
  return out;
}

std::string lay_out_prose(const std::vector<Row>& rows, double u) {
  // A first pass measures the whole block, as the second needs its leftmost list item, its right
  // edge and its usual row height before it can judge a single row.
  std::vector<double> heights;
  std::optional<double> list_left;
  double widest_right = 0;
  for (const auto& row : rows) {
    double h = row.front().box.height;
    for (const auto& line : row) h = std::max(h, line.box.height);
    heights.push_back(h);
    if (has_list_marker(row_text(row)))
      list_left = list_left ? std::min(*list_left, row.front().box.x) : row.front().box.x;
    widest_right = std::max(widest_right, row.back().box.x + row.back().box.width);
  }
  std::sort(heights.begin(), heights.end(), before);
  // The largest vertical gap inside a paragraph: with a median row height of 20, rows less than 18
  // apart may be joined.
  const double gap_limit = 0.9 * heights[heights.size() / 2];

  std::vector<std::string> out;
  double prev_bottom = 0, prev_right = 0, prev_content = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const std::string joined = row_text(row);
    const std::string text(trim(joined));
    double top = row.front().box.y, bottom = row.front().box.y + row.front().box.height;
    for (const auto& line : row) {
      top = std::min(top, line.box.y);
      bottom = std::max(bottom, line.box.y + line.box.height);
    }
    const double right = row.back().box.x + row.back().box.width;
    std::vector<double> word_lefts;
    for (const auto& line : row)
      for (const auto& word : line.words)
        if (word.box) word_lefts.push_back(word.box->x);
    const double left = word_lefts.empty() ? row.front().box.x : word_lefts[0];
    const auto marker = split_list_marker(text);
    // Where the item's own text starts, behind the marker. The wrapped lines of a list item align
    // with this, not with the marker.
    const double content = marker && word_lefts.size() >= 2 ? word_lefts[1] : left;
    // A row goes on with the one before if that one ran close to the right edge and this one
    // starts where its text started. With a character width of 8 and a right edge of 600, the
    // previous row must end beyond 536 and the left edges differ by at most 12.8.
    const bool continues =
        r > 0 && prev_right > widest_right - 8 * u && std::fabs(left - prev_content) <= 1.6 * u;
    // Tested before `continues`, so a list item starts a line of its own even right below a full
    // row.
    if (marker) {
      const bool numbered = marker->marker[0] >= '0' && marker->marker[0] <= '9';
      // An item more than one and a half characters right of the leftmost one is indented by two
      // spaces; deeper levels get the same two.
      std::string line = list_left && row.front().box.x > *list_left + 1.5 * u ? "  " : "";
      // Numbers stay as they were read, while the various bullets all become one sign.
      line += numbered ? marker->marker : "\u2022";
      line += ' ';
      line += marker->rest;
      out.push_back(std::move(line));
    } else if (continues && top - prev_bottom < gap_limit && !out.empty()) {
      out.back() += ' ';
      out.back() += text;
    } else {
      out.push_back(text);
    }
    prev_bottom = bottom;
    prev_right = right;
    // Also updated after a joined row, so the third row of a paragraph is compared with the
    // second.
    prev_content = content;
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '\n';
    joined += out[i];
  }
  return joined;
}

}  // namespace

// ---- Stroke -----------------------------------------------------------------------------

bool is_closed_loop(std::span<const framework::Point> points) {
  if (points.empty()) return false;
  const StrokeBox box = stroke_box(points);
  const double gap =
      std::hypot(points.back().x - points.front().x, points.back().y - points.front().y);
  // A stroke no more than 34 high, such as an underline, is not a loop however close its ends are.
  // The ends may lie apart by 0.4 of the longer side but at least 48: a stroke of 300 by 100
  // allows a gap below 120, one of 100 by 40 a gap below 48.
  return box.height > 34 && gap < std::max(0.4 * std::max(box.width, box.height), 48.0);
}

// Even-odd rule: each edge that a ray to the right crosses flips the answer. `j` starts at the
// last point, so the edge back to the first is included and the stroke need not be closed.
bool point_in_stroke(std::span<const framework::Point> points, double x, double y) {
  if (points.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const auto& a = points[i];
    const auto& b = points[j];
    // The first test holds only when the ends lie on different sides of y, so the division below
    // it cannot be by zero.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

std::vector<RecognizedLine> select_lines(const std::vector<RecognizedLine>& lines,
                                         std::span<const framework::Point> points, bool loose) {
  // Decides line by line whether the stroke hits it, then trims a hit line to the words under the
  // stroke. The kept lines are new ones with their own text and box; the input is not changed.
  std::vector<RecognizedLine> kept;
  if (points.empty()) return kept;
  const StrokeBox s = stroke_box(points);
  const bool loop = is_closed_loop(points);
  for (const auto& line : lines) {
    const Box& b = line.box;
    const double cy = b.y + b.height / 2;
    // The line's centre pulled inside the stroke's box, so a long line marked near one end is
    // still tested there. The inner max keeps the upper bound from falling below the lower one,
    // which clamp does not allow: a stroke at 100 with width 6 would give 104 and 102.
    const double cx =
        std::clamp(b.x + b.width / 2, s.x + kInset, std::max(s.x + s.width - kInset, s.x + kInset));
    bool hit;
    if (loose) {
      // Overlap of the two boxes is enough here, with 8 points of slack on each side.
      hit = b.x < s.x + s.width + kLoose && b.x + b.width > s.x - kLoose &&
            b.y < s.y + s.height + kLoose && b.y + b.height > s.y - kLoose;
    } else if (loop) {
      // The second probe sits just behind the point where both line and stroke have begun, which
      // catches a line whose start is circled while its centre falls outside the outline.
      hit = point_in_stroke(points, cx, cy) ||
            point_in_stroke(points, std::max(b.x, s.x) + kLoopProbe, cy);
    } else {
      // An underline lies below its text, so the reach upwards is longer than downwards. For a
      // line height of 20 and a stroke from 200 to 204, the line's centre must lie between 182 and
      // 210.
      const double h = std::max(b.height, 8.0);
      hit = b.x + b.width > s.x && b.x < s.x + s.width && cy > s.y - 0.9 * h &&
            cy < s.y + s.height + 0.3 * h;
    }
    if (!hit) continue;

    // Only the words under the stroke, unless most of the line is under it.
    const double q =
        1.5 * b.width / static_cast<double>(std::max<std::size_t>(char_count(line.text), 1));
    // The stroke's width plus one and a half average characters on each side, so a word is not
    // lost to a stroke that ends slightly short.
    const double from = s.x - q, to = s.x + s.width + q;
    std::vector<RecognizedWord> taken;
    for (const auto& word : line.words) {
      // Without a box a word's place is unknown, so it is kept and counts as taken.
      if (!word.box) {
        taken.push_back(word);
        continue;
      }
      const double centre = word.box->x + word.box->width / 2;
      if (centre >= from && centre <= to) taken.push_back(word);
    }
    if (taken.empty()) continue;
    RecognizedLine out;
    // With two of five words taken only those two stay; with four of five the whole line comes
    // back. The count is read before the move, as the condition is evaluated first.
    out.words = static_cast<double>(taken.size()) < kWholeLineShare * line.words.size()
                    ? std::move(taken)
                    : line.words;
    out.text = join_words(out.words);
    std::optional<Box> bounds;
    for (const auto& word : out.words) {
      if (!word.box) continue;
      if (!bounds) {
        bounds = *word.box;
        continue;
      }
      const double x0 = std::min(bounds->x, word.box->x), y0 = std::min(bounds->y, word.box->y);
      const double x1 = std::max(bounds->x + bounds->width, word.box->x + word.box->width);
      const double y1 = std::max(bounds->y + bounds->height, word.box->y + word.box->height);
      bounds = Box{x0, y0, x1 - x0, y1 - y0};
    }
    // The box shrinks to the kept words, because the layout takes its edges and character width
    // from it. The line's own box serves when none of the words has one.
    out.box = bounds.value_or(b);
    kept.push_back(std::move(out));
  }
  return kept;
}

// ---- The whole read ---------------------------------------------------------------------

Strip strip_for_stroke(std::span<const framework::Point> points, std::uint32_t picture_width,
                       std::uint32_t picture_height, double view_width) {
  Strip strip;
  if (points.empty()) return strip;
  const StrokeBox s = stroke_box(points);
  // Pixels per view point; the floor of 1 avoids a division by zero.
  const double k = picture_width / std::max(view_width, 1.0);
  // For a picture of 2880 pixels over a view of 1440, k is 2. A stroke at 300 with width 100 gets
  // a margin of 240, and the strip runs from pixel 120 to 1280.
  const double mx = std::clamp(s.width, kMinMarginX, kMaxMarginX);
  // A loop already surrounds its text, while an open stroke needs room for the line above it.
  const double my = is_closed_loop(points) ? kMarginYLoop : kMarginYOpen;
  const std::uint32_t left = to_pixel((s.x - mx) * k, picture_width);
  const std::uint32_t top = to_pixel((s.y - my) * k, picture_height);
  const std::uint32_t right = to_pixel((s.x + s.width + mx) * k, picture_width);
  const std::uint32_t bottom = to_pixel((s.y + s.height + my) * k, picture_height);
  strip.left = left;
  strip.top = top;
  // Compared first because the values are unsigned; a stroke outside the picture leaves a size of
  // 0.
  strip.width = right > left ? right - left : 0;
  strip.height = bottom > top ? bottom - top : 0;
  strip.pixels_per_point = k;
  return strip;
}

std::string lay_out_marked(const std::vector<RecognizedLine>& lines,
                           std::span<const framework::Point> points) {
  // The loose test runs only when the exact one keeps nothing, so neighbouring lines do not slip
  // in beside a proper hit.
  auto kept = select_lines(lines, points, false);
  if (kept.empty()) kept = select_lines(lines, points, true);
  if (kept.empty()) return "";
  const auto rows = into_rows(std::move(kept));
  const double u = character_width(rows);
  std::size_t code_rows = 0;
  for (const auto& row : rows)
    if (line_looks_like_code(row_text(row))) ++code_rows;
  // A single row is laid out as prose whatever it holds. From two rows on, a share of 0.4 decides,
  // so two code rows out of five are enough.
  const bool code = rows.size() >= 2 && static_cast<double>(code_rows) / rows.size() >= kCodeShare;
  std::string out = code ? lay_out_code(rows, u) : lay_out_prose(rows, u);
  // Puts split "::" signs back together, and the order matters: "a : : b" first becomes "a:: b"
  // and then "a::b". With the second replacement first, the space before the sign would remain.
  replace_all(out, " : :", "::");
  replace_all(out, ": :", "::");
  replace_all(out, ":: ", "::");
  return out;
}

std::expected<std::string, std::string> read_marked_text(std::span<const framework::Point> points,
                                                         const platform::Picture& picture,
                                                         double view_width) {
  return read_marked_text(points, picture, view_width, platform::recognize_observations);
}

std::expected<std::string, std::string> read_marked_text(std::span<const framework::Point> points,
                                                         const platform::Picture& picture,
                                                         double view_width,
                                                         const Recognize& recognize) {
  // An empty stroke is an error, whereas a strip too small to read is a success with empty text.
  if (points.empty()) return std::unexpected("nothing marked");
  const Strip strip = strip_for_stroke(points, picture.width, picture.height, view_width);
  if (strip.width < kMinStrip || strip.height < kMinStrip) return std::string();
  const auto observations =
      recognize(capture::cut(picture, strip.left, strip.top, strip.width, strip.height));
  if (!observations) return std::unexpected(observations.error());

  // Above 0 here, since a strip of at least kMinStrip pixels needs a picture that has some width.
  const double k = strip.pixels_per_point;
  // The reverse of strip_for_stroke: adds the strip's corner, then divides by the scale. With a
  // scale of 2 and a strip starting at pixel 120, a box at 40 lies at point 80.
  auto to_view = [&](double x, double y, double w, double h) {
    return Box{(x + strip.left) / k, (y + strip.top) / k, w / k, h / k};
  };
  std::vector<RecognizedLine> lines;
  lines.reserve(observations->size());
  for (const auto& o : *observations) {
    RecognizedLine line;
    line.text = o.text;
    line.box = to_view(o.left, o.top, o.width, o.height);
    for (const auto& w : o.words) {
      RecognizedWord word{w.text, std::nullopt};
      if (w.has_box) word.box = to_view(w.left, w.top, w.width, w.height);
      line.words.push_back(std::move(word));
    }
    lines.push_back(std::move(line));
  }
  return lay_out_marked(lines, points);
}

// ---- Classification ---------------------------------------------------------------------

std::optional<ListMarker> split_list_marker(std::string_view line) {
  static constexpr std::string_view kBullets = "•◦▪▫·‣⁃●○■□-–*";
  const std::string_view s = trim_start(line);
  if (s.empty()) return std::nullopt;
  std::size_t length = 0;
  const Decoded first = decode(s, 0);
  // A broken byte is ruled out first, because a stray single byte could match inside the bytes of
  // a longer bullet.
  if (first.cp != 0xFFFD && contains(kBullets, s.substr(0, first.length))) {
    length = first.length;
  } else {
    std::size_t digits = 0;
    while (digits < s.size() && digits < 4 && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || digits >= s.size() || (s[digits] != '.' && s[digits] != ')'))
      return std::nullopt;
    length = digits + 1;
  }
  // White space must follow, so "3.14" and "-x" are not list items.
  if (length >= s.size() || !is_space(decode(s, length).cp)) return std::nullopt;
  return ListMarker{std::string(s.substr(0, length)), std::string(trim_start(s.substr(length)))};
}

bool has_list_marker(std::string_view line) { return split_list_marker(line).has_value(); }

// One sign is enough, so a prose line such as "for the whole team" counts as well. The callers
// make up for it by judging the share over at least two lines.
bool line_looks_like_code(std::string_view line) {
  static constexpr std::string_view kParts[] = {"=>", "->", "::", "==", "!=", "()", "//", "/*"};
  // Matched with case after the indentation. "return" and "else" carry no space, so they match
  // even when they stand alone on the line.
  static constexpr std::string_view kStarts[] = {
      "fn ",    "let ",  "const ",   "var ",     "def ",    "class ",   "import ", "from ",
      "return", "if ",   "else",     "for ",     "while ",  "pub ",     "struct ", "impl ",
      "use ",   "func ", "package ", "#include", "public ", "private ", "SELECT ", "console."};
  const std::string_view end = trim_end(line);
  if (end.ends_with(';') || end.ends_with('{') || end.ends_with('}')) return true;
  const std::string_view start = trim_start(line);
  if (start.starts_with('{') || start.starts_with('}')) return true;
  for (auto part : kParts)
    if (contains(line, part)) return true;
  for (auto prefix : kStarts)
    if (start.starts_with(prefix)) return true;
  // A line of markup with a closing tag, such as "<b>x</b>".
  return contains(line, "<") && contains(line, ">") && contains(line, "</");
}

bool looks_like_code(std::string_view text) {
  std::size_t lines = 0, code = 0;
  std::size_t at = 0;
  // The last line sets `at` one past the size, which ends the loop; text without a line feed still
  // gets its one pass.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (!trim(line).empty()) {
      ++lines;
      if (line_looks_like_code(line)) ++code;
    }
    at = end + 1;
  }
  // Blank lines are not counted on either side. Asking for two lines first also keeps the division
  // away from zero.
  return lines >= 2 && static_cast<double>(code) / lines >= kCodeShare;
}

// Reduces the question to lower-case words with one space before and after each, then looks for
// the known phrases: "What's THIS?" becomes " what s this ". Thanks to the outer spaces, a phrase
// written with spaces around it matches whole words only, at either end too.
bool is_text_request(std::string_view question) {
  std::string normal = " ";
  bool gap = true;  // the last character written is a space
  for (std::size_t i = 0; i < question.size();) {
    const Decoded d = decode(question, i);
    i += d.length;
    char32_t c = d.cp;
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    // ASCII letters and digits and the Devanagari block; everything else separates words.
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x0900 && c <= 0x097F);
    if (!keep) {
      if (!gap) normal += ' ';
      // Remembers that a space was just written, so a run of separators yields one.
      gap = true;
      continue;
    }
    if (c < 0x80)
      normal += static_cast<char>(c);
    else
      normal.append(question.substr(i - d.length, d.length));
    gap = false;
  }
  if (!gap) normal += ' ';
  return std::any_of(TEXT_REQUEST_PHRASES.begin(), TEXT_REQUEST_PHRASES.end(),
                     [&](std::string_view phrase) { return contains(normal, phrase); });
}

}  // namespace text
