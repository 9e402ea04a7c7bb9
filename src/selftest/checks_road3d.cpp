// The 3D road's checks. They drive the card and the explain road against the mock, whose
// markers in the question make the 3D ask fail the ways the real service can, and read the
// result from the explain state, the panel and the mock's request log.
#include "selftest/checks_road3d.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "asking/ask.hpp"
#include "asking/askmode.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "base/selftest_mode.hpp"
#include "framework/app.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/report.hpp"
#include "selftest/tools.hpp"

namespace selftest {

using nlohmann::json;

namespace {

constexpr std::string_view kHandoverRow = "3D ask: the card hands over to 3D";
constexpr std::string_view kCutRow = "3D ask: a reply cut short is asked again";
constexpr std::string_view kBrokenRow = "3D ask: code that does not build is fixed";
constexpr std::string_view kLimitRow = "3D ask: today's 3D used up, the quick drawing instead";
constexpr std::string_view kFlatRow = "3D ask: a flat diagram is drawn as it arrives";
constexpr std::string_view kSavedRow = "3D ask: the same ask again is the saved answer";
constexpr std::string_view kHistoryRow = "History opens a 3D answer on the screen";

// Gives the text of the first system block, or empty text for a body of another shape, so the
// judges can report a missing prompt instead of throwing.
std::string system_text(const json& body) {
  if (!body.is_object()) return {};
  auto it = body.find("system");
  if (it == body.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return {};
  auto text = (*it)[0].find("text");
  return text != (*it)[0].end() && text->is_string() ? text->get<std::string>() : std::string();
}

// Empty when the setting is missing or not a text. judge_cut then fails, since empty text is not
// "low".
std::string effort_of(const json& body) {
  if (!body.is_object()) return {};
  auto config = body.find("output_config");
  if (config == body.end() || !config->is_object()) return {};
  auto effort = config->find("effort");
  return effort != config->end() && effort->is_string() ? effort->get<std::string>()
                                                         : std::string();
}

std::size_t message_count(const json& body) {
  if (!body.is_object()) return 0;
  auto it = body.find("messages");
  return it != body.end() && it->is_array() ? it->size() : 0;
}

// Copies the requests logged after `from`, a length read earlier with log_length. The early return
// also keeps the start iterator inside the list.
std::vector<MockRequest> requests_since(const MockHandle& mock, std::size_t from) {
  auto all = model_requests(*mock.requests);
  if (from >= all.size()) return {};
  return {all.begin() + std::ptrdiff_t(from), all.end()};
}

std::size_t log_length(const MockHandle& mock) { return model_requests(*mock.requests).size(); }

// The needle may stand anywhere in the path, and the first match in log order wins. nullopt is how
// the repair judges learn that no second request was sent.
std::optional<json> first_body_with(const std::vector<MockRequest>& requests,
                                    std::string_view needle) {
  for (const auto& r : requests)
    if (r.path.find(needle) != std::string::npos) return r.body;
  return std::nullopt;
}

// Packs three states into one number: 0 hidden, 1 visible, 2 no window. judge_handover objects
// only to 1, so a card that is gone passes just like a hidden one.
int window_visible(const std::optional<framework::Window>& window) {
  if (!window) return 2;
  return window->is_visible() ? 1 : 0;
}

// A failure that ended_undrawn recognises is written directly as "fail"; any other result, passes
// included, goes through record.
void record_3d(SelftestReport& report, std::string_view row, Clock::time_point start,
               const CheckResult& result, bool outcome_first) {
  if (ended_undrawn(result, outcome_first))
    push_row(report, std::string(row), "fail", result.error(), start);
  else
    record(report, row, start, result);
}

// Asks on the explain road directly, without going through the card. The clear has to come before
// the ask, or the wait could return the previous question's outcome.
std::expected<explain::Report, std::string> explain_3d(framework::App& app,
                                                       std::string_view question, int seconds) {
  clear_explain_outcome(app);
  explain::show_scene_and_explain(app, std::string(question), std::nullopt, std::nullopt,
                                  std::nullopt, "");
  return wait_explain_outcome(app, seconds);
}

}  // namespace

// Takes what follows the first "kind=", up to another "kind=" or the end, so the kind is expected
// to be the last parameter. "/v1/claude/messages?kind=notebook" gives "notebook", and a path
// without the key gives empty text.
std::string path_kind(std::string_view path) {
  constexpr std::string_view kKey = "kind=";
  const auto at = path.find(kKey);
  if (at == std::string_view::npos) return {};
  const auto rest = path.substr(at + kKey.size());
  return std::string(rest.substr(0, rest.find(kKey)));
}

// Keeps the order of the log, from which judge_handover sees that the notebook request came first.
// Paths outside "/v1/claude/" are left out.
std::vector<std::string> model_kinds(const std::vector<MockRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests)
    if (r.path.find("/v1/claude/") != std::string::npos) out.push_back(path_kind(r.path));
  return out;
}

std::string kinds_text(const std::vector<std::string>& kinds) {
  std::string out = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i)
    out += (i ? ", " : "") + debug_quoted(kinds[i]);
  return out + "]";
}

