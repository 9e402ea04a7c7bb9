/*
 * Makes a multiple-choice quiz out of an explanation's script with one request to the model. The
 * command and make() first see that there is a script and a session token, then make() builds the
 * request, sends it and reads the reply in two stages. Reading is all or nothing: one malformed
 * question makes the whole reply unreadable. Cleaning comes after and drops single questions that
 * are well formed but cannot be asked. Failures come back as text in the error side of the result.
 */
#include "asking/quiz.hpp"

#include <set>

#include <fmt/format.h>

#include "framework/json.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "server/asks.hpp"
#include "server/clerk.hpp"
#include "base/commands.hpp"

namespace quiz {
namespace {

using framework::Json;

// The counts asked for here are not enforced: clean() accepts up to five questions, with two to
// six choices each.
constexpr std::string_view kInstructions =
    "You write a short quiz that checks whether someone understood an explanation they just "
    "watched.\n"
    "Write exactly 3 multiple-choice questions about the explanation's own content: its key "
    "ideas, the causes and effects it showed, the parts it named and the order of its steps. "
    "Ask about understanding, not trivia or wording. Give each question 4 short choices of a "
    "few words each, exactly one of them right; make the wrong ones believable mistakes a "
    "learner might make. Order the questions from easy to harder. For each, give `why`: one "
    "short sentence saying why the right choice is right. Use the same language as the "
    "person's question (English, or Hinglish/Hindi if they wrote that way). Plain text only: "
    "no markdown, no numbering, no letters before the choices. Vary which position holds the "
    "right answer.";

constexpr std::string_view kUnreadable = "The quiz could not be read. Try again.";

// Unicode white space: a choice of nothing but no-break spaces is as empty as one of spaces.
std::string trim(std::string_view s) { return std::string(framework::utf8::trim(s)); }

// The schema fixes the keys and types only. How many questions and choices there are, and whether
// `answer` points at a choice, is left to clean().
Json schema() {
  Json item = {
      {"type", "object"},
      {"properties",
       {{"question", {{"type", "string"}}},
        {"choices", {{"type", "array"}, {"items", {{"type", "string"}}}}},
        {"answer", {{"type", "integer"}}},
        {"why", {{"type", "string"}}}}},
      {"required", {"question", "choices", "answer", "why"}},
      {"additionalProperties", false}};
  return {{"type", "object"},
          {"properties", {{"questions", {{"type", "array"}, {"items", item}}}}},
          {"required", {"questions"}},
          {"additionalProperties", false}};
}

// The reply text as JSON, with a repeated "questions" or a repeated key inside a question
// object counted as unreadable (a plain parse would keep the last one silently).
std::optional<Json> parse_strictly(const std::string& text) {
  // One object or array that is still open during the parse; the top of the stack is the one being
  // read.
  struct Frame {
    bool object = false;
    bool questions = false;  // the array that holds the questions
    bool question = false;   // an object inside it
    std::set<std::string> keys;
    // The key whose value comes next, so that opened() can tell which member a new array belongs
    // to.
    std::string last_key;
  };
  std::vector<Frame> stack;
  bool repeated = false;
  // Runs before the new frame is pushed, so the top of the stack is still the parent.
  auto opened = [&](bool object) {
    Frame f;
    f.object = object;
    if (!stack.empty()) {
      const Frame& parent = stack.back();
      const bool top = stack.size() == 1;
      // The list of questions sits directly in the root, either under "questions" in an object or
      // as an element of an array. These are the two shapes read_questions() takes.
      if (!object && top && ((parent.object && parent.last_key == "questions") || !parent.object))
        f.questions = true;
      // A question written as an array has no keys to repeat, so only objects are marked.
      if (object && parent.questions) f.question = true;
    }
    stack.push_back(std::move(f));
  };
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: opened(true); break;
      case Json::parse_event_t::array_start: opened(false); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!stack.empty() && parsed.is_string()) {
          Frame& f = stack.back();
          auto key = parsed.get<std::string>();
          // In {"questions":[{"why":"a","why":"b"}]} the second "why" is counted, because its
          // frame is a question. A repeated key elsewhere, such as "note" twice in the root, is
          // let through.
          const bool counted = f.question || (stack.size() == 1 && key == "questions");
          if (!f.keys.insert(key).second && counted) repeated = true;
          f.last_key = std::move(key);
        }
        break;
      case Json::parse_event_t::value: break;
    }
    // Keeps every value: the callback only watches the parse and never filters it.
    return true;
  };
  // Text that does not parse becomes a discarded value, so one test below covers it.
  Json parsed = framework::json::parse(text, callback).value_or(Json::value_t::discarded);
  if (parsed.is_discarded() || repeated) return std::nullopt;
  return parsed;
}

