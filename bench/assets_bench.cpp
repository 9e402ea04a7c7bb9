// Serving a file from the embedded front end: AssetBundle::get (look-up, decompression,
// the file's bytes handed out) beside its floor, a bare one-shot brotli decode of the same
// stored bytes into a buffer of the known size, for the largest file of the table. After
// the timed benchmarks both run in turns and the medians and their ratio are printed.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Ours and the floor in turns, each timed over a batch of calls.
void paired_runs() {
  const auto& bundle = config::AssetBundle::embedded();
  const Largest& file = largest();
  if (file.key.empty()) return;
  const auto stored = *bundle.stored(file.key);
  std::string out(file.size, '\0');
  constexpr int kBatch = 20;
  std::vector<double> ours, bare;
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kBatch;
  };
  for (int round = 0; round < 41; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(bundle.get(file.key));
    ours.push_back(us(t0));
    t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::size_t size = out.size();
      benchmark::DoNotOptimize(BrotliDecoderDecompress(stored.size(), stored.data(), &size,
                                                       reinterpret_cast<std::uint8_t*>(out.data())));
      benchmark::ClobberMemory();
    }
    bare.push_back(us(t0));
  }
  const double o = median(ours), b = median(bare);
  std::printf("\n%s (%zu bytes): get %.1f us   one-shot brotli %.1f us   ratio %.2fx  (41 pairs)\n",
              file.key.c_str(), file.size, o, b, b > 0 ? o / b : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  paired_runs();
  benchmark::Shutdown();
  return 0;
}
