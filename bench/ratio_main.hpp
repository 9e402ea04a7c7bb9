// A main for benches that run ours beside a floor: Google Benchmark's console output, then
// for each pair "ours / floor" the ratio of their mean real times per iteration, for every
// argument both were run with. Pairs name the benchmarks without their "/argument" tails.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

class Collecting : public benchmark::ConsoleReporter {
 public:
  Collecting() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Real time per iteration by full name ("BM_X/64"), in the benchmark's own unit.
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

inline std::pair<std::string, std::string> split_name(const std::string& full) {
  const auto slash = full.find('/');
  if (slash == std::string::npos) return {full, ""};
  return {full.substr(0, slash), full.substr(slash)};
}

// Runs the benchmarks and prints the ratio of each pair {ours, floor} that both ran.
inline int run(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& times = reporter.times();
  for (const auto& [ours, floor] : pairs)
    for (const auto& [name, time] : times) {
      auto [base, tail] = split_name(name);
      if (base != ours) continue;
      auto f = times.find(floor + tail);
      if (f == times.end() || f->second <= 0) continue;
      std::printf("ratio %s%s / %s%s: %.2fx\n", ours.c_str(), tail.c_str(), floor.c_str(),
                  tail.c_str(), time / f->second);
    }
  return 0;
}

}  // namespace bench_ratio
