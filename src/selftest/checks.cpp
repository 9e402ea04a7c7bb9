/*
 * Runs the program's self-test against the live app: it drives the real windows, waits for what
 * they report and records a row for each result. An ordered table of steps is filtered for a full
 * or quick run, then each step gets the same context (app, report, mock) and says whether the run
 * goes on or ends. Steps build on what earlier ones left behind, such as loaded pages, an answer
 * on the card or a drawn mark, so their order matters. Hard rows go through record and tolerated
 * ones through record_soft. The table closes with a look at the log file, which must show the
 * run's work without its tokens or questions.
 */
#include "selftest/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "asking/card.hpp"
#include "framework/app.hpp"
#include "framework/log.hpp"
#include "marking/capture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "platform/ocr.hpp"
#include "selftest/checks_alerts.hpp"
#include "selftest/checks_ask.hpp"
#include "selftest/checks_diagrams.hpp"
#include "selftest/checks_download.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/checks_layout.hpp"
#include "selftest/checks_levels.hpp"
#include "selftest/checks_library.hpp"
#include "selftest/checks_pill.hpp"
#include "selftest/checks_road3d.hpp"
#include "selftest/checks_saved.hpp"
#include "selftest/checks_settings.hpp"
#include "selftest/checks_signin.hpp"
#include "selftest/checks_stagerows.hpp"
#include "selftest/checks_sync.hpp"
#include "selftest/checks_tasks.hpp"
#include "selftest/checks_textcard.hpp"
#include "selftest/checks_tour.hpp"
#include "selftest/checks_update.hpp"
#include "selftest/run.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"
#include "services/lifetime.hpp"
#include "services/shortcut.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// The time is taken before the picture, so the row's duration covers the capture. A failed picture
// is recorded softly and the caller carries on.
void picture_row(CheckContext& c, std::string_view row, std::string_view label,
                 std::string_view file) {
  const auto start = Clock::now();
  record_soft(c.report, row, start, window_picture(c.report.folder, c.app, label, file));
}

// Works byte by byte. The unsigned char parameter matters: std::tolower is undefined for negative
// values, which a plain char can hold for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

// ---- 1 to 4 -------------------------------------------------------------------------------

Flow windows_load(CheckContext& c) {
  // Polls every 100 ms until the card, marking and pointer pages are all ready. The clock is read
  // before the pages are asked, so a poll that starts past the 20 s deadline still counts if it
  // finds them ready.
  const auto start = Clock::now();
  const auto deadline = start + 20s;
  bool ready = false;
  while (true) {
    const auto now = Clock::now();
    bool card_ready = false;
    {
      // The card's flag is read under its own mutex, and the block frees the lock before the other
      // two pages are asked and before the pause.
      auto& st = card::get_state(c.app);
      std::lock_guard lock(st.mutex);
      card_ready = st.page_ready;
    }
    ready = card_ready && mark::is_page_ready(c.app) && pointer::is_page_ready(c.app);
    if (ready || now >= deadline) break;
    pause(100ms);
  }
  constexpr std::string_view kRow = "Windows load (card + marking page)";
  if (!ready) {
    record(c.report, kRow, start, fail_with("a page did not load in 20 s"));
    // Ends the whole run, since the later steps talk to these pages and would only wait out their
    // own time limits.
    return Flow::EndRun;
  }
  record(c.report, kRow, start, std::string("both pages said ready"));
  pause(600ms);
  return Flow::Next;
}

Flow ask_shortcut(CheckContext& c) {
  const auto start = Clock::now();
  // An unregistered shortcut gives a soft row, with "not registered yet" standing in when the slot
  // has no error of its own. The run goes on either way.
  auto [registered, error] = shortcut::slot_status(c.app, shortcut::ShortcutSlot::Ask);
  if (registered)
    record(c.report, "Ask shortcut registered", start,
           shortcut::display_text(shortcut::current(shortcut::ShortcutSlot::Ask)));
  else
    record_soft(c.report, "Ask shortcut registered", start,
                fail_with(error.value_or("not registered yet")));
  return Flow::Next;
}

Flow main_picture(CheckContext& c) {
  picture_row(c, "Main window picture", "main", "main.png");
  return Flow::Next;
}

