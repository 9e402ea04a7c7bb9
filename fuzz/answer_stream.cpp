// The streamed model answer: the server-sent event lines as they arrive, cut into chunks at
// places the input chooses, and the one-shot reply and error bodies of the same server.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/json.hpp"
#include "server/asks.hpp"
#include "server/sse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto mode = in.ConsumeIntegralInRange<int>(0, 3);
  const auto kind = static_cast<server::AskKind>(in.ConsumeIntegralInRange<int>(0, 8));

  if (mode == 0) {
    // The reader over chunks; the callback sometimes asks to stop.
    const auto stop_after = in.ConsumeIntegralInRange<int>(0, 64);
    int texts = 0;
    // Each text goes on to the card page as JSON, whose writer refuses text that is not UTF-8.
    server::StreamReader reader([&](std::string_view text) {
      (void)framework::Json(text).dump();
      return ++texts != stop_after;
    });
    bool going = true;
    while (going && in.remaining_bytes() > 0) {
      const auto chunk = in.ConsumeRandomLengthString(512);
      going = reader.feed(chunk);
    }
    if (going) reader.finish();
    if (auto result = reader.result(kind))
      (void)framework::Json(*result).dump();
    else
      (void)framework::Json(result.error().message).dump();
    return 0;
  }
  if (mode == 1) {
    // One line, as the reader hands it on.
    (void)server::parse_stream_event(in.ConsumeRemainingBytesAsString());
    return 0;
  }
  if (mode == 2) {
    // A failed request's status and body.
    const auto status = in.ConsumeIntegral<std::uint16_t>();
    const auto error = server::claude_error_message(status, in.ConsumeRemainingBytesAsString());
    (void)server::is_retryable(error);
    return 0;
  }
  // A one-shot reply's JSON.
  if (auto reply = framework::json::parse(in.ConsumeRemainingBytesAsString())) {
    (void)server::read_claude_reply(*reply);
    if (reply->is_object())
      if (auto content = reply->find("content"); content != reply->end() && content->is_array())
        for (const auto& block : *content) (void)server::text_of_content_block(block);
  }
  return 0;
}
