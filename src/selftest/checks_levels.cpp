// The answer reuse, Try again and level slider checks. They drive the card as its page
// would (card events handed to the event body on the run thread) and judge what reached
// the mock server by the entries its request log gained meanwhile.
#include "selftest/checks_levels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "asking/ask.hpp"
#include "asking/askmode.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "asking/level.hpp"
#include "selftest/checks_saved.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using settings::ExplainLevel;

// Compared with the whole path including the query, so a redraw sent as kind=notebook, the kind
// judge_next_question expects of a new question, is refused.
constexpr std::string_view kRedrawPath = "/v1/claude/messages?kind=other";
// A lower bound in bytes on the first system block, used to recognise the long instructions
// without comparing their wording.
constexpr std::size_t kInstructionBytes = 5000;

// The checks note this number before acting and compare it afterwards. It also serves as the index
// of the first request to follow, which relies on the log only being appended to.
std::size_t request_count(CheckContext& c) { return model_requests(*c.mock.requests).size(); }

// Locks just for this read, so a poll on it leaves the history free between tries for the saving
// it waits for.
std::size_t history_count(framework::App& app) {
  auto locked = history::state(app).lock();
  return locked->entries.size();
}

// An empty id and an unreadable answer both give empty text, which then fails the comparison in
// judge_redraw_request unless the request's answer is empty too.
std::string saved_answer_text(framework::App& app, std::string_view id) {
  if (id.empty()) return {};
  auto locked = history::state(app).lock();
  return ask::read_answer(locked->folder, id).value_or(std::string());
}

// The id of the entry shown most recently: the sample entry once the sample question was
// asked again and replaced.
std::string first_history_id(framework::App& app) {
  // Any unexpected shape, including an empty history, gives an empty id instead of an exception;
  // the rows that use the id then run with it and report their own failures.
  const auto items = history::list(app, std::nullopt);
  if (!items.is_array() || items.empty() || !items[0].is_object()) return {};
  const auto id = items[0].find("id");
  return id != items[0].end() && id->is_string() ? id->get<std::string>() : std::string();
}

CheckResult same_question_again(CheckContext& c) {
  const auto before = request_count(c);
  ask::start(c.app, std::string(kMarkQuestion), askmode::current(c.app));
  auto drawn = wait_card_drawn(c.app, kMarkQuestion);
  if (!drawn) return drawn;
  // Read only after the card has drawn this question, so that the outcome belongs to this ask and
  // not to the one before.
  const auto outcome = ask::current_answer(c.app);
  if (!outcome) return fail_with("no outcome");
  // Two independent signs are required: the program's own flag that the answer came from history,
  // and a request log that has not grown.
  if (!outcome->shown_from_history)
    return fail_with(fmt::format("it was asked again ({} attempt(s)); saved answers: {}",
                                 outcome->attempts, history_count(c.app)));
  if (request_count(c) > before) return fail_with("a request reached the server");
  return fmt::format("{}; nothing sent", *drawn);
}

CheckResult try_again(CheckContext& c) {
  const auto before = request_count(c);
  card::handle_event(c.app, Json{{"type", "retry"}});
  if (!poll_until(10s, [&] { return request_count(c) > before; }))
    return fail_with("Try again sent nothing");
  // The row before leaves an outcome marked as shown from history, so waiting for one without that
  // mark tells the new answer from the old.
  const bool fresh = poll_until(30s, [&] {
    const auto outcome = ask::current_answer(c.app);
    return outcome && outcome->ok && !outcome->shown_from_history;
  });
  if (!fresh)
    return fail_with(fmt::format("no fresh answer: {}", debug_outcome(ask::current_answer(c.app))));
  // The result is ignored: this only gives the card time to draw, and a slow drawing does not fail
  // this row.
  drawn_within(c.app, 10);
  // Saving may finish after the answer is shown, hence the poll. A first entry with timesShown 0
  // is taken as the sign that the new answer has replaced the one shown again earlier.
  const bool replaced = poll_until(5s, [&] {
    const auto items = history::list(c.app, std::nullopt);
    if (!items.is_array() || items.empty() || !items[0].is_object()) return false;
    const auto shown = items[0].find("timesShown");
    return shown != items[0].end() && shown->is_number() && shown->get<double>() == 0;
  });
  if (!replaced) return fail_with("the fresh answer was not saved in place of the old one");
  return fmt::format("asked the server again; the saved answer was replaced ({} saved)",
                     history_count(c.app));
}