// Chains window, capture and text recognition; the first one to fail gives the row its error, so
// the message tells which stage broke.
CheckResult reading_words(CheckContext& c) {
  auto window = c.app.window("main");
  if (!window) return fail_with("no main window");
  auto picture = capture_window(c.app, *window);
  if (!picture) return fail_with(picture.error());
  auto text = platform::recognize_text(*picture);
  if (!text) return fail_with(text.error());
  std::vector<std::string> lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The match ignores case but needs both words on one line with a single space between them. Only
  // the search uses the lowered copy; the messages quote the text as it was read.
  if (lower(*text).find("ask about") != std::string::npos) {
    std::string joined;
    // Puts the separator before every line but the first: "A" and "B" become "A / B".
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? " / " : "") + lines[i];
    return fmt::format("{} lines, starting \"{}\"", lines.size(), cut_chars(joined, 80));
  }
  return fail_with(fmt::format("\"Ask about your screen\" not found in: {}",
                               cut_chars(flatten_lines(*text), 200)));
}

Flow reading_words_row(CheckContext& c) {
  const auto start = Clock::now();
  record(c.report, "Reading the words in a picture", start, reading_words(c));
  return Flow::Next;
}

// ---- 5 to 11 ------------------------------------------------------------------------------

CheckResult demo_drawn(CheckContext& c, std::string_view keyword, std::string_view step_word,
                       std::string_view fail_text) {
  // Starts the scripted answer named by the keyword, then polls card_drawn, which holds no value
  // until the card has finished. After 20 s the failure carries the page's own state, or an empty
  // value when the page gives none.
  if (auto played = card::play_demo_script(c.app, keyword); !played) return fail_with(played.error());
  const auto deadline = Clock::now() + 20s;
  while (true) {
    const auto now = Clock::now();
    if (card_drawn(c.app)) break;
    if (now >= deadline) {
      auto state = card::page_state(c.app);
      std::optional<nlohmann::json> plain;
      // Dumping and parsing again turns the framework's Json into the plain nlohmann::json that
      // debug_json is given here.
      if (state) plain = nlohmann::json::parse(state->dump());
      return fail_with(fmt::format("{}: {}", fail_text, debug_json(plain)));
    }
    pause(100ms);
  }
  // This is a second query, separate from the one that ended the loop, so value_or covers the card
  // having changed in between.
  auto drawn = card_drawn(c.app).value_or(CardDrawn{});
  return fmt::format("{} {}, \"{}\"", drawn.steps, step_word, drawn.title);
}

Flow saved_answer(CheckContext& c) {
  const auto start = Clock::now();
  record(c.report, "Saved answer draws on the card", start,
         demo_drawn(c, "deltoid", "steps", "the card did not finish drawing"));
  // Gives the card time to settle before the picture, which is taken even when the drawing row
  // failed.
  pause(700ms);
  picture_row(c, "Card picture (saved answer)", "card", "card-saved.png");
  return Flow::Next;
}

// Each answer is a zero-based index into its choices: 1 is "Deltoid", 2 is "Halfway down the
// humerus", 0 is "Front fibres". Reordering the choices means changing the index too.
nlohmann::json quiz() {
  auto q = [](std::string_view question, std::vector<std::string_view> choices, int answer,
              std::string_view why) {
    return nlohmann::json{{"question", question}, {"choices", choices}, {"answer", answer}, {"why", why}};
  };
  return {{"questions",
           nlohmann::json::array(
               {q("Which muscle lifts the arm out to the side?",
                  {"Biceps", "Deltoid", "Trapezius", "Triceps"}, 1,
                  "The deltoid's middle fibres pull the arm up and away from the body."),
                q("Where does the deltoid attach on the arm?",
                  {"The elbow", "The wrist", "Halfway down the humerus", "The collarbone"}, 2,
                  "It ends on the deltoid tuberosity, halfway down the humerus."),
                q("Which part moves the arm forward?",
                  {"Front fibres", "Back fibres", "Middle fibres", "None"}, 0,
                  "The front fibres swing the arm forward.")})}};
}

