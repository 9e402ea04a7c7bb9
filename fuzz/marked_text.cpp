// The clean-up of recognised text: the recogniser's pieces with their word boxes put into
// reading order, the lines under a stroke selected and laid out as code or prose, and the
// line classifiers. Boxes are whole pixels of a picture up to 8K wide, as the recogniser
// gives them; the stroke is the mark page's points. Whatever the layout cuts or joins, the
// text stays UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "marking/text.hpp"
#include "platform/ocr.hpp"
#include "support.hpp"

namespace {

double coordinate(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<int>(-200, 8000) / 2.0; }
double extent(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<int>(0, 4000) / 2.0; }

text::Box box(FuzzedDataProvider& in) { return {coordinate(in), coordinate(in), extent(in), extent(in)}; }

// A word as the recogniser gives it: valid UTF-8 without ASCII white space, here from
// letters of the scripts it reads, code punctuation, list bullets and the spaces that are
// not ASCII.
std::string word(FuzzedDataProvider& in) {
  static constexpr std::string_view kPieces[] = {
      "a", "Z", "0", "7", "_", "-", ".", ",", ":", ";", "(", ")", "{", "}", "[", "]", "<", ">",
      "=", "+", "*", "/", "\\", "\"", "'", "#", "$", "|", "`", "~", "1.", "2)",
      "\u2022", "\u00b7", "\u00e9", "\u00df", "\u0414", "\u0436", "\u0915", "\u094d", "\u0937",
      "\u2014", "\u00a0", "\u3000", "\u201c", "\u2019", "\u20ac", "\U0001f600", "\u200b", "::"};
  std::string out;
  const auto pieces = in.ConsumeIntegralInRange<std::size_t>(1, 10);
  for (std::size_t i = 0; i < pieces; ++i) out += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  std::vector<framework::Point> points(in.ConsumeIntegralInRange<std::size_t>(0, 40));
  for (auto& p : points) p = {coordinate(in), coordinate(in)};

  std::vector<platform::TextObservation> observations(in.ConsumeIntegralInRange<std::size_t>(0, 12));
  std::vector<text::RecognizedLine> lines;
  for (auto& o : observations) {
    text::RecognizedLine line;
    line.box = box(in);
    o.left = line.box.x;
    o.top = line.box.y;
    o.width = line.box.width;
    o.height = line.box.height;
    const auto words = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < words; ++i) {
      text::RecognizedWord word{::word(in), std::nullopt};
      platform::TextWord tw;
      tw.text = word.text;
      if (in.ConsumeBool()) {
        word.box = box(in);
        tw.has_box = true;
        tw.left = word.box->x;
        tw.top = word.box->y;
        tw.width = word.box->width;
        tw.height = word.box->height;
      }
      if (!line.text.empty()) line.text += ' ';
      line.text += word.text;
      o.words.push_back(std::move(tw));
      line.words.push_back(std::move(word));
    }
    o.text = line.text;
    lines.push_back(std::move(line));
  }
  const auto picture_height = in.ConsumeIntegralInRange<std::uint32_t>(0, 4320);

  const std::string order = platform::reading_order(observations, picture_height);
  (void)text::looks_like_code(order);
  const std::string laid_out = text::lay_out_marked(lines, points);
  (void)text::looks_like_code(laid_out);
  // Both texts go to the pages as JSON, and the words were valid UTF-8.
  if (!fuzz::valid_utf8(order)) fuzz::broken("reading order: the text is not UTF-8");
  if (!fuzz::valid_utf8(laid_out)) fuzz::broken("marked text: the laid-out text is not UTF-8");
  (void)text::is_closed_loop(points);
  (void)text::select_lines(lines, points, true);
  if (!points.empty())
    (void)text::strip_for_stroke(points, in.ConsumeIntegral<std::uint16_t>(),
                                 in.ConsumeIntegral<std::uint16_t>(), extent(in));

  const std::string rest = in.ConsumeRemainingBytesAsString();
  (void)text::split_list_marker(rest);
  (void)text::line_looks_like_code(rest);
  (void)text::is_text_request(rest);
  return 0;
}
