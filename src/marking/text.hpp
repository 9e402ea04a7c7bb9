#pragma once
// The text of what the user marked, when they want the text itself rather than an
// explanation: a wider strip of the display around the stroke is recognised, the lines
// the stroke points at are kept (a loop drawn around them, or a stroke under or through
// them), put into reading order and laid out either as code (indentation and wide column
// gaps kept, the recogniser's usual slips in code repaired) or as prose (wrapped lines
// joined into paragraphs, list bullets made uniform). Also: whether a line looks like code,
// and whether a typed question asks for the marked text.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/geometry.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"

namespace text {

// Phrases of a normalised question (see is_text_request) that ask for the marked text;
// the spaces are part of each phrase.
inline constexpr std::array<std::string_view, 30> TEXT_REQUEST_PHRASES = {
    " ocr ",          " extract",       " text do ",         " text de do ",   " text dedo ",
    " text hme do ",  " text hume do ", " text mujhe do ",   " text chahiye ", " text chaiye ",
    " text nikal",    " text nikaal",   " text copy ",       " copy the text", " copy text ",
    " copy kar",      " copy kr",       " copy karo ",       " copy kro ",     " copy krdo ",
    " copy kardo ",   " text likh do ", " type kar do ",     " get the text",  " give me the text",
    " grab the text", " text de ",      " likha hai wo do ", " likha hua do ", " text dikha"};

// A box in points of the mark view, y growing downwards.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

struct RecognizedWord {
  std::string text;
  std::optional<Box> box;  // none: the recogniser could not place the word
  bool operator==(const RecognizedWord&) const = default;
};

struct RecognizedLine {
  std::string text;
  std::vector<RecognizedWord> words;
  Box box;
  bool operator==(const RecognizedLine&) const = default;
};

using Recognize = std::function<std::expected<std::vector<platform::TextObservation>, std::string>(
    const platform::Picture&)>;

// The laid-out text under the stroke (`points` in points of the mark view, which is
// `view_width` points wide and covers `picture`), recognised with the installed
// recogniser or with `recognize`. Fails with "nothing marked" without points, or with the
// recogniser's failure unchanged. A strip too small to read, or no line under the stroke,
// gives the empty text.
std::expected<std::string, std::string> read_marked_text(std::span<const framework::Point> points,
                                                         const platform::Picture& picture,
                                                         double view_width);
std::expected<std::string, std::string> read_marked_text(std::span<const framework::Point> points,
                                                         const platform::Picture& picture,
                                                         double view_width,
                                                         const Recognize& recognize);

// The strip of the picture that is recognised: the stroke's box widened by the stroke's
// width (240 to 700 points) each side and by 26 points above and below (4 for a loop), in
// pixels of the picture, cut at its edges.
struct Strip {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  double pixels_per_point = 1;
  bool operator==(const Strip&) const = default;
};
Strip strip_for_stroke(std::span<const framework::Point> points, std::uint32_t picture_width,
                       std::uint32_t picture_height, double view_width);

// The steps after recognition, on lines already in view points: selection, reading order
// and layout. The empty text when nothing is selected.
std::string lay_out_marked(const std::vector<RecognizedLine>& lines,
                           std::span<const framework::Point> points);

// A stroke of more than 34 points' height whose ends are close (under 0.4 of its box's
// larger side, or 48 points).
bool is_closed_loop(std::span<const framework::Point> points);
// Even-odd test against the stroke taken as a closed polygon; fewer than 3 points hold
// nothing.
bool point_in_stroke(std::span<const framework::Point> points, double x, double y);
// The lines the stroke points at, each narrowed to the words under it. `loose`: every line
// whose box meets the stroke's box grown by 8 points.
std::vector<RecognizedLine> select_lines(const std::vector<RecognizedLine>& lines,
                                         std::span<const framework::Point> points, bool loose);

struct ListMarker {
  std::string marker;  // as written: "-", "•", "2)", "10." …
  std::string rest;    // what follows, leading white space removed
  bool operator==(const ListMarker&) const = default;
};
std::optional<ListMarker> split_list_marker(std::string_view line);
bool has_list_marker(std::string_view line);

bool line_looks_like_code(std::string_view line);
// At least 2 non-blank lines, and at least 40 % of them look like code.
bool looks_like_code(std::string_view text);
bool is_text_request(std::string_view question);

}  // namespace text