Flow quiz_pictures(CheckContext& c) {
  // Both quiz rows share this start, so the time of the score row includes the first picture and
  // its pauses.
  const auto start = Clock::now();
  const auto q = framework::Json::parse(quiz().dump());
  card::send(c.app, "quizPreview", framework::Json::array({q, 0, framework::Json::array({0})}));
  pause(500ms);
  record_soft(c.report, "Card picture (Quiz me)", start,
              window_picture(c.report.folder, c.app, "card", "card-quiz.png"));
  // 3 equals the number of questions, one past the last index. Held against the answers 1, 2, 0
  // from quiz(), the list 0, 2, 0 differs in the first place and agrees in the other two.
  card::send(c.app, "quizPreview", framework::Json::array({q, 3, framework::Json::array({0, 2, 0})}));
  pause(400ms);
  record_soft(c.report, "Card picture (Quiz me score)", start,
              window_picture(c.report.folder, c.app, "card", "card-quiz-score.png"));
  // Closes the preview so that the next step's answer is not drawn with the quiz still open.
  card::send(c.app, "quizClose", framework::Json::array());
  pause(300ms);
  return Flow::Next;
}

Flow text_answer(CheckContext& c) {
  const auto start = Clock::now();
  record(c.report, "Text answer on the card", start,
         demo_drawn(c, "inflation", "step", "the text answer did not finish"));
  pause(500ms);
  picture_row(c, "Card picture (text answer)", "card", "card-text.png");
  return Flow::Next;
}

Flow screen_picture(CheckContext& c) {
  const auto start = Clock::now();
  const auto monitors = c.app.monitors();
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  // With no monitor flagged as primary the first one listed is used; only an empty list leaves the
  // iterator at the end.
  if (primary == monitors.end() && !monitors.empty()) primary = monitors.begin();
  // These sizes are used only when there is no screen at all; otherwise the captured frame's size
  // replaces them, even if the capture then fails.
  std::uint32_t width = 1440, height = 900;
  std::string problem;
  if (primary == monitors.end()) {
    problem = "no screen";
  } else {
    // A scale of zero or less is treated as 1.
    const double s = primary->scale > 0 ? primary->scale : 1.0;
    const auto frame = capture_frame(primary->frame);
    width = frame.width;
    height = frame.height;
    auto shot = capture::capture_display(frame, s);
    if (shot) {
      (void)save_png(c.report.folder, "screen.png", halve(*shot->picture));
      // X11 lets every client read the whole screen: no permission to look at.
      record(c.report, "Screen picture", start,
             fmt::format("{}x{} pixels, scale {}", shot->picture->width, shot->picture->height,
                         shot->scale));
      return Flow::Next;
    }
    problem = shot.error();
  }
  record_soft(c.report, "Screen picture", start, fail_with(problem));
  mark::set_preset_picture(c.app, std::make_shared<const platform::Picture>(ruled_screen(width, height)));
  return Flow::Next;
}

// ---- 12 and 13 ----------------------------------------------------------------------------

CheckResult mark_drawn(CheckContext& c) {
  // Opens marking, waits up to 5 s for the window to show, then has the page draw the stroke
  // itself and waits for its "marked" event. The window's frame is read only once it is visible,
  // because the stroke is computed from it.
  if (auto begun = mark::begin_marking(c.app); !begun) return fail_with(begun.error());
  auto window = c.app.window("mark");
  if (!window) return fail_with("no marking window");
  const auto deadline = Clock::now() + 5s;
  bool visible = false;
  while (true) {
    const auto now = Clock::now();
    visible = window->is_visible();
    if (visible || now >= deadline) break;
    pause(100ms);
  }
  if (!visible) return fail_with("the marking window did not show");
  pause(400ms);
  const auto frame = window->frame();  // logical points already
  const double w = frame.width, h = frame.height;
  // The stroke scales with the window, but its second and fourth values are capped. On 1440x900
  // they are 172.8 and 81, both under the caps; on 1920x1080 the second would be 230.4 and becomes
  // 190, while the fourth stays at 97.2.
  auto points = mark_stroke(0.34 * w, std::min(0.12 * w, 190.0), 0.42 * h, std::min(0.09 * h, 100.0));
  auto list = framework::Json::array();
  for (const auto& p : points) list.push_back(framework::Json::array({p.x, p.y}));
  window->emit("selftest-draw", framework::Json{{"points", list}, {"question", kMarkQuestion}});
  if (!wait_event("marked", 10s)) return fail_with("the marking page did not report the mark");
  return fmt::format("{} points on a {}x{} screen", points.size(), std::lround(w), std::lround(h));
}