// A fraction, a negative number or a number written as text gives none; 2.0 is a fraction here
// too.
std::optional<std::uint64_t> whole(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Takes an object with the four keys, further keys being ignored, or an array of exactly four
// values in the order question, choices, answer, why. The range of the answer is not looked at: 9
// with four choices passes here and is dropped by clean().
std::optional<Question> read_question(const Json& v) {
  const Json *question, *choices, *answer, *why;
  if (v.is_object()) {
    // All four must be there before at() is used, which throws for a missing key.
    for (auto key : {"question", "choices", "answer", "why"})
      if (!v.contains(key)) return std::nullopt;
    question = &v.at("question");
    choices = &v.at("choices");
    answer = &v.at("answer");
    why = &v.at("why");
  } else if (v.is_array() && v.size() == 4) {
    question = &v[0];
    choices = &v[1];
    answer = &v[2];
    why = &v[3];
  } else {
    return std::nullopt;
  }
  if (!question->is_string() || !why->is_string() || !choices->is_array()) return std::nullopt;
  Question q;
  q.question = question->get<std::string>();
  q.why = why->get<std::string>();
  for (const auto& c : *choices) {
    // Skipping a bad choice instead would shift the ones after it, and `answer` would point at
    // another choice.
    if (!c.is_string()) return std::nullopt;
    q.choices.push_back(c.get<std::string>());
  }
  auto n = whole(*answer);
  if (!n) return std::nullopt;
  q.answer = *n;
  return q;
}

}  // namespace

Json Quiz::to_json() const {
  // Starts as an array so that no questions give [] and not null.
  Json list = Json::array();
  for (const auto& q : questions)
    list.push_back({{"question", q.question}, {"choices", q.choices}, {"answer", q.answer}, {"why", q.why}});
  return Json{{"questions", std::move(list)}};
}

// Counts code points, not bytes. A script of exactly 24,000 is returned unchanged; with 24,001 the
// loop stops at the first byte of the last one, so the cut falls between characters.
std::string cut_scene(std::string_view scene) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < scene.size(); ++i) {
    if ((static_cast<unsigned char>(scene[i]) & 0xC0) == 0x80) continue;
    if (chars == kSceneLimit) return std::string(scene.substr(0, i)) + "\n\u2026";
    ++chars;
  }
  return std::string(scene);
}

std::string user_text(std::string_view question, std::string_view title, std::string_view scene) {
  return fmt::format(
      "The person asked: {}\nThe explanation's title: {}\n\nThe explanation they watched (its "
      "source: the steps, words and labels it showed):\n<explanation>\n{}\n</explanation>\n\n"
      "Write the quiz.",
      trim(question), trim(title), cut_scene(scene));
}

