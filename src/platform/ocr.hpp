#pragma once
// Text recognition: the text in a picture, piece by piece with the box of every word, and
// put back into reading order. The recogniser is reached through one installed
// TextRecognizer (tesseract in the shipped program); without one installed every
// recognition fails with a sentence.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>
#include <condition_variable>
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

// A recogniser whose model is loaded on first use (or when warmed) and let go again once no
// recognition has run for `idle`, so that a model of tens of megabytes is only held while
// the user marks things. Calls in flight keep the loaded model alive.
class LazyRecognizer final : public TextRecognizer,
                             public std::enable_shared_from_this<LazyRecognizer> {
 public:
  using Opener = std::function<std::expected<std::shared_ptr<TextRecognizer>, std::string>()>;
  using Clock = std::chrono::steady_clock;
  LazyRecognizer(Opener open, Clock::duration idle);
  // Ends the watching thread and waits for it.
  ~LazyRecognizer() override;

  std::expected<std::vector<TextObservation>, std::string> recognize(const Picture& picture) override;
  // Loads the model now, when it is not loaded (slow: a worker thread's job).
  std::expected<void, std::string> warm();
  // Lets the model go when it is loaded, unused and has been idle for `idle` at `now`.
  bool release_if_idle(Clock::time_point now);
  bool loaded() const;

 private:
  std::expected<std::shared_ptr<TextRecognizer>, std::string> acquire();
  void start_watch();
  bool watch_ends(std::uint64_t generation, Clock::time_point now);

  Opener open_;
  Clock::duration idle_;
  mutable std::mutex mutex_;
  std::shared_ptr<TextRecognizer> held_;
  Clock::time_point last_use_{};
  int in_use_ = 0;
  bool watching_ = false;
  std::uint64_t watch_generation_ = 0;
  // The watching thread: one at a time, started while the model is loaded and ended by the
  // destructor. It holds no reference to this object; the destructor takes `watch_mutex_`,
  // which the thread holds whenever it uses this object, before it lets the thread end.
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool ending_ = false;
  std::thread watcher_;  // under mutex_
};

void install_text_recognizer(std::shared_ptr<TextRecognizer> recognizer);
// Loads the installed recogniser's model ahead of its first use, when it loads lazily; a
// worker thread's job (the marking starts it while the user draws).
void warm_text_recognizer();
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