CheckResult kid_redraw(CheckContext& c, const std::string& id) {
  const auto before = request_count(c);
  move_level_slider(c.app, false);
  if (!poll_until(10s, [&] { return request_count(c) > before; }))
    return fail_with("moving the slider sent nothing");
  // The index is valid because the poll above has seen the count rise past it.
  const auto request = model_requests(*c.mock.requests)[before];
  // Both expected texts come from the program itself: the saved answer by its id, and the message
  // that ask::redraw_message builds for this level.
  const auto judged = judge_redraw_request(request, saved_answer_text(c.app, id),
                                           ask::redraw_message(ExplainLevel::Kid, false));
  if (!judged) return fail_with(judged.error());
  if (!drawn_within(c.app, 30))
    return fail_with(fmt::format("the card did not draw it: {}", debug_card_state(c.app)));
  if (!wait_kid_kept(c.app, id))
    return fail_with(fmt::format("not kept with the saved answer (levels {})",
                                 debug_levels(kept_levels(c.app, id))));
  // Asked for once more just for the detail text; if the card has no drawing at this moment, the
  // text shows 0 steps and no title.
  const auto card = card_drawn(c.app);
  return fmt::format("kind=other, talk + answer + level sent; {} steps, \"{}\"; kept with the "
                     "saved answer",
                     card ? card->steps : 0, card ? card->title : std::string());
}

CheckResult back_to_normal(CheckContext& c) {
  const auto before = request_count(c);
  move_level_slider(c.app, true);
  if (!drawn_within(c.app, 10))
    return fail_with(fmt::format("the card did not draw it: {}", debug_card_state(c.app)));
  if (request_count(c) != before) return fail_with("a request reached the server");
  const auto level = ask::current_level(c.app);
  if (level != ExplainLevel::Normal)
    return fail_with(fmt::format("the level picked last is {}", settings::explain_level_name(level)));
  return std::string("drawn at once, nothing sent; Normal is remembered for the next answer");
}

CheckResult kept_after_opening(CheckContext& c, const std::string& id) {
  const auto opened = history::open(c.app, id);
  if (!opened) return fail_with(opened.error());
  drawn_within(c.app, 10);
  // Counted after the entry is open and drawn, so that only what the slider causes is judged.
  const auto before = request_count(c);
  move_level_slider(c.app, false);
  // The opened drawing is still on the card, and drawn_within would accept it at once. The pause
  // gives the slider's event time to take effect first.
  std::this_thread::sleep_for(300ms);
  if (!drawn_within(c.app, 10))
    return fail_with(fmt::format("the card did not draw it: {}", debug_card_state(c.app)));
  if (request_count(c) != before) return fail_with("a request reached the server");
  return fmt::format("levels kept {}; Like I'm 10 drawn with nothing sent",
                     debug_levels(kept_levels(c.app, id)));
}

// Expects the Kid level because kept_after_opening has just moved the slider there; run on its own
// or after back_to_normal, it would judge against the wrong level.
CheckResult next_question_level(CheckContext& c) {
  const auto before = request_count(c);
  ask::start_without_mark(c.app, std::string(kSecondQuestion), askmode::current(c.app));
  auto drawn = wait_card_drawn(c.app, kSecondQuestion);
  if (!drawn) return drawn;
  const auto requests = model_requests(*c.mock.requests);
  // Judges the first new request under this path and skips others logged in between.
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].path.find("/v1/claude/") != std::string::npos)
      return judge_next_question(requests[i], ask::level_text(ExplainLevel::Kid, false), *drawn);
  return fail_with("no request");
}

