// Text recognition with tesseract and its English and Hindi models. Loading the models
// takes a moment, so engines are kept and reused: one per call running at the same time,
// handed out from an idle list. Each picture is recognised as one block of text (pictures here
// are cut-outs of the screen, where the page layout analysis finds fewer words).
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/utf8.hpp"
#include "platform/ocr.hpp"

namespace platform::tess {
namespace {

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};
using Text = std::unique_ptr<char, TextDeleter>;

// tesseract's network layers ask OpenMP for a team of threads. Several recognitions run at
// once on the blocking pool, and teams on top of that only fight over the cores (the
// setting OMP_THREAD_LIMIT=1 is read when the runtime loads, too early for us to set), so
// nested teams are switched off for the calling thread instead. OpenMP comes in with
// tesseract; when it is not there, there is nothing to limit.
void keep_to_this_thread() {
  using SetLevels = void (*)(int);
  static const auto set_levels =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels) set_levels(0);
}

// The languages of the phrase tables the questions are read with: English, and Hindi for
// text in Devanagari. The combined model reads plain English a little worse than the
// English one alone (a short capital word may come out as a Devanagari guess), so English
// reads first and the combined model only gets a picture the English one was unsure of.
constexpr const char* kEnglish = "eng";
constexpr const char* kEnglishAndHindi = "eng+hin";
// Mean word confidence (0-100) from which an English reading stands.
constexpr int kConfident = 75;

std::unique_ptr<tesseract::TessBaseAPI> make_engine(const char* languages) {
  // No dictionary: screen text is code, names and numbers as often as words, and a
  // dictionary only "corrects" those.
  const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values{"0", "0"};
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  if (engine->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                   false) != 0)
    return nullptr;
  engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  engine->SetVariable("debug_file", "/dev/null");
  return engine;
}

// Whether any recognised text holds a letter of the Devanagari block (U+0900-U+097F, in
// UTF-8 E0 A4 80 to E0 A5 BF).
bool has_devanagari(const std::vector<TextObservation>& observations) {
  for (const auto& o : observations)
    for (std::size_t i = 0; i + 2 < o.text.size(); ++i) {
      const auto b0 = static_cast<unsigned char>(o.text[i]);
      const auto b1 = static_cast<unsigned char>(o.text[i + 1]);
      if (b0 == 0xE0 && (b1 == 0xA4 || b1 == 0xA5)) return true;
    }
  return false;
}

