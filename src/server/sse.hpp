#pragma once
// Reading a streamed model answer: the server-sent event lines, what each means, and the
// reader that cuts arriving chunks into lines and keeps the stream's state.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/asks.hpp"
#include "server/server.hpp"

namespace server {

struct StreamEvent {
  enum class Kind { Nothing, Text, StopReason, Failure };
  Kind kind = Kind::Nothing;
  std::string text;     // the text, or the stop reason
  ServerError failure;  // for Failure
};

// One line of the stream, its line end removed.
StreamEvent parse_stream_event(std::string_view line);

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
  // (or the callback stopped), else the no-answer rules of `kind`.
  std::expected<std::string, ServerError> result(AskKind kind) const;

 private:
  // False when reading must end.
  bool handle(std::string_view raw_line, bool last);

  OnText on_text_;
  std::string buffer_;
  bool text_seen_ = false;
  bool stopped_ = false;
  bool done_ = false;
  std::string stop_reason_;
  std::optional<ServerError> failure_;
};

}  // namespace server
