/*
 * Turns the bytes of a streamed answer into text for a callback and one final outcome.
 * StreamReader::feed cuts chunks into lines, handle repairs each line and has parse_stream_event
 * classify it, and the reader's flags record what came. Call feed for each chunk until it returns
 * false or the body ends, then finish, then result, which judges the stream from those flags
 * alone. Once done_ is set, feed and finish do nothing more.
 */
#include "server/sse.hpp"

#include <nlohmann/json.hpp>

#include "base/encoding.hpp"
#include "framework/json.hpp"

namespace server {
namespace {

// Events are read with the unordered JSON type: nothing keeps their key order and it
// parses faster.
using nlohmann::json;

constexpr std::string_view kReportedError = "The Claude API reported an error.";
constexpr std::string_view kTooLong =
    "The answer ran far past the length an answer can have and was stopped. Try again.";
constexpr std::string_view kCutShort =
    "The answer broke off: the stream ended before the answer did. Try again.";

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

StreamEvent failure(std::uint16_t status, std::string message) {
  StreamEvent e;
  e.kind = StreamEvent::Kind::Failure;
  e.failure = {std::move(message), std::nullopt, status};
  return e;
}

// The message is used only when the error also has a string type; otherwise the general sentence
// goes out with status 400. An "overloaded_error" gets 529 and a fixed sentence, whatever message
// came with it.
StreamEvent error_event(const json& event) {
  const json* error = member(event, "error");
  const std::string* type = error && error->is_object() ? string_member(*error, "type") : nullptr;
  const std::string* message = type ? string_member(*error, "message") : nullptr;
  auto own = [&] { return message ? *message : std::string(kReportedError); };
  if (type && *type == "api_error") return failure(500, own());
  if (type && *type == "overloaded_error")
    return failure(529, "Claude is very busy right now. Try again in a minute.");
  return failure(400, own());
}

}  // namespace

StreamEvent parse_stream_event(std::string_view line) {
  StreamEvent none;
  if (line.size() <= 4 || !line.starts_with("data:")) return none;
  auto rest = trim(line.substr(5));
  // A payload that does not parse becomes a discarded value and then a Nothing event, so one bad
  // line does not end the stream.
  auto event = framework::json::parse<json>(rest).value_or(json::value_t::discarded);
  if (event.is_discarded() || !event.is_object()) return none;
  const std::string* type = string_member(event, "type");
  if (!type) return none;

  if (*type == "content_block_delta") {
    const json* delta = member(event, "delta");
    if (!delta || !delta->is_object()) return none;
    const std::string* delta_type = string_member(*delta, "type");
    const std::string* text = string_member(*delta, "text");
    // Deltas of other types are skipped, but an empty string in a text delta still counts as text.
    if (!delta_type || *delta_type != "text_delta" || !text) return none;
    StreamEvent e;
    e.kind = StreamEvent::Kind::Text;
    e.text = *text;
    return e;
  }
  if (*type == "message_delta") {
    const json* delta = member(event, "delta");
    if (!delta || !delta->is_object()) return none;
    const std::string* reason = string_member(*delta, "stop_reason");
    // A null or missing stop reason is no event, so it does not mark the stream as ended.
    if (!reason) return none;
    StreamEvent e;
    e.kind = StreamEvent::Kind::StopReason;
    e.text = *reason;
    return e;
  }
  if (*type == "message_stop") {
    StreamEvent e;
    e.kind = StreamEvent::Kind::MessageStop;
    return e;
  }
  if (*type == "error") return error_event(event);
  return none;
}

StreamReader::StreamReader(OnText on_text) : on_text_(std::move(on_text)) {}

// Between calls buffer_ holds only the start of an unfinished line. If one chunk ends in "data: {"
// and the next is "}" plus a newline plus "da", the first line is joined in buffer_ and handled,
// and "da" is kept for the next call.
bool StreamReader::feed(std::string_view chunk) {
  if (done_) return false;
  auto stop = [this] {
    done_ = true;
    buffer_.clear();
    return false;
  };
  auto too_long = [&] {
    failure_ = mark_final(error_from_message(std::string(kTooLong)));
    return stop();
  };
  // Complete the line that earlier chunks began.
  if (!buffer_.empty()) {
    auto nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      // The size is tested before appending, so buffer_ never grows past the limit while a line
      // stays unfinished.
      if (buffer_.size() + chunk.size() > kMaxAnswerBytes) return too_long();
      buffer_.append(chunk);
      return true;
    }
    if (buffer_.size() + nl + 1 > kMaxAnswerBytes) return too_long();
    buffer_.append(chunk.substr(0, nl + 1));
    chunk.remove_prefix(nl + 1);
    const bool go_on = handle(buffer_, false);
    // Needed when the chunk ended exactly at the newline: the loop below then does not run, and
    // the handled line would otherwise be joined to the next chunk.
    buffer_.clear();
    if (!go_on) return stop();
  }
  // Whole lines straight from the chunk; only an unfinished tail is copied.
  while (!chunk.empty()) {
    auto nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      if (chunk.size() > kMaxAnswerBytes) return too_long();
      buffer_.assign(chunk);
      break;
    }
    if (!handle(chunk.substr(0, nl + 1), false)) return stop();
    chunk.remove_prefix(nl + 1);
  }
  return true;
}

