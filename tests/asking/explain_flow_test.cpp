// The explain road end to end on the headless framework, against a local model server: a
// question typed in the panel streamed onto the overlay, saved and played again without a
// request; retries, sign-in, cancelling; stored answers that draw, that no longer draw, and
// that only could not be shown just then; a history entry of this road opened in the panel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "../server/local_server.hpp"
#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "server/account.hpp"
#include "server/asks.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::headless::Driver;
using testing_server::LocalServer;
using testing_server::Reply;
using namespace std::chrono_literals;

namespace {

// The one address the model is asked at; the tests set replies for it and count the requests that
// reached it.
constexpr const char* kPath = "/v1/claude/messages";

// The last piece has no newline at its end, so its line is complete only once the stream is over.
const std::vector<std::string> kPieces = {
    "{\"t\":\"scene\",\"title\":\"Handshake\",\"layout\":\"sequence\"}\n",
    "{\"t\":\"step\",\"title\":\"Hello\"}\n", "{\"t\":\"step\",\"title\":\"Reply\"}"};
// The whole answer as one text. It must equal the stored file, the single piece of a replay, and
// the length given in the report.
std::string joined() {
  std::string out;
  for (const auto& p : kPieces) out += p;
  return out;
}

// Builds a reply of server-sent events: one text delta for each piece, then a message with the
// stop reason. The body stays empty because everything travels in chunks, and the blank line after
// each event is what ends it for the reader.
Reply streamed(const std::vector<std::string>& pieces) {
  Reply r{200, "", "text/event-stream", {}, {}};
  // dump() escapes the newline inside a piece, which keeps the JSON on one data line; a raw
  // newline would break the event in two.
  for (const auto& p : pieces)
    r.chunks.push_back("event: x\ndata: " +
                       Json{{"type", "content_block_delta"},
                            {"delta", {{"type", "text_delta"}, {"text", p}}}}
                           .dump() +
                       "\n\n");
  // Carries no text, so a reply of three pieces gives three feed calls and not four.
  r.chunks.push_back(
      "event: x\ndata: " +
      Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}.dump() + "\n\n");
  return r;
}

// The payload of one "bl" event, for comparing with what the overlay received. Braces become a
// JSON array: call("waiting", {true, ""}) has the args [true, ""], and call("reset") has [].
Json call(const char* fn, Json args = Json::array()) { return Json{{"fn", fn}, {"args", args}}; }

// Made up for the page's reports: the titles are those in kPieces, but the captions occur only
// here, since no real page draws in these tests.
const Json kTwoSteps = Json::parse(R"([{"title":"Hello","caption":"a"},{"title":"Reply","caption":"b"}])");

// One running app with its own model server and history folder. The test plays both pages: it
// sends their messages and reads what they were sent. The address, token, retry pause and waits
// are set for the whole process, so two fixtures must not live at the same time.
struct Fixture {
  LocalServer local;
  std::filesystem::path folder;
  std::unique_ptr<Driver> d;
  std::vector<std::chrono::milliseconds> pauses;
  // Guards pauses, which the retry hook fills while a run is going and a test reads afterwards.
  std::mutex pauses_mutex;

