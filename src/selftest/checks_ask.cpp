/*
 * Drives the card, the pointer and the marking window through the app's own calls, then reads
 * window visibility, the ask's outcome and the mock server's requests to judge what happened. The
 * steps gather readings and the judges turn plain values into verdicts. The steps share the one
 * card, so their order matters: both follow-ups continue the answer already on it. The signed-out
 * step clears the token override and leaves it cleared for whatever runs later.
 */
#include "selftest/checks_ask.hpp"

#include <fmt/format.h>

#include <cmath>
#include <thread>

#include "asking/askmode.hpp"
#include "asking/card.hpp"
#include "framework/app.hpp"
#include "server/account.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

// Sent with the point event and compared again in judge_pointer, so both sides must use this one
// constant.
constexpr std::string_view kSpotLabel = "lift fan";
constexpr std::string_view kFollowUp = "And what are tensors?";
constexpr std::string_view kBusyQuestion = "[busy] Which muscles move the shoulder?";
constexpr std::string_view kExpiredQuestion = "[expired] What is this?";
constexpr std::string_view kFailedFollowUp = "[expired] And which ones lift the arm?";
constexpr std::string_view kSignedOutQuestion = "Signed out?";

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Polls every 100 ms until the window's visibility is `visible`; the poll at the deadline is
// the last. A window that is gone, or a query that fails, counts as hidden.
bool wait_visibility(framework::App& app, std::string_view label, bool visible,
                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // Read before the look, so giving up takes a look that began at or after the deadline. Read
    // afterwards, a slow query could end the wait on a look begun too early.
    const auto now = Clock::now();
    auto window = app.window(label);
    if ((window && window->is_visible()) == visible) return true;
    if (now >= deadline) return false;
    pause(100ms);
  }
}

// Also serves as an index: the count before an ask is the position of the first request that ask
// sends.
std::size_t request_count(const CheckContext& c) { return model_requests(*c.mock.requests).size(); }

void ask_fresh(CheckContext& c, std::string_view question) {
  ask::start(c.app, std::string(question), askmode::current(c.app));
}

CheckResult red_pointer(CheckContext& c) {
  // The spot is worked out from the picture's own size: in an 800x600 picture it is (200, 300).
  const auto picture = ask::picture_info(c.app);
  if (!picture) return fail_with("no picture for the question");
  const double pw = picture->width, ph = picture->height;
  card::handle_event(c.app, point_event(0, std::pair{pw / 4, ph / 2}, kSpotLabel));
  // Checked apart from the wait below, which treats a missing window as hidden and would use up
  // its 3 s before failing.
  if (!c.app.window("pointer")) return fail_with("no pointer window");
  if (!wait_visibility(c.app, "pointer", true, 3s))
    return fail_with("the pointer window did not show");
  const auto target = pointer::current_target(c.app);
  if (!target) return fail_with("it points at nothing");
  auto verdict = judge_pointer(picture->frame, picture->width, picture->height, target);
  if (!verdict) return verdict;
  // Three widths across is outside a picture of whatever width, so the earlier target must be gone
  // afterwards.
  card::handle_event(c.app, point_event(1, std::pair{3 * pw, 10.0}, "x"));
  if (pointer::current_target(c.app)) return fail_with("a spot outside the picture was pointed at");
  // Puts the pointer back up, because pointer_rows goes on to picture it and then to watch it
  // hide.
  card::handle_event(c.app, point_event(0, std::pair{pw / 4, ph / 2}, kSpotLabel));
  return verdict;
}

