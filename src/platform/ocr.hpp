#pragma once
// Text recognition: the text in a picture, piece by piece with the box of every word, and
// put back into reading order. The recogniser is reached through one installed
// TextRecognizer (tesseract in the shipped program); without one installed every
// recognition fails with a sentence.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.hpp"

namespace platform {

// One word of a recognised piece; boxes are pixels of the picture, origin at its top-left.
struct TextWord {
  bool has_box = false;  // false: the recogniser could not place the word; the box is the
                         // previous word's (all zero for the first)
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  std::string text;
  bool operator==(const TextWord&) const = default;
};

// One recognised piece of text (a line, or the part of a line the recogniser kept
// together), in the recogniser's order.
struct TextObservation {
  std::string text;  // its words joined with single spaces, never blank
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  std::vector<TextWord> words;  // one per space-separated word of `text`
  bool operator==(const TextObservation&) const = default;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Slow (tens to hundreds of milliseconds): call it on a worker thread, never on the
  // main thread. Calls from several threads may run at once. A picture without text gives
  // an empty list.
  virtual std::expected<std::vector<TextObservation>, std::string> recognize(
      const Picture& picture) = 0;
};

void install_text_recognizer(std::shared_ptr<TextRecognizer> recognizer);
// The installed recogniser, or one that always fails.
std::shared_ptr<TextRecognizer> text_recognizer();

// The installed recogniser's pieces of `picture`.
std::expected<std::vector<TextObservation>, std::string> recognize_observations(
    const Picture& picture);

// The pieces as lines of text: sorted by vertical centre, pieces whose centres lie within
// 0.8 % of the picture's height of a row's first piece joined left to right with single
// spaces, blank rows dropped, rows joined with "\n".
std::string reading_order(const std::vector<TextObservation>& observations,
                          std::uint32_t picture_height);

// recognize_observations, then reading_order.
std::expected<std::string, std::string> recognize_text(const Picture& picture);

namespace tess {
// The tesseract recogniser with the English and Hindi (Devanagari) models, or the English
// one alone when the Hindi one is not installed; page segmentation as one block of text.
// Defined in the Linux layer; fails when the English model cannot be loaded.
std::expected<std::shared_ptr<TextRecognizer>, std::string> open_recognizer();
// The languages a recogniser opened now loads, in tesseract's names ("eng", "hin").
std::expected<std::vector<std::string>, std::string> model_languages();
}  // namespace tess

}  // namespace platform