  Fixture() {
    // Together with the process id this gives each fixture a folder of its own, also when two test
    // processes run side by side: "-4711-1", "-4711-2" and so on.
    static int counter = 0;
    folder = std::filesystem::temp_directory_path() /
             ("explain-flow-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // A process id can come round again, so a folder left by an earlier process is cleared first.
    std::filesystem::remove_all(folder);
    // The overrides are in place before the driver is built, so the app never runs without them.
    server::set_base_url_override(local.url());
    // Notes the delay and returns at once, so a retry costs the test no time. It captures this,
    // which is why the destructor takes it out again.
    server::set_retry_pause([this](std::chrono::milliseconds delay, std::stop_token) {
      std::lock_guard lock(pauses_mutex);
      pauses.push_back(delay);
    });
    account::set_token_override("tok-explain");
    explain::set_waits({200, 250, 20ms});

    auto commands = std::make_shared<lib::Commands>();
    overlay::register_commands(*commands);
    panel::register_commands(*commands);
    framework::Builder b;
    b.manage<overlay::OverlayState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<card::CardState>();
    b.manage<ask::AskState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<pointer::PointerState>();
    // The folder was just removed, so the store starts without entries. Answers saved later land
    // there, where the tests look for the files.
    b.manage<history::HistoryState>(history::load(folder));
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      // Registered before any window is built, so that the overlay's first load is noticed as well
      // as later ones.
      app.on_page_load([&app](const std::string& label) {
        if (label == overlay::kLabel) overlay::page_load_started(app);
      });
      if (auto w = overlay::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      framework::WindowOptions main;
      main.label = "main";
      main.url = "index.html";
      if (auto w = app.build_window(main); !w) return std::unexpected(w.error());
      return {};
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1440, 900}, 1.0}}, framework::Point{700, 400});
    // Listening comes before the "ready" messages; otherwise calls sent in answer to them would
    // not be recorded.
    EXPECT_TRUE(d->listen("overlay", "bl"));
    EXPECT_TRUE(d->listen("panel", "panel"));
    EXPECT_TRUE(d->listen("main", "history-changed"));
    EXPECT_TRUE(d->listen("main", "account-needed"));
    // No page script runs here, so the test says "ready" for both pages. Until then calls to the
    // overlay would only be queued.
    overlay_says({{"type", "ready"}});
    panel_says({{"type", "ready"}});
  }
  // The order matters: the run is cancelled while the app still exists, then the app goes while
  // pauses and its mutex, which the retry hook uses, are still alive. Only then are the hooks and
  // the folder cleared.
  ~Fixture() {
    explain::cancel_running(app());
    d.reset();
    // An empty function drops the hook; left in place it would point at a destroyed fixture during
    // the next test.
    server::set_retry_pause({});
    account::set_token_override(std::nullopt);
    explain::set_waits({});
    std::filesystem::remove_all(folder);
  }
  framework::App& app() { return d->app(); }

  // A failed ASSERT leaves only this helper, not the test that called it; the failure is recorded
  // and the test goes on.
  void overlay_says(const Json& msg) {
    auto r = d->invoke("overlay", "overlay_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
  }
  void panel_says(const Json& msg) {
    auto r = d->invoke("panel", "panel_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
  }
  // What a page that drew the answer reports after "end".
  void page_drew(const Json& steps = kTwoSteps) {
    // Two reports, as from a page that is still drawing and then done. The second, with streaming
    // false, is the one that tells of a finished drawing.
    overlay_says({{"type", "snapshot"}, {"title", "Handshake"}, {"index", 0}, {"streaming", true}, {"steps", steps}});
    overlay_says({{"type", "snapshot"}, {"title", "Handshake"}, {"index", 0}, {"streaming", false}, {"steps", steps}});
  }
  // Every call since the fixture began, oldest first. It waits for the app to be idle so that
  // events on their way are included. Nothing is cleared between questions, so a test that asks
  // twice compares with an earlier count.
  std::vector<Json> overlay_calls() {
    d->wait_idle();
    std::vector<Json> out;
    for (const auto& e : d->events("overlay"))
      if (e.name == "bl") out.push_back(e.payload);
    return out;
  }
  std::size_t count_fn(const std::string& fn) {
    std::size_t n = 0;
    for (const auto& c : overlay_calls()) n += c["fn"] == fn;
    return n;
  }
  std::size_t events(const std::string& label, const std::string& name) {
    d->wait_idle();
    std::size_t n = 0;
    for (const auto& e : d->events(label)) n += e.name == name;
    return n;
  }
  template <class Pred>
  ::testing::AssertionResult wait_until(Pred pred, const std::string& what,
                                        std::chrono::milliseconds limit = 15s) {
    // A steady clock, so that a change of the system time neither cuts the wait short nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    if (pred()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gave up after " << limit.count() << " ms waiting for " << what;
  }
  ::testing::AssertionResult wait_fn(const std::string& fn, std::size_t count) {
    // At least, not exactly: the count only grows and may pass the wanted value between two looks.
    return wait_until([&] { return count_fn(fn) >= count; }, "overlay call " + fn);
  }
  ::testing::AssertionResult wait_status(const std::string& status) {
    // A status that already holds passes at once. Tests waiting for "idle" therefore wait for the
    // "end" call and report the drawing first.
    return wait_until([&] { return panel::snapshot_payload(app()).status == status; },
                      "panel status " + status);
  }
  std::size_t model_requests() { return local.requests("POST", kPath).size(); }
  // Returns a copy made under the lock, so the caller can read it while the app goes on changing
  // the store.
  std::vector<history::SavedAnswer> entries() {
    auto store = history::state(app()).lock();
    return store->entries;
  }
  std::optional<explain::Report> report() {
    std::optional<explain::Report> r;
    // The predicate stores what it took, so the report that ends the wait is the one returned. A
    // time-out shows as an empty result, which the callers assert on.
    wait_until([&] { return (r = explain::take_report(app())).has_value(); }, "the run's report");
    return r;
  }
  // A typed question answered, drawn and saved.
  void ask_and_draw(const std::string& question) {
    local.on("POST", kPath, streamed(kPieces));
    // Counted before asking, so the "end" of an earlier question cannot pass for this one's.
    const auto ends = count_fn("end");
    panel_says({{"type", "ask"}, {"question", question}});
    ASSERT_TRUE(wait_fn("end", ends + 1));
    page_drew();
    ASSERT_TRUE(wait_status("idle"));
  }
  // A saved entry of this road whose answer is `answer`.
  std::string saved_entry(const std::string& question, const std::string& answer) {
    // Written straight into the store, without a run. The step count is set by hand and says
    // nothing about the answer, which in one test is not even a drawing.
    history::NewAnswer a;
    a.question = question;
    a.title = "T";
    a.answer = answer;
    a.step_count = 2;
    auto store = history::state(app()).lock();
    // value() throws when saving failed, so no test goes on with the id of an entry that does not
    // exist.
    return history::save_answer(*store, a, history::now_ms()).value().id;
  }
};

TEST(ExplainFlow, TypedQuestionStreamsOntoTheOverlayAndIsSaved) {
  Fixture f;
  explain::prepare_panel(f.app(), "", std::nullopt, std::nullopt, std::nullopt, "");
  EXPECT_TRUE(f.d->window("panel")->visible);
  // The blanks around the question must be gone from both the request and the saved entry checked
  // below.
  f.ask_and_draw("  How does a TLS handshake work?  ");

  // The overlay got the reset, the wait note, every piece as it came, the end, and once the
  // drawing was there the end of the wait note.
  std::vector<Json> want{call("reset"), call("waiting", {true, ""})};
  for (const auto& p : kPieces) want.push_back(call("feed", {p}));
  want.push_back(call("end"));
  want.push_back(call("waiting", {false, ""}));
  auto calls = f.overlay_calls();
  calls.erase(calls.begin());  // prepare_panel's reset
  EXPECT_EQ(calls, want);
  EXPECT_TRUE(f.d->window("overlay")->visible);
  EXPECT_TRUE(f.d->window("overlay")->ignore_mouse);
  // The screen is 1440 wide at scale 1. The panel takes 340 with a gap of 14 on either side, so
  // 1440 - 340 - 28 = 1072 remains for the overlay.
  EXPECT_EQ(f.d->window("overlay")->frame, (framework::Rect{0, 0, 1072, 900}));

  ASSERT_EQ(f.model_requests(), 1u);
  const auto request = f.local.requests("POST", kPath).at(0);
  EXPECT_EQ(request.header("X-Ask-Source"), "typed");
  const Json body = Json::parse(request.body);
  EXPECT_EQ(body["messages"][0]["content"][0]["text"], "Question: How does a TLS handshake work?");

  const auto p = panel::snapshot_payload(f.app());
  EXPECT_EQ(p.title, "Handshake");
  EXPECT_EQ(p.steps.size(), 2u);
  EXPECT_FALSE(p.failure);
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "scene");
  EXPECT_TRUE(r->shown);
  EXPECT_EQ(r->steps, 2u);
  // Counts the text of the three pieces only, not the events they came wrapped in.
  EXPECT_EQ(r->chars, ask::char_count(joined()));

  // The entry may arrive a moment after the status turns "idle", so it is polled for instead of
  // read at once.
  ASSERT_TRUE(f.wait_until([&] { return f.entries().size() == 1; }, "the saved entry"));
  const auto e = f.entries()[0];
  EXPECT_EQ(e.question, "How does a TLS handshake work?");
  EXPECT_FALSE(e.notebook);
  EXPECT_FALSE(e.high_quality);
  EXPECT_EQ(e.step_count, 2u);
  EXPECT_EQ(history::read_answer(f.folder, e.id), joined());
  EXPECT_GE(f.events("main", "history-changed"), 1u);
}