std::optional<std::string> text_of(const nlohmann::json& value) {
  // get<std::string>() throws on another JSON type; here that becomes no text.
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

nlohmann::json point_event(int index, std::optional<std::pair<double, double>> spot,
                           std::string_view label) {
  nlohmann::json event{{"type", "point"}, {"index", index}};
  if (!spot) {
    // A step with no spot carries an explicit null point and no label.
    event["point"] = nullptr;
    return event;
  }
  // JSON has no NaN or infinity, so a coordinate that isn't finite is sent as null.
  auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
  // The card page sends the label inside the point; it goes beside it as well.
  event["point"] = {{"x", number(spot->first)}, {"y", number(spot->second)}, {"label", label}};
  event["label"] = label;
  return event;
}

CheckResult judge_pointer(const framework::Rect& frame, std::uint32_t width, std::uint32_t height,
                          const std::optional<pointer::Target>& target) {
  if (!target) return fail_with("it points at nothing");
  // The expected spot is in screen units, taken from the frame and not from the picture's pixels.
  // A frame at (100, 50) of 800 by 600 gives (300, 350), whatever the picture's resolution.
  const double ex = frame.x + 0.25 * frame.width, ey = frame.y + 0.5 * frame.height;
  const double tx = target->x, ty = target->y;
  // Written as a negated "within" so that a NaN coordinate fails; a plain "greater than 1.5" would
  // let it pass.
  if (!(std::abs(tx - ex) <= 1.5) || !(std::abs(ty - ey) <= 1.5) || target->label != kSpotLabel)
    return fail_with(fmt::format("it points at ({:.0f}, {:.0f}) {}, not ({:.0f}, {:.0f}) \"{}\"", tx,
                                 ty, debug_quoted(target->label), ex, ey, kSpotLabel));
  // The last words, about a spot outside, are borne out by red_pointer, which returns this text
  // only after that check has passed. Width and height serve only this text.
  return fmt::format(
      "at ({:.0f}, {:.0f}) on screen for ({:.0f}, {:.0f}) in the {}x{} picture; none for a spot "
      "outside it",
      tx, ty, width / 4.0, height / 2.0, width, height);
}

CheckResult judge_follow_up(const nlohmann::json& body, std::string_view drawn) {
  const auto roles = message_roles(body);
  // The count is tested first, since the three roles are indexed right after it.
  if (roles.size() != 3 || !follow_up_roles(roles[0], roles[1], roles[2])) {
    std::string list;
    for (std::size_t i = 0; i < roles.size(); ++i) list += (i ? ", " : "") + debug_quoted(roles[i]);
    return fail_with(fmt::format("messages were [{}]", list));
  }
  const auto& messages = body["messages"];
  // A const JSON operator[] must not be given a missing key, hence the contains test before it.
  const auto answer = messages[1].is_object() && messages[1].contains("content")
                          ? text_of(messages[1]["content"])
                          : std::nullopt;
  // Counted in bytes. Content given as an array of blocks yields no text and fails here too.
  if (!answer || answer->size() < 100) return fail_with("the first answer was not sent back");
  // Only reported in the row's text; a picture that was dropped doesn't fail the check.
  bool picture_kept = false;
  if (messages[0].is_object() && messages[0].contains("content")) {
    const auto& content = messages[0]["content"];
    // Each test guards the next: content[0] needs a filled array, and value() throws on anything
    // but an object. A block without a type compares as null.
    picture_kept = content.is_array() && !content.empty() && content[0].is_object() &&
                   content[0].value("type", nlohmann::json()) == "image";
  }
  return fmt::format("{}; talk of 3 messages, picture kept: {}", drawn, picture_kept);
}

std::string outcome_text(const ask::AskOutcome& outcome) {
  // debug_outcome wraps it in "Some(…)".
  auto text = debug_outcome(outcome);
  // Drops the five characters of "Some(" and the closing bracket, six in all: "Some(Outcome)" has
  // 13 characters, and the 7 from position 5 are "Outcome".
  if (text.starts_with("Some(") && text.ends_with(")")) text = text.substr(5, text.size() - 6);
  return text;
}

CheckResult judge_busy(const ask::AskOutcome& outcome, std::string_view drawn) {
  // Exactly two: one attempt would mean no retry took place, three that the retry failed as well.
  if (outcome.attempts != 2) return fail_with(fmt::format("attempts: {}", outcome.attempts));
  return fmt::format("{}; answered on the 2nd try", drawn);
}

CheckResult judge_expired(const ask::AskOutcome& outcome) {
  // All three must agree: the code, the failed state and the wish for a sign-in. The passing row
  // shows the message the outcome carries, or nothing if it has none.
  if (outcome.error_code == std::optional<std::string>("invalid_token") && !outcome.ok &&
      outcome.sign_in_needed)
    return outcome.error_message.value_or("");
  return fail_with(outcome_text(outcome));
}

CheckResult judge_signed_out(const ask::AskOutcome& outcome, std::size_t requests_before,
                             std::size_t requests_after) {
  // An outcome without an error code differs from this value too, so an ask that succeeded fails
  // the check.
  if (outcome.error_code != std::optional<std::string>("signed_out"))
    return fail_with(outcome_text(outcome));
  if (requests_after != requests_before) return fail_with("a request was sent without a sign-in");
  return std::string("\"Sign in to ask\", nothing sent");
}

Flow pointer_rows(CheckContext& c) {
  auto start = Clock::now();
  const auto result = red_pointer(c);
  record(c.report, "Red pointer goes to the spot the step names", start, result);
  // Without a pointer there is nothing to picture or to hide, so the other two rows are left out
  // while the run goes on.
  if (!result) return Flow::Next;
  pause(1200ms);
  start = Clock::now();
  record_soft(c.report, "Pointer picture", start,
              window_picture(c.report.folder, c.app, "pointer", "pointer.png"));
  card::handle_event(c.app, point_event(2, std::nullopt, ""));
  // Taken after the event is sent, so the row times only the hiding.
  start = Clock::now();
  record(c.report, "Red pointer goes away for a step with no spot", start,
         wait_visibility(c.app, "pointer", false, 3s) ? CheckResult("pointer window hidden")
                                                     : fail_with("the pointer is still up"));
  return Flow::Next;
}

Flow mark_fades_row(CheckContext& c) {
  // The mark was drawn before this step, so the row's time counts from here and not from the ask.
  const auto start = Clock::now();
  record(c.report, "Mark fades after asking", start,
         wait_visibility(c.app, "mark", false, 8s) ? CheckResult("marking window hidden")
                                                  : fail_with("the marking window is still up"));
  return Flow::Next;
}

Flow follow_up_row(CheckContext& c) {
  const auto start = Clock::now();
  // Run on the spot: each early return becomes the verdict, and the row is recorded once whichever
  // way it ends.
  auto result = [&]() -> CheckResult {
    const auto before = request_count(c);
    ask::follow_up(c.app, std::string(kFollowUp));
    auto drawn = wait_card_drawn(c.app, kFollowUp);
    if (!drawn) return drawn;
    const auto requests = model_requests(*c.mock.requests);
    // Guards the index below; requests[before] is the first one sent after the count was taken.
    if (requests.size() <= before) return fail_with("no request");
    return judge_follow_up(requests[before].body, *drawn);
  }();
  record(c.report, "Follow-up question", start, result);
  return Flow::Next;
}

Flow busy_server_row(CheckContext& c) {
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    ask_fresh(c, kBusyQuestion);
    auto drawn = wait_card_drawn(c.app, kBusyQuestion);
    if (!drawn) return drawn;
    // The card shows an answer by now, but only the outcome tells how many attempts it took.
    const auto outcome = ask::current_answer(c.app);
    if (!outcome) return fail_with("attempts: 0");
    return judge_busy(*outcome, *drawn);
  }();
  record(c.report, "Busy server (529): tried again", start, result);
  return Flow::Next;
}

