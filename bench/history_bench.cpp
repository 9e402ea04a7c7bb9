// The reuse decision (history::find_match) over a full history of 200 entries: a typed
// question, a marked question among entries of other questions, and the worst case of 200
// entries of the same question with other pictures, each compared under every shift, with
// the signatures cached and read from their files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "asking/history.hpp"
#include "framework/log.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kEntries = 200;
constexpr char kAnswer[] = "{\"t\":\"title\",\"text\":\"x\"}\n{\"t\":\"step\",\"text\":\"y\"}";

history::PictureSignature random_signature(std::uint32_t side, std::uint32_t seed) {
  history::PictureSignature s;
  s.columns = s.rows = side;
  s.width = s.height = side * 3;
  std::mt19937 gen(seed);
  s.cells.resize(std::size_t(side) * side);
  for (auto& c : s.cells) c = std::uint8_t(gen() % 256);
  return s;
}

// A picture alike to `base` but not alike enough to count: a smooth field (as blurred
// screen pictures are) with noise of its own added, so that the best shift correlates at
// about 0.9, just under the threshold, and no comparison can be given up early.
history::PictureSignature near_miss(const history::PictureSignature& base, std::uint32_t seed) {
  history::PictureSignature s = base;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> noise(-34, 34);
  for (auto& c : s.cells) c = std::uint8_t(std::clamp(int(c) + noise(gen), 0, 255));
  return s;
}

history::PictureSignature smooth_signature(std::uint32_t side) {
  history::PictureSignature s;
  s.columns = s.rows = side;
  s.width = s.height = side * 3;
  s.cells.resize(std::size_t(side) * side);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      s.cells[y * side + x] = std::uint8_t(128 + 50 * std::sin(x * 0.11) * std::cos(y * 0.07) + 30 * std::sin((x + 2 * y) * 0.05));
  return s;
}

// A history folder of kEntries entries, newest first. With `same_question` every entry asks
// the same thing about another picture; otherwise each asks its own question.
struct Corpus {
  fs::path dir;
  history::Store store;

  Corpus(bool pictures, bool same_question, std::uint32_t side, bool near = false) {
    std::string pattern = (fs::temp_directory_path() / "history-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    store.folder = dir / "history";
    fs::create_directories(store.folder);
    for (int i = 0; i < kEntries; ++i) {
      history::SavedAnswer e;
      e.id = fmt::format("entry-{:04}", i);
      e.question = same_question ? "What is this?" : fmt::format("What is thing {}?", i);
      e.key = history::normalise_key(e.question);
      e.has_picture = pictures;
      e.title = "t";
      e.step_count = 2;
      e.created = e.last_shown = 1000 + i;
      e.notebook = true;
      std::ofstream(history::answer_path(store.folder, e.id), std::ios::binary) << kAnswer;
      if (pictures) {
        auto sig = near ? near_miss(smooth_signature(side), std::uint32_t(i + 1))
                        : random_signature(side, std::uint32_t(i + 1));
        std::ofstream(store.folder / (e.id + ".sig"), std::ios::binary)
            << history::encode_signature(sig);
        history::cache_signature(store, e.id, std::move(sig));
      }
      store.entries.insert(store.entries.begin(), std::move(e));
    }
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_ReuseTypedQuestion(benchmark::State& state) {
  Corpus c(false, false, 0);
  for (auto _ : state) {
    auto m = history::find_match(c.store, "what is thing 17", false, false, nullptr, true,
                                 history::WordsWish::Drawing);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReuseTypedQuestion)->Unit(benchmark::kMicrosecond);

// The usual case: other questions, one entry of the same question with the same picture.
void BM_ReuseMarkedQuestion(benchmark::State& state) {
  const auto side = std::uint32_t(state.range(0));
  Corpus c(true, false, side);
  const auto asked = random_signature(side, 18);  // the picture of "thing 17"
  for (auto _ : state) {
    auto m = history::find_match(c.store, "What is thing 17?", false, true, &asked, true,
                                 history::WordsWish::Drawing);
    if (!m) state.SkipWithError("no match");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReuseMarkedQuestion)->Arg(66)->Arg(200)->Unit(benchmark::kMicrosecond);

// The bound: every entry has the key, none matches, so all 200 are compared in full.
void BM_ReuseSameQuestionNoMatch(benchmark::State& state) {
  const auto side = std::uint32_t(state.range(0));
  const bool cold = state.range(1) != 0;
  Corpus c(true, true, side);
  const auto asked = random_signature(side, 100000);
  for (auto _ : state) {
    if (cold) c.store.signatures.clear();  // each ".sig" read again, as after a start
    auto m = history::find_match(c.store, "what is this", false, true, &asked, true,
                                 history::WordsWish::Drawing);
    if (m) state.SkipWithError("unexpected match");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReuseSameQuestionNoMatch)
    ->Args({66, 0})
    ->Args({66, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond);

// The same bound with pictures that come close: each of the 200 nearly matches.
void BM_ReuseSameQuestionNearMiss(benchmark::State& state) {
  const auto side = std::uint32_t(state.range(0));
  Corpus c(true, true, side, true);
  const auto asked = smooth_signature(side);
  double score = 0;
  for (auto _ : state) {
    auto m = history::find_match(c.store, "what is this", false, true, &asked, true,
                                 history::WordsWish::Drawing);
    if (m) state.SkipWithError("unexpected match");
    benchmark::DoNotOptimize(m);
  }
  score = history::match_score(asked, *c.store.signatures.begin()->second);
  state.counters["score"] = score;
}
BENCHMARK(BM_ReuseSameQuestionNearMiss)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  (void)framework::log::init({.level = framework::log::Level::Warn, .to_stderr = false});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