TEST(ExplainFlow, TheSameQuestionPlaysTheSavedAnswerWithoutARequest) {
  Fixture f;
  f.ask_and_draw("How does a TLS handshake work?");
  (void)f.report();
  const auto ends_before = f.count_fn("end");
  // Differs from the first question in the case of its first letter and the missing question mark,
  // and must still find the saved answer.
  f.panel_says({{"type", "ask"}, {"question", "how does a TLS handshake work"}});
  // The saved answer goes to the overlay whole, as one piece, and then its end.
  ASSERT_TRUE(f.wait_fn("end", ends_before + 1));
  const auto played = f.overlay_calls();
  ASSERT_GE(played.size(), 2u);
  EXPECT_EQ(played[played.size() - 2], call("feed", {joined()}));
  EXPECT_EQ(played.back(), call("end"));
  f.page_drew();
  ASSERT_TRUE(f.wait_status("idle"));
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "saved");
  EXPECT_TRUE(r->shown);
  // The one request is that of the first question; the replay added none.
  EXPECT_EQ(f.model_requests(), 1u);
  EXPECT_EQ(f.entries()[0].times_shown, 1u);
  const auto p = panel::snapshot_payload(f.app());
  EXPECT_TRUE(p.saved_at);
  EXPECT_TRUE(p.can_ask_again);

  // "Ask again" goes to the model even though a saved answer matches.
  const auto ends = f.count_fn("end");
  f.panel_says({{"type", "askAgain"}});
  ASSERT_TRUE(f.wait_fn("end", ends + 1));
  // The reply set by ask_and_draw is still in place and serves this second request. The page
  // reports nothing afterwards, so the fixture's destructor ends this run.
  EXPECT_EQ(f.model_requests(), 2u);
}