Flow failed_follow_up_rows(CheckContext& c) {
  auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    // Noted before the failing ask, as the answer the card must come back to. With none drawn
    // there is nothing to lose, and the row fails at once.
    const auto before = card_drawn(c.app);
    if (!before) return fail_with("no answer on the card to follow: " + debug_card_state(c.app));
    ask::follow_up(c.app, std::string(kFailedFollowUp));
    auto outcome = wait_outcome(c.app, kFailedFollowUp);
    if (!outcome) return fail_with(outcome.error());
    // Here success is the failure: the row is about what the card does after an error.
    if (outcome->ok) return fail_with("the follow-up did not fail");
    // The page brings the answer back: its state shows that answer, drawn and finished, again.
    const bool kept = poll_until(5s, [&] {
      auto now = card_drawn(c.app);
      return now && now->title == before->title && now->steps == before->steps;
    });
    if (!kept) return fail_with("the card lost its answer: " + debug_card_state(c.app));
    return CheckResult(fmt::format("\"{}\" still on the card, {} steps", before->title, before->steps));
  }();
  record(c.report, "A failed follow-up leaves the answer on the card", start, result);
  // Lets the card finish drawing before it is pictured; the clock restarts so that the pause isn't
  // counted.
  pause(500ms);
  start = Clock::now();
  record_soft(c.report, "Card picture (failed follow-up)", start,
              window_picture(c.report.folder, c.app, "card", "card-followup-failed.png"));
  return Flow::Next;
}

Flow expired_sign_in_rows(CheckContext& c) {
  auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    ask_fresh(c, kExpiredQuestion);
    auto outcome = wait_outcome(c.app, kExpiredQuestion);
    if (!outcome) return fail_with(outcome.error());
    return judge_expired(*outcome);
  }();
  record(c.report, "Expired sign-in is told on the card", start, result);
  pause(500ms);
  start = Clock::now();
  record_soft(c.report, "Card picture (error)", start,
              window_picture(c.report.folder, c.app, "card", "card-error.png"));
  return Flow::Next;
}

Flow signed_out_row(CheckContext& c) {
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    // The override goes before the count and the ask, so the ask already runs without it.
    account::set_token_override(std::nullopt);
    const auto before = request_count(c);
    ask_fresh(c, kSignedOutQuestion);
    auto outcome = wait_outcome(c.app, kSignedOutQuestion);
    if (!outcome) return fail_with(outcome.error());
    // Counted again only once the outcome is in, so a request sent during the ask shows up as a
    // difference.
    return judge_signed_out(*outcome, before, request_count(c));
  }();
  record(c.report, "Signed out: asks to sign in, sends nothing", start, result);
  // Leaves no error card on screen for the steps that follow.
  if (auto card_window = c.app.window("card")) {
    card::reset(c.app);
    card_window->hide();
  }
  return Flow::Next;
}

}  // namespace selftest
