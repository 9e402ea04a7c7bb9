// The streamed-answer reader: its throughput on a generated multi-megabyte event stream
// beside its floor, the same work by the plainest means (the same chunks split into lines,
// each "data:" line parsed with nlohmann::json and the text of each text delta taken), and
// the delay from the last byte of a text event to its callback. Prints the ratio.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "ratio_main.hpp"
#include "server/sse.hpp"

namespace {

// A stream shaped like a real answer: per text event an "event:" line, a "data:" line and
// a blank line, pieces of 5 to 40 characters of script text, and the framing events.
const std::string& recorded_stream() {
  static const std::string stream = [] {
    std::string out =
        "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\"}}\n\n"
        "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0}\n\n";
    const std::string script =
        "{\"t\":\"step\",\"title\":\"The loop\",\"say\":\"Each pass adds one \\u00e9l\\u00e9ment\"}\n"
        "{\"t\":\"box\",\"id\":\"b1\",\"x\":40,\"y\":60,\"w\":120,\"h\":48,\"label\":\"i = 0\"}\n";
    std::size_t at = 0, n = 0;
    while (out.size() < 4 * 1024 * 1024) {
      const std::size_t len = 5 + (n++ * 7) % 36;
      std::string piece = script.substr(at % script.size(), len);
      at += len;
      framework::Json event{{"type", "content_block_delta"},
                            {"index", 0},
                            {"delta", {{"type", "text_delta"}, {"text", piece}}}};
      out += "event: content_block_delta\ndata: " + event.dump() + "\n\n";
    }
    out +=
        "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
        "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return out;
  }();
  return stream;
}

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
  auto line_done = [&texts](std::string_view line) {
    if (!line.starts_with("data:")) return;
    line.remove_prefix(5);
    if (line.starts_with(' ')) line.remove_prefix(1);
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || event.value("type", "") != "content_block_delta") return;
    const auto& delta = event["delta"];
    if (delta.value("type", "") == "text_delta") texts += delta["text"].get_ref<const std::string&>().size();
  };
  for (auto _ : state) {
    std::string carry;
    for (auto c : chunks) {
      while (!c.empty()) {
        auto nl = c.find('\n');
        if (nl == std::string_view::npos) {
          carry.append(c);
          break;
        }
        if (!carry.empty()) {
          carry.append(c.substr(0, nl));
          line_done(carry);
          carry.clear();
        } else {
          line_done(c.substr(0, nl));
        }
        c.remove_prefix(nl + 1);
      }
    }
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
