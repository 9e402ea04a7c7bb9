#pragma once
// The quiz the card offers after an explanation: three multiple-choice questions asked of
// the model about the script the card played, checked and cleaned before the page gets
// them. Nothing is stored.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "server/server.hpp"

namespace lib {
class Commands;
}

namespace quiz {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::quiz";
inline constexpr std::size_t kSceneLimit = 24'000;  // characters sent of the script
inline constexpr std::size_t kMaxQuestions = 5;

struct Question {
  std::string question;
  std::vector<std::string> choices;
  std::uint64_t answer = 0;
  std::string why;
  bool operator==(const Question&) const = default;
};

struct Quiz {
  std::vector<Question> questions;
  framework::Json to_json() const;
};

// The script as sent: its first 24,000 characters, and "\n…" when more were cut.
std::string cut_scene(std::string_view scene);
std::string user_text(std::string_view question, std::string_view title, std::string_view scene);
framework::Json request_body(std::string_view question, std::string_view title,
                             std::string_view scene);
// The model's reply text read strictly as questions (before cleaning); none when it is not
// one of the two accepted shapes.
std::optional<std::vector<Question>> read_questions(std::string_view text);
// Trims, drops the questions that cannot be asked, keeps at most five.
std::vector<Question> clean(std::vector<Question> questions);

// "card_quiz": the whole command, with the session token given (none when signed out).
std::expected<Quiz, std::string> make(const server::AuthContext& auth, std::string_view question,
                                      std::string_view title, std::string_view scene);

// card_quiz.
void register_commands(lib::Commands& commands);

}  // namespace quiz
