// Serving a file from the embedded front end: AssetBundle::get (look-up, decompression into a
// growing buffer) beside a bare one-shot brotli decode of the same stored bytes into a buffer
// of the known size, for the largest file of the table.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace {

struct Largest {
  std::string key;
  std::size_t size = 0;
};

const Largest& largest() {
  static const Largest found = [] {
    Largest best;
    const auto& bundle = config::AssetBundle::embedded();
    for (const std::string_view key : bundle.keys()) {
      const auto bytes = bundle.get(key);
      if (bytes && bytes->size() > best.size) best = Largest{std::string(key), bytes->size()};
    }
    return best;
  }();
  return found;
}

void BM_AssetBundleGet(benchmark::State& state) {
  const auto& bundle = config::AssetBundle::embedded();
  const Largest& file = largest();
  if (file.key.empty()) return state.SkipWithError("the embedded table is empty");
  for (auto _ : state) {
    auto bytes = bundle.get(file.key);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(file.key);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}

void BM_BrotliOneShot(benchmark::State& state) {
  const auto& bundle = config::AssetBundle::embedded();
  const Largest& file = largest();
  if (file.key.empty()) return state.SkipWithError("the embedded table is empty");
  const auto stored = *bundle.stored(file.key);
  std::string out(file.size, '\0');
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(stored.size(), stored.data(), &size,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetLabel(file.key);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}

BENCHMARK(BM_AssetBundleGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrotliOneShot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