TEST(ExplainFlow, NothingToAskDoesNothing) {
  Fixture f;
  // Closing the panel raises this number, for instance. Unchanged, it shows that a blank question
  // leaves whatever is running alone, which a request count of 0 would not show.
  const auto generation = explain::get_state(f.app()).generation;
  f.panel_says({{"type", "ask"}, {"question", "   "}});
  EXPECT_EQ(explain::get_state(f.app()).generation, generation);
  EXPECT_EQ(f.model_requests(), 0u);
}

TEST(ExplainFlow, AFailureBeforeAnyTextIsTriedOnceMore) {
  Fixture f;
  // Queued replies are used up in order: the first request gets the 503, the second the drawing.
  f.local.queue("POST", kPath,
                {Reply{503, R"({"error":{"message":"busy"}})", "application/json", {}, {}},
                 streamed(kPieces)});
  f.panel_says({{"type", "ask"}, {"question", "q"}});
  ASSERT_TRUE(f.wait_fn("end", 1));
  EXPECT_EQ(f.model_requests(), 2u);
  std::lock_guard lock(f.pauses_mutex);
  // A single pause of 1500 ms was asked for; the hook only recorded it.
  EXPECT_EQ(f.pauses, std::vector<std::chrono::milliseconds>{1500ms});
}

