// Text recognition with tesseract and its English model. Loading the model costs about
// 70 ms, so engines are kept and reused: one per call running at the same time, handed
// out from an idle list. Each picture is recognised as one block of text (pictures here
// are cut-outs of the screen, where the page layout analysis finds fewer words).
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
#include <vector>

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

std::unique_ptr<tesseract::TessBaseAPI> make_engine(std::string& error) {
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // No dictionary: screen text is code, names and numbers as often as words, and a
  // dictionary only "corrects" those.
  const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values{"0", "0"};
  if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
      0) {
    error = "the English text model could not be loaded";
    return nullptr;
  }
  engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  engine->SetVariable("debug_file", "/dev/null");
  return engine;
}

class TesseractRecognizer final : public TextRecognizer {
 public:
  explicit TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> first) {
    idle_.push_back(std::move(first));
  }

  ~TesseractRecognizer() override {
    for (auto& engine : idle_) engine->End();
  }

  std::expected<std::vector<TextObservation>, std::string> recognize(
      const Picture& picture) override {
    if (picture.empty()) return std::vector<TextObservation>{};
    if (picture.rgba.size() < std::size_t{picture.width} * picture.height * 4)
      return std::unexpected("the picture is shorter than its size says");
    auto engine = take();
    if (!engine) return std::unexpected(engine.error());
    auto result = run(**engine, picture);
    (*engine)->Clear();
    give_back(std::move(*engine));
    return result;
  }

 private:
  std::expected<std::unique_ptr<tesseract::TessBaseAPI>, std::string> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto engine = std::move(idle_.back());
        idle_.pop_back();
        return engine;
      }
    }
    std::string error;
    auto engine = make_engine(error);
    if (!engine) return std::unexpected(error);
    return engine;
  }

  void give_back(std::unique_ptr<tesseract::TessBaseAPI> engine) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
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
      w.text = word.get();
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

  std::mutex mutex_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

}  // namespace

std::expected<std::shared_ptr<TextRecognizer>, std::string> open_recognizer() {
  std::string error;
  auto engine = make_engine(error);
  if (!engine) return std::unexpected(error);
  return std::make_shared<TesseractRecognizer>(std::move(engine));
}

}  // namespace platform::tess