// Engines of one model, kept for reuse.
class EnginePool {
 public:
  explicit EnginePool(const char* languages) : languages_(languages) {}
  ~EnginePool() {
    for (auto& engine : idle_) engine->End();
  }
  std::unique_ptr<tesseract::TessBaseAPI> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto engine = std::move(idle_.back());
        idle_.pop_back();
        return engine;
      }
    }
    return make_engine(languages_);
  }
  void give_back(std::unique_ptr<tesseract::TessBaseAPI> engine) {
    engine->Clear();
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
  }

 private:
  const char* languages_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> first, bool with_hindi)
      : with_hindi_(with_hindi) {
    english_.give_back(std::move(first));
  }

  std::expected<std::vector<TextObservation>, std::string> recognize(
      const Picture& picture) override {
    if (picture.empty()) return std::vector<TextObservation>{};
    if (picture.rgba.size() < std::size_t{picture.width} * picture.height * 4)
      return std::unexpected("the picture is shorter than its size says");
    int confidence = 0;
    auto english = read_with(english_, picture, confidence);
    if (!english || !with_hindi_ || (!english->empty() && confidence >= kConfident))
      return english;
    int mixed_confidence = 0;
    auto mixed = read_with(mixed_, picture, mixed_confidence);
    // Only a reading that found Devanagari replaces the English one: on English text the
    // combined model is surer of itself and still wrong now and then.
    if (mixed && has_devanagari(*mixed) && (english->empty() || mixed_confidence > confidence))
      return mixed;
    return english;
  }

 private:
  static std::expected<std::vector<TextObservation>, std::string> read_with(
      EnginePool& pool, const Picture& picture, int& confidence) {
    auto engine = pool.take();
    if (!engine) return std::unexpected(std::string("the English text model could not be loaded"));
    auto result = run(*engine, picture);
    confidence = result ? engine->MeanTextConf() : 0;
    pool.give_back(std::move(engine));
    return result;
  }

  static std::expected<std::vector<TextObservation>, std::string> run(
      tesseract::TessBaseAPI& engine, const Picture& picture) {
    keep_to_this_thread();
    // Grey is what the engine works on anyway; handing it over as one byte a pixel saves
    // its own conversion of four.
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    std::vector<std::uint8_t> grey(pixels);
    const std::uint8_t* p = picture.rgba.data();
    for (std::size_t i = 0; i < pixels; ++i, p += 4)
      grey[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
    engine.SetImage(grey.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                    1, static_cast<int>(picture.width));
    engine.SetSourceResolution(96);
    if (engine.Recognize(nullptr) != 0) return std::unexpected("text recognition failed");

    std::vector<TextObservation> out;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return out;
    constexpr auto kWord = tesseract::RIL_WORD;
    constexpr auto kLine = tesseract::RIL_TEXTLINE;
    bool line_open = false;
    do {
      if (it->Empty(kWord)) continue;
      if (it->IsAtBeginningOf(kLine) || !line_open) {
        TextObservation line;
        int l = 0, t = 0, r = 0, b = 0;
        if (it->BoundingBox(kLine, &l, &t, &r, &b)) {
          line.left = l;
          line.top = t;
          line.width = r - l;
          line.height = b - t;
        }
        out.push_back(std::move(line));
        line_open = true;
      }
      Text word(it->GetUTF8Text(kWord));
      if (!word || !*word.get()) continue;
      TextWord w;
      // The engine's word lists are its own data files: what it writes is checked here.
      w.text = framework::utf8::repair(word.get());
      int l = 0, t = 0, r = 0, b = 0;
      if (it->BoundingBox(kWord, &l, &t, &r, &b)) {
        w.has_box = true;
        w.left = l;
        w.top = t;
        w.width = r - l;
        w.height = b - t;
      } else if (!out.back().words.empty()) {
        const TextWord& prev = out.back().words.back();
        w.left = prev.left;
        w.top = prev.top;
        w.width = prev.width;
        w.height = prev.height;
      }
      auto& line = out.back();
      if (!line.text.empty()) line.text += ' ';
      line.text += w.text;
      line.words.push_back(std::move(w));
    } while (it->Next(kWord));

    std::erase_if(out, [](const TextObservation& o) { return o.words.empty(); });
    return out;
  }

  const bool with_hindi_;
  EnginePool english_{kEnglish};
  EnginePool mixed_{kEnglishAndHindi};
};

}  // namespace

std::expected<std::vector<std::string>, std::string> model_languages() {
  std::vector<std::string> out;
  for (const char* languages : {kEnglishAndHindi, kEnglish}) {
    auto engine = make_engine(languages);
    if (!engine) continue;
    engine->GetLoadedLanguagesAsVector(&out);
    engine->End();
    return out;
  }
  return std::unexpected(std::string("the English text model could not be loaded"));
}

std::expected<std::shared_ptr<TextRecognizer>, std::string> open_recognizer() {
  auto engine = make_engine(kEnglish);
  if (!engine) return std::unexpected(std::string("the English text model could not be loaded"));
  // The Hindi model is looked for among the installed ones, not loaded: the combined engine
  // is made on the first picture that needs it (and when it cannot be, English stands).
  std::vector<std::string> installed;
  engine->GetAvailableLanguagesAsVector(&installed);
  const bool with_hindi = std::find(installed.begin(), installed.end(), "hin") != installed.end();
  return std::make_shared<TesseractRecognizer>(std::move(engine), with_hindi);
}

}  // namespace platform::tess