TEST(ExplainFlow, ServerErrorsEndTheRun) {
  Fixture f;
  f.local.on("POST", kPath, Reply{400, R"({"error":{"message":"Too long."}})", "application/json", {}, {}});
  f.panel_says({{"type", "ask"}, {"question", "q"}});
  ASSERT_TRUE(f.wait_status("failed"));
  EXPECT_EQ(f.overlay_calls().back(), call("waiting", {false, ""}));
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->error);
  // The panel shows the very text that the report carries.
  EXPECT_EQ(panel::snapshot_payload(f.app()).failure, r->error);

  // Both places a token could come from are emptied, the override here and the environment
  // variable next, so the question is asked signed out.
  account::set_token_override(std::nullopt);
  ::unsetenv("BRISKLET_TOKEN");
  f.panel_says({{"type", "ask"}, {"question", "another"}});
  ASSERT_TRUE(f.wait_until([&] { return f.events("main", "account-needed") == 1; }, "account-needed"));
  EXPECT_EQ(panel::snapshot_payload(f.app()).failure, std::string(explain::kSignInFailure));
  // Still the one request from the first question: the 400 was not tried again, and the signed-out
  // question never reached the server.
  EXPECT_EQ(f.model_requests(), 1u);
}

TEST(ExplainFlow, AReplyThatIsNotADrawingIsNotSaved) {
  Fixture f;
  f.local.on("POST", kPath, streamed({"Just words."}));
  f.panel_says({{"type", "ask"}, {"question", "q"}});
  ASSERT_TRUE(f.wait_fn("end", 1));
  // The stream itself ended normally; what makes the run fail is a finished page without a single
  // step.
  f.page_drew(Json::array());
  ASSERT_TRUE(f.wait_status("failed"));
  EXPECT_EQ(panel::snapshot_payload(f.app()).failure, std::string(explain::kNoDrawing));
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "no drawing");
  EXPECT_TRUE(f.entries().empty());
}

// A new question while the first still streams: the first request is closed at once, and
// nothing of it reaches the overlay, the panel or the report.
TEST(ExplainFlow, ANewQuestionStopsTheRunningOne) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  f.local.on("POST", kPath, [&](const testing_server::Recorded& req) {
    // Holds back the first question's reply until the test releases it, for 10 seconds at most, so
    // a failing test cannot hang the server. The title "OLD" is the mark searched for at the end.
    if (req.body.find("first") != std::string::npos) {
      std::unique_lock lock(m);
      cv.wait_for(lock, 10s, [&] { return release; });
      return streamed({"{\"t\":\"scene\",\"title\":\"OLD\"}\n"});
    }
    return streamed(kPieces);
  });
  f.panel_says({{"type", "ask"}, {"question", "first"}});
  // Makes sure the first request is under way; a question sent earlier might replace a run that
  // had not asked anything yet.
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 1; }, "the first request"));
  std::stop_source first_task;
  {
    auto& st = explain::get_state(f.app());
    std::lock_guard lock(st.mutex);
    ASSERT_TRUE(st.task);
    // Copies of a stop source share one stop state, so this copy still tells about the first run
    // after the second has taken its place.
    first_task = *st.task;
  }
  f.ask_and_draw("second");
  EXPECT_TRUE(first_task.stop_requested());
  {
    auto& st = explain::get_state(f.app());
    std::lock_guard lock(st.mutex);
    ASSERT_TRUE(st.task);
    // By now the state holds the second run's task, which stopping the first must not have
    // touched.
    EXPECT_FALSE(st.task->stop_requested());
  }
  {
    std::lock_guard lock(m);
    // Released only after the second answer is finished, the moment at which late text of the
    // first could do harm.
    release = true;
  }
  cv.notify_all();
  const auto r = f.report();
  ASSERT_TRUE(r);
  // The length tells the two apart: it is that of kPieces, not of the "OLD" scene.
  EXPECT_EQ(r->chars, ask::char_count(joined()));
  for (const auto& c : f.overlay_calls())
    EXPECT_EQ(c.dump().find("OLD"), std::string::npos) << c.dump();
}

