#pragma once
// Reading a streamed model answer: the server-sent event lines, what each means, and the
// reader that cuts arriving chunks into lines and keeps the stream's state.
#include <expected>
#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/asks.hpp"
#include "server/server.hpp"

namespace server {

struct StreamEvent {
  enum class Kind { Nothing, Text, StopReason, MessageStop, Failure };
  Kind kind = Kind::Nothing;
  std::string text;     // the text, or the stop reason
  ServerError failure;  // for Failure
};

// One line of the stream, its line end removed.
StreamEvent parse_stream_event(std::string_view line);

// The most answer text one stream may bring: thirty times what the largest token limit a
// request asks for (32,000 tokens) can fill. An answer past it is cut off with a failure,
// and so is a single line longer than that, so that an endless answer holds bounded memory.
inline constexpr std::size_t kMaxAnswerBytes = 4u << 20;

// Takes the body chunk by chunk and hands each text to the callback as soon as its line is
// complete. Returns true from the callback to go on, false to stop.
class StreamReader {
 public:
  using OnText = std::function<bool(std::string_view text)>;
  explicit StreamReader(OnText on_text);

  // One chunk. False once reading must end: the callback asked to stop or a failure came.
  bool feed(std::string_view chunk);
  // The body ended: the bytes left form one last line (the callback's answer is not used).
  void finish();

  bool text_seen() const { return text_seen_; }
  bool stopped() const { return stopped_; }
  const std::string& stop_reason() const { return stop_reason_; }
  const std::optional<ServerError>& failure() const { return failure_; }

  // The stream's outcome by the end rules: a failure, else the stop reason when text came
  // (or the callback stopped), else the no-answer rules of `kind`. A model stream always ends
  // with its stop reason and "message_stop": one whose text came but that ended with neither
  // has broken off, and fails as a chunk that did not arrive does.
  std::expected<std::string, ServerError> result(AskKind kind) const;

 private:
  // False when reading must end.
  bool handle(std::string_view raw_line, bool last);

  OnText on_text_;
  std::string buffer_;
  bool text_seen_ = false;
  bool stopped_ = false;
  bool done_ = false;
  bool stop_seen_ = false;  // a stop-reason event or "message_stop" came
  std::size_t text_bytes_ = 0;
  std::string stop_reason_;
  std::optional<ServerError> failure_;
};

}  // namespace server
