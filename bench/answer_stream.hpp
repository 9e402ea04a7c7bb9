// The answer stream the stream benches read: a generated multi-megabyte stream of
// server-sent events shaped like a real answer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/json.hpp"

namespace bench_stream {

// A stream shaped like a real answer: per text event an "event:" line, a "data:" line and
// a blank line, pieces of 5 to 40 characters of script text, and the framing events.
inline const std::string& recorded_stream() {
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

// The floors' reading of a stream by the plainest means: chunks split into lines, with the
// carry-over of a line that spans two chunks; each "data:" line parsed with nlohmann::json
// and a text delta's text taken, as the program's reader hands it to its callback.
struct SplitAndParse {
  std::string carry;
  std::size_t texts = 0;  // bytes of text taken

  void line(std::string_view line) {
    if (!line.starts_with("data:")) return;
    line.remove_prefix(5);
    if (line.starts_with(' ')) line.remove_prefix(1);
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || event.value("type", "") != "content_block_delta") return;
    const auto& delta = event["delta"];
    if (delta.value("type", "") == "text_delta")
      texts += delta["text"].get_ref<const std::string&>().size();
  }
  void feed(std::string_view c) {
    while (!c.empty()) {
      auto nl = c.find('\n');
      if (nl == std::string_view::npos) {
        carry.append(c);
        return;
      }
      if (!carry.empty()) {
        carry.append(c.substr(0, nl));
        line(carry);
        carry.clear();
      } else {
        line(c.substr(0, nl));
      }
      c.remove_prefix(nl + 1);
    }
  }
};

}  // namespace bench_stream