// Stored answers: only one that no longer draws leaves the history; a page that was not
// there, or did not finish in time, keeps it for the next try.
TEST(ExplainFlow, ReplayFailuresRemoveOnlyAnswersThatNoLongerDraw) {
  struct Case {
    const char* name;
    std::string answer;
    bool reload_page;   // the page loads again and never says ready
    bool page_answers;  // the page reports a finished drawing without steps
    bool kept;
    std::string_view failure;
  };
  const std::string drawing = joined();
  const Case cases[] = {
      {"not a drawing", "Only words now.", false, false, false,
       "This saved answer could not be drawn any more. Press Return to ask again."},
      {"drawn without steps", drawing, false, true, false,
       "This saved answer could not be drawn any more. Press Return to ask again."},
      {"page not ready", drawing, true, false, true,
       "The drawing did not come up in time. Press Return to ask again."},
      {"no report in time", drawing, false, false, true,
       "The drawing did not come up in time. Press Return to ask again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, so that an entry removed or a page reloaded in one cannot affect
    // the next.
    Fixture f;
    // Shorter waits than the fixture's let the time-outs come early. Where the page does answer,
    // the second value stays at 250, so that the test has time to see "end" and send its reports.
    explain::set_waits({5, c.page_answers ? 250 : 10, 20ms});
    const auto id = f.saved_entry("q", c.answer);
    if (c.reload_page) f.d->on_main([&] { f.app().window("overlay")->load("overlay.html"); });
    // Taken after the entry was saved, so only changes caused by opening it are counted.
    const auto changed = f.events("main", "history-changed");
    ASSERT_TRUE(explain::open_saved_answer(f.app(), id));
    if (c.page_answers) {
      ASSERT_TRUE(f.wait_fn("end", 1));
      f.page_drew(Json::array());
    }
    ASSERT_TRUE(f.wait_status("failed"));
    EXPECT_EQ(panel::snapshot_payload(f.app()).failure, std::string(c.failure));
    const bool still_there = !f.entries().empty();
    EXPECT_EQ(still_there, c.kept);
    EXPECT_EQ(std::filesystem::exists(history::answer_path(f.folder, id)), c.kept);
    // Opening the answer accounts for one change in every case; removing the entry adds the
    // second.
    EXPECT_EQ(f.events("main", "history-changed") - changed, c.kept ? 1u : 2u);
    EXPECT_EQ(f.model_requests(), 0u);
  }
}

// Opening a saved answer of this road in the panel: the panel shows it, and nothing of the
// marking before it stays behind for the next question.
TEST(ExplainFlow, OpeningASavedAnswerPlaysItInThePanelAndForgetsTheMarking) {
  Fixture f;
  const auto id = f.saved_entry("How does a TLS handshake work?", joined());
  {
    auto& h = f.app().state<mark::Handoff>();
    std::lock_guard lock(h.mutex);
    // Stands for an earlier marking. The values are arbitrary but not empty, so the checks at the
    // end can tell that they were cleared.
    h.picture = mark::MarkPicture{{1, 2, 3}, {0, 0, 10, 10}, 10, 10};
    h.region = framework::Rect{0, 0, 10, 10};
    h.context.ocr_text = "secret text on screen";
  }
  // Opened as History, the menu and the pill open it: the entry has no notebook mark.
  ASSERT_TRUE(ask::open_saved_answer(f.app(), id));
  ASSERT_TRUE(f.wait_fn("end", 1));
  f.page_drew();
  ASSERT_TRUE(f.wait_status("idle"));
  const auto p = panel::snapshot_payload(f.app());
  EXPECT_EQ(p.question, "How does a TLS handshake work?");
  EXPECT_TRUE(p.can_ask_again);
  EXPECT_TRUE(p.saved_at);
  EXPECT_TRUE(f.d->window("panel")->visible);
  EXPECT_EQ(f.entries()[0].times_shown, 1u);
  {
    auto& h = f.app().state<mark::Handoff>();
    std::lock_guard lock(h.mutex);
    EXPECT_FALSE(h.picture);
    EXPECT_FALSE(h.region);
    EXPECT_EQ(h.context.ocr_text, "");
  }
  // An unknown id is turned down with a message fit for the user.
  EXPECT_EQ(ask::open_saved_answer(f.app(), "no-such-id").error(),
            "That explanation is no longer saved.");
}

}  // namespace