// Settings back at Normal, the second question's entries out of History and the sample
// answer on the card again, for the checks that follow. Nothing here fails a row.
void put_back(CheckContext& c, const std::string& id) {
  settings::set_explain_level(c.app, ExplainLevel::Normal);
  // The second question's answer may still be on its way to disk. More than one entry means it has
  // arrived; without the wait the loop below could miss it.
  poll_until(4s, [&] { return history_count(c.app) > 1; });
  std::vector<std::string> second;
  const auto items = history::list(c.app, 10);
  if (items.is_array())
    for (const auto& item : items) {
      if (!item.is_object()) continue;
      const auto question = item.find("question");
      const auto item_id = item.find("id");
      if (question != item.end() && question->is_string() && *question == kSecondQuestion &&
          item_id != item.end() && item_id->is_string())
        second.push_back(item_id->get<std::string>());
    }
  // The ids are gathered first and removed here, so the list is not changed while it is being
  // walked. Each lock ends with its round and is gone before history::open runs.
  for (const auto& gone : second) {
    auto locked = history::state(c.app).lock();
    history::forget_id(*locked, gone);
  }
  (void)history::open(c.app, id);
  drawn_within(c.app, 10);
}

}  // namespace

// Sends the same event as the card's page does. The flag chooses between the two levels used here:
// true is normal, false is kid.
void move_level_slider(framework::App& app, bool normal) {
  card::handle_event(app, Json{{"type", "level"}, {"level", normal ? "normal" : "kid"}});
}

// Tells only that some drawing is on the card, not which one: a drawing already there satisfies it
// at once.
bool drawn_within(framework::App& app, int seconds) {
  return poll_until(std::chrono::seconds(seconds), [&] { return card_drawn(app).has_value(); });
}

std::vector<ExplainLevel> kept_levels(framework::App& app, std::string_view id) {
  auto locked = history::state(app).lock();
  return ask::saved_levels(*locked, id);
}

// kept_levels locks and unlocks on each try, so the saving can get at the history between tries.
// False means that 5 seconds passed without the level.
bool wait_kid_kept(framework::App& app, std::string_view id) {
  return poll_until(5s, [&] {
    const auto levels = kept_levels(app, id);
    return std::find(levels.begin(), levels.end(), ExplainLevel::Kid) != levels.end();
  });
}

// An empty list gives "[]"; the separator is put before every element but the first.
std::string debug_levels(const std::vector<ExplainLevel>& levels) {
  std::string out = "[";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i) out += ", ";
    out += settings::explain_level_name(levels[i]);
  }
  return out + "]";
}

std::string debug_roles(const std::vector<std::string>& roles) {
  std::string out = "[";
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (i) out += ", ";
    out += debug_quoted(roles[i]);
  }
  return out + "]";
}

// Checks path, instructions, roles, answer and last message in that order, and the error names the
// first one that is wrong. The later steps rely on the earlier ones, such as the body being an
// object.
std::expected<void, std::string> judge_redraw_request(const MockRequest& request,
                                                      std::string_view answer,
                                                      std::string_view instruction) {
  if (request.path != kRedrawPath) return std::unexpected(fmt::format("path {}", request.path));
  const auto& body = request.body;
  // A lambda called on the spot, so that each missing piece can end the test early. The system
  // prompt must be a list of blocks; a plain string is refused, and only the first block is
  // measured.
  const auto instructions = [&] {
    if (!body.is_object()) return false;
    const auto stream = body.find("stream");
    if (stream == body.end() || *stream != true) return false;
    const auto system = body.find("system");
    if (system == body.end() || !system->is_array() || system->empty()) return false;
    const auto& block = (*system)[0];
    if (!block.is_object() || !block.contains("text") || !block["text"].is_string()) return false;
    return block["text"].get_ref<const std::string&>().size() >= kInstructionBytes;
  }();
  if (!instructions)
    return std::unexpected(std::string("not a streamed request with the notebook instructions"));
  // Filled side by side, so one index fits both; a message without a string role is left out of
  // both. The pointers refer into request.body and hold as long as the request does.
  std::vector<std::string> roles;
  std::vector<const nlohmann::json*> messages;
  if (body.contains("messages") && body["messages"].is_array())
    for (const auto& message : body["messages"]) {
      if (!message.is_object() || !message.contains("role") || !message["role"].is_string())
        continue;
      roles.push_back(message["role"].get<std::string>());
      messages.push_back(&message);
    }
  // The count is tested first, which makes the indexes 0 to 2 valid here and below. A redraw is a
  // follow-up: the question, the answer, then the level's message.
  if (roles.size() != 3 || !follow_up_roles(roles[0], roles[1], roles[2]))
    return std::unexpected(fmt::format("messages were {}", debug_roles(roles)));
  // The answer must be a plain string equal to the saved one byte for byte; the same text inside a
  // block does not pass.
  const auto& said = *messages[1];
  if (!said.contains("content") || !said["content"].is_string() ||
      said["content"].get_ref<const std::string&>() != answer)
    return std::unexpected(std::string("the answer on the card did not go along"));
  std::string last;
  const auto& asked = *messages[2];
  bool matches = false;
  if (asked.contains("content") && asked["content"].is_array() && !asked["content"].empty() &&
      asked["content"][0].is_object() && asked["content"][0].contains("text") &&
      asked["content"][0]["text"].is_string()) {
    last = asked["content"][0]["text"].get<std::string>();
    matches = last == instruction;
  } else if (asked.contains("content") && asked["content"].is_string()) {
    // A plain string is kept only for the error message; matches stays false, since the level's
    // message is expected inside a block.
    last = asked["content"].get<std::string>();
  }
  if (!matches)
    return std::unexpected(
        fmt::format("the last message was not the level's: {}", cut_chars(last, 80)));
  return {};
}