// The fixed instructions stand alone in the cached system block; whatever changes from quiz to
// quiz goes into the user message.
Json request_body(std::string_view question, std::string_view title, std::string_view scene) {
  return Json{
      {"model", server::kModel},
      {"max_tokens", 3000},
      {"system", Json::array({{{"type", "text"},
                               {"text", kInstructions},
                               {"cache_control", {{"type", "ephemeral"}}}}})},
      {"messages", Json::array({{{"role", "user"}, {"content", user_text(question, title, scene)}}})},
      {"output_config", {{"effort", "low"}, {"format", {{"type", "json_schema"}, {"schema", schema()}}}}}};
}

// An empty list is a valid reading and gives an empty vector, which make() reports differently
// from an unreadable reply. A bare list of three questions is refused, since an outer array must
// hold exactly one element, the list itself.
std::optional<std::vector<Question>> read_questions(std::string_view text) {
  auto parsed = parse_strictly(trim(text));
  if (!parsed) return std::nullopt;
  const Json* list = nullptr;
  if (parsed->is_object()) {
    auto it = parsed->find("questions");
    if (it == parsed->end()) return std::nullopt;
    list = &*it;
  } else if (parsed->is_array() && parsed->size() == 1) {
    list = &(*parsed)[0];
  }
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Question> out;
  for (const auto& v : *list) {
    auto q = read_question(v);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

std::vector<Question> clean(std::vector<Question> questions) {
  std::vector<Question> kept;
  for (auto& q : questions) {
    // The limit counts kept questions: of seven read with the first two dropped, the other five
    // all stay.
    if (kept.size() == kMaxQuestions) break;
    q.question = trim(q.question);
    q.why = trim(q.why);
    bool blank_choice = false;
    for (auto& c : q.choices) {
      c = trim(c);
      // A blank choice costs the whole question, as removing it alone would move the later choices
      // away from `answer`.
      if (c.empty()) blank_choice = true;
    }
    // `answer` counts from zero: with four choices 0 to 3 pass and 4 is dropped. An empty `why` is
    // allowed.
    if (q.question.empty() || blank_choice || q.choices.size() < 2 || q.choices.size() > 6 ||
        q.answer >= q.choices.size())
      continue;
    kept.push_back(std::move(q));
  }
  return kept;
}

std::expected<Quiz, std::string> make(const server::AuthContext& auth, std::string_view question,
                                      std::string_view title, std::string_view scene) {
  if (trim(scene).empty())
    return std::unexpected(std::string("There is no explanation on the card to ask about yet."));
  if (!auth.session_token) return std::unexpected(server::signed_out_error().message);
  auto reply = server::claude_request(auth, server::AskKind::Quiz, request_body(question, title, scene));
  if (!reply) return std::unexpected(reply.error().message);
  auto read = server::read_claude_reply(*reply);
  // Tested before the text is read, since a refusal need not hold JSON and would otherwise be
  // reported as unreadable.
  if (read.stop_reason == "refusal")
    return std::unexpected(std::string("Claude would not make a quiz about this one."));
  auto questions = read_questions(read.text);
  if (!questions) return std::unexpected(std::string(kUnreadable));
  Quiz quiz{clean(std::move(*questions))};
  if (quiz.questions.empty())
    return std::unexpected(std::string("The quiz came back empty. Try again."));
  framework::log::info(kLogTarget, "quiz: {} questions", quiz.questions.size());
  return quiz;
}

void register_commands(lib::Commands& commands) {
  commands.task("card_quiz", [](framework::App&, const framework::Invoke&,
                                const lib::Args& args) -> framework::CommandResult {
    const auto scene = args.text("scene");
    // Tested ahead of the token, so that an empty card gets its own message even when no token can
    // be had. make() repeats the test for callers that bring their own token.
    if (trim(scene).empty())
      return std::unexpected(std::string("There is no explanation on the card to ask about yet."));
    auto token = clerk::session_token();
    if (!token) return std::unexpected(token.error().message);
    auto made = make(server::auth_context(*token), args.text("question"), args.text("title"), scene);
    if (!made) return std::unexpected(made.error());
    return made->to_json();
  });
}

}  // namespace quiz