Flow mark_drawn_row(CheckContext& c) {
  const auto start = Clock::now();
  auto result = mark_drawn(c);
  record(c.report, "Mark drawn on the marking page", start, result);
  // The ask, pointer and follow-up steps after this one need a mark, so a failure here ends the
  // run.
  if (!result) return Flow::EndRun;
  picture_row(c, "Marking picture (stroke + question box)", "mark", "mark.png");
  return Flow::Next;
}

Flow log_file_row(CheckContext& c) {
  // Passes true because an ask has been made by this point in the table, so the log must also hold
  // an "ask: answered" line.
  check_log_file(c.app, c.report, *c.mock.signin, true);
  return Flow::Next;
}

}  // namespace

// Only the exact value "1" turns quick mode on; an unset variable or a value such as "true" gives
// the full run.
bool quick_mode() {
  const char* value = std::getenv("BRISKLET_SELFTEST_QUICK");
  return value && std::string_view(value) == "1";
}

// Built once, on the first call, and kept for the life of the process, so the pointers
// steps_in_run takes into it stay valid. One step may record several rows; the name here need not
// be the only one it writes.
const std::vector<CheckStep>& main_steps() {
  static const std::vector<CheckStep> steps = {
      {"Windows load (card + marking page)", "", windows_load},
      {"Ask shortcut registered", "", ask_shortcut},
      {"Main window picture", "", main_picture},
      {"Reading the words in a picture", "", reading_words_row},
      {"Saved answer draws on the card", "", saved_answer},
      {"Card picture (Quiz me)", "", quiz_pictures},
      {"Text answer on the card", "", text_answer},
      {"Screen picture", "", screen_picture},
      {"Mark drawn on the marking page", "", mark_drawn_row},
      {"Ask: picture + question to the server, answer streamed to the card", "",
       ask_request_rows},
      {"Card sits beside the mark", "", card_beside_mark, true},
      {"Update feed", "", update_feed_row, false, true},
      {"Red pointer goes to the spot the step names", "", pointer_rows},
      {"Mark fades after asking", "", mark_fades_row},
      {"Follow-up question", "", follow_up_row},
      {"Same mark and question again: the saved answer, free", "", feature_level_rows},
      {"Download: picture of a step", "", download_rows},
      {"Save to Notes from the card", "", saved_rows},
      {"Notch panel at the top of the screen", "", notch_rows},
      {"Tour opens", "", tour_rows},
      {"Agent task: planned and waiting for \"Yes, do it\"", "", agent_task_rows},
      {"Busy server (529): tried again", "", busy_server_row},
      {"A failed follow-up leaves the answer on the card", "", failed_follow_up_rows},
      {"Expired sign-in is told on the card", "", expired_sign_in_rows},
      {"Signed out: asks to sign in, sends nothing", "", signed_out_row},
      {"Clerk production instance answers", "", signin_rows},
      {"Tab: the words inside the mark, read for copying", "", text_card_rows},
      {"⌘-drag / Ctrl-drag: the stroke reaches the marking page", "", drag_rows},
      {"Changing the ask shortcut", "", ask_shortcut_change_row},
      {"Launch at login switch", "", login_item_row},
      {"Notes are kept in the Classic app's layout", "", notes_layout_rows},
      {"Snippets are kept in the Classic app's layout and Copy works", "", snippets_layout_rows},
      {"Reminders are kept in the Classic app's layout", "", reminders_layout_row},
      {"A due reminder is shown as a notification", "", reminder_alert_rows},
      {"Sync: the first sync sends everything", "", sync_rows},
      {"Overlay page loads", "", overlay_panel_rows},
      {"3D stage: Claude's code built and shown", "", stage_scene_rows},
      {"3D models: the library list", "", library_rows},
      {"3D stage: no network, no commands", "", stage_limit_rows},
      {"3D ask: the card hands over to 3D", "", road3d_rows},
      {"3D diagrams: every 3D that draws is kept", "", diagram_rows},
      {"Log file", "", log_file_row},
  };
  return steps;
}