// Any missing piece on the way to the first block's text leaves text empty, and the request is
// then refused with its path in the message.
CheckResult judge_next_question(const MockRequest& request, std::string_view level_line,
                                std::string_view drawn) {
  std::string text;
  const auto& body = request.body;
  if (body.is_object() && body.contains("messages") && body["messages"].is_array() &&
      !body["messages"].empty()) {
    const auto& first = body["messages"][0];
    if (first.is_object() && first.contains("content") && first["content"].is_array() &&
        !first["content"].empty() && first["content"][0].is_object() &&
        first["content"][0].contains("text") && first["content"][0]["text"].is_string())
      text = first["content"][0]["text"].get<std::string>();
  }
  // An empty level line is ruled out because find would report it at position 0 of any text, and
  // the check would pass without proving anything.
  if (request.path.ends_with("kind=notebook") && !level_line.empty() &&
      text.find(level_line) != std::string::npos)
    return fmt::format("{}; asked at Like I'm 10", drawn);
  return fail_with(
      fmt::format("{} without the level's line: {}", request.path, cut_chars(text, 120)));
}

// The rows form a chain, each starting from what the one before left: a saved answer, its
// replacement, the kept Kid level, the slider at Normal, and then at Kid for the next question. A
// failed row does not stop the rest, so one failure can cause others after it.
Flow feature_level_rows(CheckContext& c) {
  // The main run's last ask leaves the sample answer in History; its saving may still be
  // under way.
  poll_until(4s, [&] { return history_count(c.app) > 0; });

  auto start = Clock::now();
  record(c.report, "Same mark and question again: the saved answer, free", start,
         same_question_again(c));
  start = Clock::now();
  record(c.report, "Try again asks afresh", start, try_again(c));
  history_rows(c);

  // The sample entry: shown last, since Try again replaced it in place.
  const std::string id = first_history_id(c.app);

  start = Clock::now();
  record(c.report, "Level slider: Like I'm 10 draws the same answer again", start,
         kid_redraw(c, id));
  // Lets the new drawing settle on the card before the picture is taken.
  std::this_thread::sleep_for(700ms);
  start = Clock::now();
  record_soft(c.report, "Card picture (level slider at Like I'm 10)", start,
              window_picture(c.report.folder, c.app, "card", "card-level.png"));
  start = Clock::now();
  record(c.report, "Level slider: back to Normal at once", start, back_to_normal(c));
  start = Clock::now();
  record(c.report, "Level slider: a kept level comes back after opening it again", start,
         kept_after_opening(c, id));
  start = Clock::now();
  record(c.report, "Level slider: the next answer starts at the level picked last", start,
         next_question_level(c));
  // Called last because the earlier rows need the level and entries that it resets.
  put_back(c, id);
  return Flow::Next;
}

}  // namespace selftest
