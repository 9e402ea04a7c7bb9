// The streamed-answer reader: its throughput on a generated multi-megabyte event stream
// beside its floor, the same work by the plainest means (the same chunks split into lines,
// each "data:" line parsed with nlohmann::json and the text of each text delta taken), and
// the delay from the last byte of a text event to its callback. Prints the ratio.
#include <benchmark/benchmark.h>


#include <chrono>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "answer_stream.hpp"
#include "ratio_main.hpp"
#include "server/sse.hpp"

namespace {

using bench_stream::recorded_stream;

// The stream cut into the pieces a connection hands over (16 KiB).
std::vector<std::string_view> chunks_of(const std::string& stream, std::size_t size = 16 * 1024) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < stream.size(); i += size) out.push_back(std::string_view(stream).substr(i, size));
  return out;
}

void BM_StreamReader(benchmark::State& state) {
  const auto& stream = recorded_stream();
  const auto chunks = chunks_of(stream);
  std::size_t texts = 0;
  for (auto _ : state) {
    server::StreamReader reader([&](std::string_view t) {
      texts += t.size();
      return true;
    });
    for (auto c : chunks) reader.feed(c);
    reader.finish();
    benchmark::DoNotOptimize(reader.stop_reason());
  }
  benchmark::DoNotOptimize(texts);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_StreamReader)->Unit(benchmark::kMillisecond);

// The floor: the same chunks split into lines, with the same carry-over of a line that
// spans two chunks; each "data:" line is parsed with nlohmann::json and a text delta's text
// is taken, as the reader hands it to its callback.
void BM_FloorSplitAndParse(benchmark::State& state) {
  const auto& stream = recorded_stream();
  const auto chunks = chunks_of(stream);
  std::size_t texts = 0;
  for (auto _ : state) {
    bench_stream::SplitAndParse floor;
    for (auto c : chunks) floor.feed(c);
    texts += floor.texts;
  }
  benchmark::DoNotOptimize(texts);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FloorSplitAndParse)->Unit(benchmark::kMillisecond);

// From the chunk that brings a text event's last byte (its line end) to the callback: the
// reader already holds the rest of the line from the chunk before.
void BM_TextEventDelay(benchmark::State& state) {
  framework::Json event{{"type", "content_block_delta"},
                        {"index", 0},
                        {"delta", {{"type", "text_delta"}, {"text", "{\"t\":\"box\",\"x\":40,"}}}};
  const std::string line = "data: " + event.dump();
  std::chrono::steady_clock::time_point fed, called;
  server::StreamReader reader([&](std::string_view) {
    called = std::chrono::steady_clock::now();
    return true;
  });
  for (auto _ : state) {
    reader.feed(line);  // everything but the line end
    fed = std::chrono::steady_clock::now();
    reader.feed("\n");
    state.SetIterationTime(std::chrono::duration<double>(called - fed).count());
  }
}
BENCHMARK(BM_TextEventDelay)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_ratio::run(argc, argv, {{"BM_StreamReader", "BM_FloorSplitAndParse"}});
}
