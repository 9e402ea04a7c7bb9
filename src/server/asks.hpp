#pragma once
// Model requests through the maker's server: the request kinds, the messages of an ask, the
// request body, one-shot requests with their retry, the reading of a one-shot reply, and the
// sentence for every failed model request.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "server/server.hpp"

namespace server {

// The position in this list is the kind's number.
enum class AskKind {
  NotebookDrawing,
  Explain,
  Hq3d,
  Hq3dRepair,
  TaskPlan,
  Quiz,
  RedrawDrawing,
  NotebookWords,
  RedrawWords,
};

// The instruction text a kind is sent with.
enum class Instructions { None, DrawingCard, WordsCard, Diagram, Picture3d };

struct KindInfo {
  std::string_view name;  // sent as ?kind=
  std::uint16_t timeout_s;
  Instructions instructions;
  std::string_view effort;  // empty for one-shot kinds
  std::uint32_t max_tokens;  // 0 for one-shot kinds
};

const KindInfo& kind_info(AskKind kind);
std::string_view kind_name(AskKind kind);
std::uint16_t kind_timeout(AskKind kind);
// The instruction text of this build, none while it is not part of it. A streamed kind is
// only sent once its text is there (kind_available).
std::optional<std::string_view> instruction_text(Instructions which);
bool kind_available(AskKind kind);

struct Turn {
  std::string question;
  std::string answer;  // the answer script it got
};

struct AskPrompt {
  std::string question;
  std::vector<Turn> turns;  // oldest first
  std::string screen_context;
  std::optional<std::string> picture;  // PNG bytes of the marked region
  std::uint32_t width = 0, height = 0;
  std::string level_text;
};

struct ClaudeReply {
  std::string text;
  std::string stop_reason;
  bool operator==(const ClaudeReply&) const = default;
};

framework::Json build_ask_messages(const AskPrompt& prompt);
framework::Json build_messages_body(AskKind kind, framework::Json messages,
                                    std::optional<std::string> effort = std::nullopt);

// One-shot: at most two attempts, the second 1.5 s after a retryable failure.
std::expected<framework::Json, ServerError> claude_request(const AuthContext& context,
                                                           AskKind kind,
                                                           const framework::Json& body,
                                                           std::stop_token stop = {});
ClaudeReply read_claude_reply(const framework::Json& reply);
std::optional<std::string> text_of_content_block(const framework::Json& block);
ServerError claude_error_message(std::uint16_t status, std::string_view body);
bool is_retryable(const ServerError& error);

// The wait before a second attempt. Tests put a recorder here so they need not sleep; an
// empty function restores the real wait (which a stop request cuts short).
using Pause = std::function<void(std::chrono::milliseconds, std::stop_token)>;
void set_retry_pause(Pause pause);
void retry_pause(std::chrono::milliseconds delay, std::stop_token stop);

// The headers of every model request after the identity headers and the time-out.
inline constexpr std::string_view kAnthropicVersion = "2026-10-21";
inline constexpr std::string_view kAnthropicBeta = "server-side-fallback-2026-07-01";
inline constexpr std::string_view kModel = "claude-sonnet-5-5";

}  // namespace server