// Handles an unterminated last line even though done_ is already set. The result of handle is
// dropped, but a failure or stop reason in that line is still recorded for result.
void StreamReader::finish() {
  if (done_) return;
  done_ = true;
  if (!buffer_.empty()) handle(buffer_, true);
  buffer_.clear();
}

bool StreamReader::handle(std::string_view raw, bool last) {
  std::string repaired;
  std::string_view line = raw;
  // The check runs on a whole line, not on a chunk, so a character split between two chunks is
  // joined before it is judged. The repaired string is declared outside the block because line
  // points into it until parsing is over.
  if (!is_valid_utf8(line)) {
    repaired = repair_utf8(line);
    line = repaired;
  }
  while (!line.empty() && (line.back() == '\r' || (!last && line.back() == '\n')))
    line.remove_suffix(1);
  StreamEvent event = parse_stream_event(line);
  switch (event.kind) {
    case StreamEvent::Kind::Text: {
      text_seen_ = true;
      text_bytes_ += event.text.size();
      // The total covers the whole stream. 4,194,304 bytes still pass; the delta that goes beyond
      // them is not handed to the callback, though earlier ones were.
      if (text_bytes_ > kMaxAnswerBytes) {
        failure_ = mark_final(error_from_message(std::string(kTooLong)));
        return false;
      }
      const bool go_on = on_text_ ? on_text_(event.text) : true;
      // On the last line a refusal by the callback does not set stopped_, so result still applies
      // its test for a stream that broke off.
      if (!go_on && !last) {
        stopped_ = true;
        return false;
      }
      return true;
    }
    case StreamEvent::Kind::StopReason:
      stop_reason_ = std::move(event.text);
      stop_seen_ = true;
      return true;
    case StreamEvent::Kind::MessageStop:
      stop_seen_ = true;
      return true;
    case StreamEvent::Kind::Failure:
      failure_ = std::move(event.failure);
      return false;
    case StreamEvent::Kind::Nothing:
      return true;
  }
  return true;
}

// The order of the tests matters: a failure wins even after text was delivered, and a stop by the
// callback comes before the end-marker test, since such a stream has usually not reached its end.
// The returned reason can be empty, for instance when "message_stop" came without a stop reason.
// The broken-off error carries no code, while the errors for an answer without text are marked
// final.
std::expected<std::string, ServerError> StreamReader::result(AskKind kind) const {
  if (failure_) return std::unexpected(*failure_);
  if (stopped_) return stop_reason_;
  if (text_seen_) {
    if (!stop_seen_) return std::unexpected(error_from_message(std::string(kCutShort)));
    return stop_reason_;
  }
  // For these two kinds, reaching the token limit before any text is a success, and the caller
  // must recognise it by the returned "max_tokens".
  if (stop_reason_ == "max_tokens" && (kind == AskKind::Hq3d || kind == AskKind::Hq3dRepair))
    return stop_reason_;
  if (stop_reason_ == "refusal")
    return std::unexpected(mark_final(error_from_message("Claude declined to explain this selection.")));
  return std::unexpected(mark_final(error_from_message("Claude sent no drawing.")));
}

}  // namespace server