// Returns pointers into `steps`, which must outlive the result. Take A (quick_ends_after), B
// (quick_only), C (plain) and D (plain, last): a quick run gives A, B, D and a full run gives A,
// C, D.
std::vector<const CheckStep*> steps_in_run(const std::vector<CheckStep>& steps, bool quick) {
  std::vector<const CheckStep*> out;
  bool skipping = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const bool last = i + 1 == steps.size();
    // A quick_only step runs only in a quick run, and only after the step that ends the normal
    // part. Being last rescues a plain step from skipping, but not a quick_only one.
    const bool in_mode = step.quick_only ? quick && skipping : !skipping || last;
    if (in_mode)
      if (step.waits_for.empty() && step.run) out.push_back(&step);
    // Set after the step itself was judged, so the step that carries the flag still runs.
    if (quick && step.quick_ends_after) skipping = true;
  }
  return out;
}

// Runs the chosen steps in table order on one shared context. EndRun stops everything that
// follows, the closing log check included.
void run_checks(framework::App& app, SelftestReport& report, const MockHandle& mock) {
  CheckContext context{app, report, mock};
  const bool quick = quick_mode();
  for (const auto* step : steps_in_run(main_steps(), quick))
    if (step->run(context) == Flow::EndRun) return;
}

// Needs "starting" in the text and, if `asked`, an "ask: answered" line, then fails on the first
// secret found. The failure names the file but not the secret, so the report does not repeat it.
CheckResult judge_log_text(std::string_view path, std::string_view text,
                           const std::vector<std::string>& secrets, bool asked) {
  const bool started = text.find("starting") != std::string_view::npos;
  const bool answered = !asked || text.find("ask: answered") != std::string_view::npos;
  if (!started || !answered) return fail_with(fmt::format("{} lacks the start or the ask lines", path));
  // Empty secrets are passed over because find reports an empty string in every text, which would
  // fail every log.
  for (const auto& secret : secrets)
    if (!secret.empty() && text.find(secret) != std::string_view::npos)
      return fail_with(fmt::format("{} holds a token or a question", path));
  // Counts newlines and adds one for a last line without its own: "a\nb" and "a\nb\n" both give 2,
  // and an empty text gives 0.
  const auto lines = std::count(text.begin(), text.end(), '\n') +
                     (text.empty() || text.ends_with('\n') ? 0 : 1);
  return fmt::format("{} ({} lines, no token or question in it)", path, lines);
}

void check_log_file(framework::App&, SelftestReport& report, SignInMock& signin,
                    bool asked) {
  const auto start = Clock::now();
  // The lambda lets every failure return early while the single record call below still writes the
  // row.
  auto result = [&]() -> CheckResult {
    // Flushed first, so that lines still held by the logger are in the file before it is read.
    framework::log::flush();
    const auto configured = lib::logger_config().file;
    if (!configured) return fail_with("no log folder");
    const auto folder = configured->parent_path();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // The error_code form reports a missing or unreadable folder as a failed row instead of
    // throwing.
    if (ec) return fail_with(fmt::format("{}: {}", folder.string(), ec.message()));
    std::optional<std::filesystem::path> file;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return fail_with(fmt::format("{}: {}", folder.string(), ec.message()));
      // Only the folder comes from the logger's configuration; the file is found by its extension,
      // so no exact file name is assumed.
      if (it->path().extension() == ".log") {
        file = it->path();
        break;
      }
    }
    if (!file) return fail_with(fmt::format("no .log file in {}", folder.string()));
    std::ifstream in(*file, std::ios::binary);
    if (!in) return fail_with(fmt::format("{}: cannot be read", file->string()));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching for the prefix catches any token that begins with it, even one not listed. "How
    // does" stands for question text; the search is case-sensitive.
    std::vector<std::string> secrets{std::string(kTestToken), std::string(kClientTokenPrefix),
                                     "How does"};
    {
      // The mock's token list is shared, so it is copied under its mutex, and the lock is gone
      // before the text is searched.
      std::lock_guard lock(signin.mutex);
      secrets.insert(secrets.end(), signin.tokens.begin(), signin.tokens.end());
    }
    return judge_log_text(file->string(), text, secrets, asked);
  }();
  record(report, "Log file", start, result);
}

}  // namespace selftest
