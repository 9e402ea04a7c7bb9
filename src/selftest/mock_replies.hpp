#pragma once
// The mock's model replies: canned answers streamed as server-sent events, task plans as
// one JSON message, and the markers in a question ("[expired]", "[busy]", "[3d-limit]",
// "[cut]", "[broken]", "[flat]", "[3d]", "[question]", "[pay]", "[mail]") that steer them
// into the failures the real service can have.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "selftest/mock_server.hpp"

namespace selftest {

// Answers shared with the checks that compare against them.
extern const std::string_view kTwistedLadderAnswer;
extern const std::string_view kHandshakeScene;
extern const std::string_view kDnaScene;
extern const std::string_view kBrokenScene;
// The "[mail]" plan's recipient.
inline constexpr std::string_view kMailFirstName = "Priya";
inline constexpr std::string_view kMailAddress = "priya@ex.com";

// A reply the mock will write: a JSON reply with a status, or a stream.
struct ModelReply {
  std::string status;        // "200 OK", "401 Unauthorized", …; empty for a stream
  std::string body;          // the JSON reply's body
  std::string stream_text;   // the streamed answer
  std::string stop_reason;   // "end_turn" or "max_tokens"
  bool is_stream() const { return status.empty(); }
};

// "[expired]" and then "[busy]" (which counts the question); none when neither answers.
std::optional<ModelReply> marker_reply(std::string_view question, BusyCounter& busy);
// The reply for the request's kind and the markers of its question.
ModelReply model_reply(std::string_view target, std::string_view question);
// The plan of a "task_plan" request, as compact JSON text.
std::string plan_json(std::string_view question);
nlohmann::json plan_step(std::string_view action, std::string_view to, std::string_view title,
                         std::string_view text);

// The answer cut into pieces of at most 90 characters, never inside a character.
std::vector<std::string_view> stream_pieces(std::string_view text, std::size_t chars = 90);
// The whole event stream after the head, without the pauses between pieces.
std::vector<std::string> stream_events(std::string_view text, std::string_view stop_reason);
// Writes the reply; streams pause 6 ms after each text piece.
std::expected<void, std::string> write_model_reply(int fd, const ModelReply& reply);

}  // namespace selftest