namespace {

// The "- " lines of the "Ready-made models" section, without their "- ".
std::vector<std::string_view> ready_made_lines(std::string_view text) {
  // The heading has to fill a whole line. The section runs to the next "# " heading or, when there
  // is none, to the end of the text; a "## " heading does not end it.
  constexpr std::string_view kHeading = "\n# Ready-made models\n";
  const auto at = text.find(kHeading);
  if (at == std::string_view::npos) return {};
  auto section = text.substr(at + kHeading.size());
  section = section.substr(0, section.find("\n# "));
  // The views point into the caller's text and are valid only as long as it is.
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // With "<=" a position right at the end still gives a legal, empty line. A last line without a
  // line break ends at the section's size, and pos then moves one past it, which stops the loop.
  while (pos <= section.size()) {
    const auto end = std::min(section.find('\n', pos), section.size());
    const auto line = section.substr(pos, end - pos);
    if (line.starts_with("- ")) out.push_back(line.substr(2));
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::size_t ready_made_count(std::string_view text) { return ready_made_lines(text).size(); }

bool lists_model(std::string_view text, std::string_view name) {
  for (const auto line : ready_made_lines(text)) {
    if (!line.starts_with(name)) continue;
    // What follows the name decides, so that a longer name is not taken for a shorter one: "heart"
    // matches "heart: ..." and "heart (...)", but not "heart valve: ...".
    const auto rest = line.substr(name.size());
    if (rest.starts_with(" (") || rest.starts_with(":")) return true;
  }
  return false;
}

// Judges by the wording of the failure text, not by the outcome itself, so a change to those texts
// can change how record_3d files a row.
bool ended_undrawn(const CheckResult& result, bool outcome_first) {
  if (result) return false;
  const auto& text = result.error();
  return text.find("ok: false") != std::string::npos ||
         (outcome_first && text.starts_with("Outcome"));
}

// The tests follow the road itself: the requests, the content of the 3D request, the card, then
// the drawing. The failure therefore names the earliest step that went wrong.
CheckResult judge_handover(const explain::Report& outcome, const Handover& seen) {
  // The notebook request must be the first, while the 3D request may stand anywhere after it, with
  // other kinds in between.
  if (seen.kinds.empty() || seen.kinds.front() != "notebook" ||
      std::find(seen.kinds.begin(), seen.kinds.end(), "hq_3d") == seen.kinds.end())
    return fail_with(fmt::format("requests: {}", kinds_text(seen.kinds)));
  // A missing body becomes a JSON null, which the tests below read as a body without the fields.
  // The failure then says "max_tokens null, prompt 0 chars".
  const json body = seen.hq_body.value_or(json());
  const std::string system = system_text(body);
  const json max_tokens =
      body.is_object() && body.contains("max_tokens") ? body["max_tokens"] : json();
  // The type is tested first because get would throw on a null. A number written as 32000.0 does
  // not count as an integer.
  const bool tokens_ok = max_tokens.is_number_integer() && max_tokens.get<std::int64_t>() == 32000;
  if (!tokens_ok || !lists_model(system, "heart"))
    return fail_with(fmt::format("the 3D request: max_tokens {}, prompt {} chars",
                                 max_tokens.dump(), system.size()));
  if (seen.card_never_asked || seen.card_visible == 1) return fail_with("the card stayed open");
  if (!outcome.shown) return fail_with(outcome_text(outcome));
  return fmt::format("card, then hq_3d with the 3D instructions and {} models; {}, {} steps",
                     ready_made_count(system), debug_quoted(outcome.title), outcome.steps);
}

CheckResult judge_cut(const explain::Report& outcome, const std::optional<json>& repair) {
  if (!repair) return fail_with("no second request");
  const std::string effort = effort_of(*repair);
  // The effort is judged before the drawing, so a repair that built but was not asked at low
  // effort still fails.
  if (effort != "low") return fail_with(fmt::format("asked again at effort {}", effort));
  if (!outcome.shown) return fail_with(outcome_text(outcome));
  return std::string("max_tokens, asked again at effort low, built");
}

CheckResult judge_broken(const explain::Report& outcome, const std::optional<json>& repair) {
  if (!repair) return fail_with("no second request");
  const std::size_t messages = message_count(*repair);
  // Three messages show that the repair carried the conversation on instead of asking anew. The
  // error is tested in the same condition, so it is known to be present when the success text
  // below reads it.
  if (!outcome.first_build_error || messages != 3)
    return fail_with(fmt::format("{} messages, first error {}", messages,
                                 debug_optional(outcome.first_build_error)));
  if (!outcome.shown) return fail_with(outcome_text(outcome));
  return fmt::format("{} sent back with the code, fixed and built",
                     debug_quoted(cut_chars(*outcome.first_build_error, 60)));
}

CheckResult judge_daily_limit(const explain::Report& outcome, const std::vector<std::string>& kinds,
                              std::string_view notice) {
  // The list must match in order and length: one 3D request, then one for the quick drawing. A
  // second "hq_3d" would fail the row even if the drawing came out.
  const bool kinds_ok = kinds == std::vector<std::string>{"hq_3d", "explain"};
  if (outcome.route == "scene" && kinds_ok && outcome.shown && notice == explain::kDailyLimitNotice)
    return fmt::format("the quick drawing, {} steps, with \"{}…\"", outcome.steps,
                       cut_chars(notice, 40));
  return fail_with(fmt::format("{}; requests {}; notice {}", outcome_text(outcome),
                               kinds_text(kinds), debug_quoted(notice)));
}

CheckResult judge_flat(const explain::Report& outcome) {
  // The route must match too, so a drawing that reached the screen by another road fails.
  if (outcome.route == "hq-flat" && outcome.shown)
    return fmt::format("{}, {} steps", debug_quoted(outcome.title), outcome.steps);
  return fail_with(outcome_text(outcome));
}

CheckResult judge_saved_again(const explain::Report& outcome, std::size_t requests,
                              bool saved_line) {
  // All four signs must hold together. The request count and the saved line are added to the
  // failure text because they are read apart from the outcome.
  if (outcome.route == "saved" && saved_line && requests == 0 && outcome.shown)
    return std::string(
        "shown from the saved answers with \"Saved answer, just now\", nothing sent");
  return fail_with(fmt::format("{}; {} requests; saved line {}", outcome_text(outcome), requests,
                               saved_line ? "true" : "false"));
}

CheckResult judge_history_open(const explain::Report& outcome) {
  // The route is not tested here; a drawn answer is enough.
  if (outcome.shown)
    return fmt::format("{}, {} steps, drawn again", debug_quoted(outcome.title), outcome.steps);
  return fail_with(outcome_text(outcome));
}

// The steps share one app and depend on their order: the flat question has to be answered before
// it can come back as a saved answer, and the History step needs a 3D answer already stored. Steps
// that judge requests note the log's length before asking, so they read only what came after.
Flow road3d_rows(CheckContext& c) {
  framework::App& app = c.app;
  const auto folder = selftest::output_dir().value_or(std::filesystem::path("."));

  // The card's answer asks for 3D and hands the question over.
  {
    const auto start = Clock::now();
    // Starting from a closed panel and without an old outcome means that what is read afterwards
    // belongs to this ask.
    panel::close(app);
    clear_explain_outcome(app);
    const auto from = log_length(c.mock);
    ask::start(app, std::string(kHandoverQuestion), askmode::current(app));
    auto outcome = wait_explain_outcome(app, 60);
    // The empty success is only a filler. With an outcome the verdict replaces it, and without one
    // the error of the wait stands.
    CheckResult result = outcome ? CheckResult(std::string()) : fail_with(outcome.error());
    if (outcome) {
      const auto since = requests_since(c.mock, from);
      Handover seen;
      seen.kinds = model_kinds(since);
      seen.hq_body = first_body_with(since, "kind=hq_3d");
      seen.card_never_asked = card::is_current_ask(app, 0);
      seen.card_visible = window_visible(app.window("card"));
      result = judge_handover(*outcome, seen);
    }
    // Only this row passes true, so a failure text that starts with "Outcome" is also written as a
    // plain fail here.
    record_3d(c.report, kHandoverRow, start, result, true);
    const auto picture = Clock::now();
    record_soft(c.report, "3D ask picture (panel)", picture,
                window_picture(folder, app, "panel", "panel-3d.png"));
  }

  // A cut reply is asked again at low effort; code that throws is sent back once.
  struct Repair {
    std::string_view question;
    std::string_view row;
    CheckResult (*judge)(const explain::Report&, const std::optional<json>&);
  };
  // Both asks take the same steps and look for the same follow-up request. The question decides
  // how the mock replies, and the judge decides what that follow-up must contain.
  for (const Repair& r : {Repair{kCutQuestion, kCutRow, judge_cut},
                          Repair{kBrokenQuestion, kBrokenRow, judge_broken}}) {
    const auto start = Clock::now();
    const auto from = log_length(c.mock);
    auto outcome = explain_3d(app, r.question, 60);
    const CheckResult result =
        outcome ? r.judge(*outcome, first_body_with(requests_since(c.mock, from), "hq_3d_repair"))
                : fail_with(outcome.error());
    record_3d(c.report, r.row, start, result, false);
  }

  // Today's 3D ask used up: the quick drawing with its notice, and nothing more asked.
  {
    const auto start = Clock::now();
    const auto from = log_length(c.mock);
    auto outcome = explain_3d(app, kLimitQuestion, 40);
    // Holds the error of the wait when there is no outcome; otherwise the verdict below overwrites
    // it.
    CheckResult result = fail_with(outcome ? std::string() : outcome.error());
    if (outcome) {
      std::vector<std::string> kinds;
      // No path is filtered out here, unlike in model_kinds, so one further request in the list
      // breaks the exact match in judge_daily_limit.
      for (const auto& r : requests_since(c.mock, from)) kinds.push_back(path_kind(r.path));
      result = judge_daily_limit(*outcome, kinds,
                                 explain::panel_payload(app).notice.value_or(""));
    }
    record(c.report, kLimitRow, start, result);
  }

  // A flat reply to a 3D ask, drawn while it streams.
  {
    const auto start = Clock::now();
    auto outcome = explain_3d(app, kFlatQuestion, 40);
    record(c.report, kFlatRow, start, outcome ? judge_flat(*outcome) : fail_with(outcome.error()));
  }

  // The same question again: the saved answer, nothing sent.
  {
    const auto start = Clock::now();
    const auto from = log_length(c.mock);
    auto outcome = explain_3d(app, kFlatQuestion, 30);
    // Counted once the outcome is in, so a request sent on the way to the drawing is included.
    const std::size_t sent = requests_since(c.mock, from).size();
    const bool saved_line = explain::panel_payload(app).saved_at.has_value();
    record(c.report, kSavedRow, start,
           outcome ? judge_saved_again(*outcome, sent, saved_line) : fail_with(outcome.error()));
  }

  // A 3D answer opened again from History.
  {
    const auto start = Clock::now();
    std::optional<std::string> id;
    const json list = history::list(app, 20);
    for (const auto& e : list) {
      // Comparing with true instead of converting means that a "notebook" value of another type
      // counts as no notebook and does not throw.
      const bool notebook = e.contains("notebook") && e["notebook"] == true;
      // The first entry that is marked high quality, is not a notebook and has a text id is taken.
      // An entry without "highQuality" reads as false and is passed over.
      if (e.value("highQuality", false) && !notebook && e.contains("id") && e["id"].is_string()) {
        id = e["id"].get<std::string>();
        break;
      }
    }
    // The saved-answer step just before may have left its outcome behind, and the wait below must
    // not pick that one up.
    clear_explain_outcome(app);
    // Stands as the result when the search found no entry to open.
    CheckResult result = fail_with("no 3D answer in History");
    if (id) {
      if (auto opened = history::open(app, *id); !opened) {
        result = fail_with(opened.error());
      } else {
        auto outcome = wait_explain_outcome(app, 40);
        result = outcome ? judge_history_open(*outcome) : fail_with(outcome.error());
      }
    }
    record_3d(c.report, kHistoryRow, start, result, false);
  }
  return Flow::Next;
}

}  // namespace selftest
