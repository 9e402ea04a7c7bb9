// The 3D road of the explain path on the headless framework, against a local model server
// and a fake stage page that answers the stage's calls: the hq_3d ask built on the stage,
// a cut reply asked again at low effort, one repair of code that does not build, the daily
// limit falling back to the quick drawing, a flat reply drawn as it comes, stored 3D answers
// played again (and which failures remove them), a build cancelled midway, the card's
// hand-over, and the reading of scene code out of a reply.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "../server/local_server.hpp"
#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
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
using testing_server::Recorded;
using testing_server::Reply;
using namespace std::chrono_literals;

namespace {

// The single route the fixture's server answers for these tests; requests() filters on it too, so
// the two cannot drift apart.
constexpr const char* kPath = "/v1/claude/messages";
// Ends in a newline on purpose: the code that reaches the stage is the trimmed form, so tests
// compare with extract_code(kGood) and not with kGood itself.
constexpr const char* kGood = "bl.title('Helix');\nbl.step('One', () => {});\n";
// The fake page recognises broken code by the word noSuchThing, so a changed sample must keep that
// word or the page will report a good build.
constexpr const char* kBad = "bl.title('Broken');\nbl.noSuchThing();";
constexpr const char* kThrown = "TypeError: bl.noSuchThing is not a function";

// Two JSON lines, each with its own newline. Sent as the answer to a 3D ask, or stored as a 3D
// answer, this text is drawn on the overlay and not run on the stage. The title and step match
// what page_drew() reports.
const std::vector<std::string> kDrawing = {
    "{\"t\":\"scene\",\"title\":\"Handshake\",\"layout\":\"sequence\"}\n",
    "{\"t\":\"step\",\"title\":\"Hello\"}\n"};

// Builds an event-stream reply: one text delta per piece, then a closing event with the stop
// reason. Empty pieces with "max_tokens" give a reply that was cut before any text arrived.
Reply streamed(const std::vector<std::string>& pieces, const std::string& stop = "end_turn") {
  Reply r{200, "", "text/event-stream", {}, {}};
  for (const auto& p : pieces)
    r.chunks.push_back("event: x\ndata: " +
                       Json{{"type", "content_block_delta"},
                            {"delta", {{"type", "text_delta"}, {"text", p}}}}
                           .dump() +
                       "\n\n");
  // The stop event is the last chunk, and one test relies on that when it overwrites chunks.back()
  // to make the stream end in an error.
  r.chunks.push_back("event: x\ndata: " +
                     Json{{"type", "message_delta"}, {"delta", {{"stop_reason", stop}}}}.dump() +
                     "\n\n");
  return r;
}

// Fence and code go out as three separate deltas, so the reader has to join the pieces before it
// can take the code out.
Reply fenced(const std::string& code, const std::string& stop = "end_turn") {
  return streamed({"```js\n", code, "\n```\n"}, stop);
}

// Has the same shape as the payloads the overlay receives, so a test can compare a whole call with
// ==. Without args it yields an empty array, as in call("end").
Json call(const char* fn, Json args = Json::array()) { return Json{{"fn", fn}, {"args", args}}; }

// What the fake stage page answers to a scene's "run".
struct RunAnswer {
  // Stays null when only close_stage matters, since no reply is sent in that case.
  Json value;                // the page's answer
  bool close_stage = false;  // the stage goes away while the scene runs instead
};

// Runs the app with three parties at work: the test itself, the server's reply handler and the
// page thread that plays the stage. The handler and the test share replies under replies_mutex;
// the page is steered through the atomic flags. Several overrides set here do not belong to one
// app, so only one Fixture should be alive at a time.
struct Fixture {
  LocalServer local;
  std::filesystem::path folder;
  // Created late, since the builder needs the history loaded from folder first, and dropped by
  // hand in the destructor before that folder is deleted.
  std::unique_ptr<Driver> d;
  // Replies by request kind; the last one of each list repeats.
  std::mutex replies_mutex;
  // The key is the bare kind, such as "hq_3d", while kinds() returns the full query, "kind=hq_3d".
  std::map<std::string, std::deque<Reply>> replies;
  // The fake stage page.
  std::function<RunAnswer(const std::string& code)> run_answer;
  // Filled by the page thread without a lock; the tests read it once the run's report is in, when
  // the scene has already been run.
  std::vector<std::string> runs;  // the code of every "run"
  // Ends the page thread's loop and also lets go of a "run" that is being held, so join() can
  // return.
  std::atomic<bool> stop_page = false;
  std::atomic<bool> hold_run = false;  // "run" waits while this holds
  // Turns true at the first "run" and is not set back, so it tells a test that a build has reached
  // the page.
  std::atomic<bool> running = false;
  std::thread page;

  Fixture() {
    static int counter = 0;
    // Process id and counter keep the folder apart from other test processes and from earlier
    // fixtures, so tests that build one fixture per case start each with its own history.
    folder = std::filesystem::temp_directory_path() /
             ("explain-3d-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // A folder left by an older process with the same id would otherwise bring old answers into
    // the history and could turn an ask into a replay.
    std::filesystem::remove_all(folder);
    server::set_base_url_override(local.url());
    // An empty pause makes any retry follow at once, so tests do not sit through real waiting
    // times.
    server::set_retry_pause([](std::chrono::milliseconds, std::stop_token) {});
    account::set_token_override("tok-explain");
    explain::set_waits({200, 250, 20ms});
    local.on("POST", kPath, [this](const Recorded& r) {
      // Takes what follows the first '=': for "kind=hq_3d" the sign is at 4, so the text from 5
      // on, "hq_3d", is the key.
      std::string kind = r.raw_query.substr(r.raw_query.find('=') + 1);
      std::lock_guard lock(replies_mutex);
      // Looking up a kind no test has prepared creates an empty queue, which then answers 404; an
      // unexpected ask therefore fails instead of hanging.
      auto& q = replies[kind];
      if (q.empty()) return Reply{404, "", "text/plain", {}, {}};
      Reply reply = q.front();
      // The last reply stays in the queue. With A and B prepared, the asks get A, B, B and so on.
      if (q.size() > 1) q.pop_front();
      return reply;
    });
    // The default page. A thrown error is answered as an object, but a built scene is answered as
    // a string holding JSON text, which the stage side still has to parse. Tests that need another
    // answer replace this before they ask.
    run_answer = [](const std::string& code) -> RunAnswer {
      if (code.find("noSuchThing") != std::string::npos) return {Json{{"thrown", kThrown}}};
      return {Json(R"({"ok":true,"title":"Helix","steps":[{"title":"One","caption":"a"},{"title":"Two","caption":"b"}],"notes":["slow part"]})")};
    };

    auto commands = std::make_shared<lib::Commands>();
    overlay::register_commands(*commands);
    panel::register_commands(*commands);
    stage::register_commands(*commands);
    framework::Builder b;
    b.manage<overlay::OverlayState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<stage::StageState>();
    b.manage<card::CardState>();
    b.manage<ask::AskState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<pointer::PointerState>();
    // The folder has just been cleared, so each fixture starts with no saved answers.
    b.manage<history::HistoryState>(history::load(folder));
    b.manage<explain::DiagramHooks>();
    b.scheme(std::string(stage::kScheme),
             [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
               respond(stage::serve_hq_scheme(r.path, nullptr));
             });
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      app.on_page_load([&app](const std::string& label) {
        if (label == overlay::kLabel) overlay::page_load_started(app);
      });
      // Overlay, panel and card windows exist from the start, but the stage window does not, which
      // is why fake_stage() keeps looking for it.
      if (auto w = overlay::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      return test_support::build_page_windows(app, {"main"});
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1440, 900}, 1.0}}, framework::Point{700, 400});
    // Listening starts before the pages say "ready", so calls sent in answer to that message are
    // recorded as well.
    EXPECT_TRUE(d->listen("overlay", "bl"));
    EXPECT_TRUE(d->listen("panel", "panel"));
    EXPECT_TRUE(d->listen("main", "history-changed"));
    overlay_says({{"type", "ready"}});
    panel_says({{"type", "ready"}});
    // Started last because fake_stage() uses d, the scheme and the windows from its first pass on.
    page = std::thread([this] { fake_stage(); });
  }
  // The order matters: cancel the run, let the page thread go and join it, close the stage, wait
  // for its followers, and only then destroy the driver they all use.
  ~Fixture() {
    explain::cancel_running(app());
    hold_run = false;
    stop_page = true;
    page.join();
    stage::close(app());
    // The followers count is read under the stage's own lock; the driver must not go while it is
    // above 0, because the state they work with goes with it.
    wait_until(
        [&] {
          auto& st = stage::lock_state_ref(app());
          std::lock_guard lock(st.mutex);
          return st.followers == 0;
        },
        "the pointer followers to end");
    d.reset();
    // Put back only after the driver is gone, so that no work of this app can run with the normal
    // pause, token or waits.
    server::set_retry_pause({});
    account::set_token_override(std::nullopt);
    explain::set_waits({});
    std::filesystem::remove_all(folder);
  }
  framework::App& app() { return d->app(); }

  // Replaces the whole list for a kind rather than adding to it. The lock is needed because the
  // server may be reading the queue; an empty list leads to a 404.
  void reply(const std::string& kind, std::vector<Reply> list) {
    std::lock_guard lock(replies_mutex);
    replies[kind] = {list.begin(), list.end()};
  }

  // Reads every script the stage evaluates and answers its calls as a stage page would.
  void fake_stage() {
    // Captures the call id, the function name and the argument array. For
    // window.__blhqCall(7,"run",["a();"]) they are 7, run and ["a();"]. The dot does not match a
    // line break, which is fine as JSON text writes those in code as \n.
    static const std::regex pattern(R"re(^window\.__blhqCall\((\d+),"([a-z]+)",(.*)\)$)re");
    // Index of the next script to look at in the present window. A new window has its own script
    // list, so the index and the ready flag start over whenever the window is missing.
    std::size_t seen = 0;
    bool said_ready = false;
    while (!stop_page) {
      std::this_thread::sleep_for(2ms);
      auto w = d->window("stage");
      if (!w) {
        seen = 0;
        said_ready = false;
        continue;
      }
      // Each new stage window says "ready" once, before any of its calls is answered.
      if (!said_ready) {
        said_ready = true;
        (void)d->invoke("stage", "hq_event", {{"msg", {{"type", "ready"}}}});
      }
      for (; seen < w->scripts.size(); ++seen) {
        std::smatch m;
        const std::string script = w->scripts[seen];
        // The stage may evaluate scripts that are not calls; they expect no answer and are passed
        // over.
        if (!std::regex_search(script, m, pattern)) continue;
        const std::string fn = m[2];
        // Calls other than "prepared" and "run" are answered with null, so the stage is not left
        // waiting for a reply to them.
        std::optional<Json> value = Json(nullptr);
        if (fn == "prepared") value = Json(true);
        if (fn == "run") {
          const std::string code = Json::parse(std::string(m[3]))[0].get<std::string>();
          // The code is noted and running is set before the hold, so a test can see the build in
          // progress while its answer is still kept back.
          runs.push_back(code);
          running = true;
          while (hold_run && !stop_page) std::this_thread::sleep_for(2ms);
          const RunAnswer a = run_answer(code);
          // No reply goes out here: the scene's call is left open and the stage disappears under
          // it, which is the failure the replay test wants.
          if (a.close_stage) {
            stage::close(app());
            continue;
          }
          value = a.value;
        }
        if (!value) continue;
        (void)d->invoke("stage", "hq_event",
                        {{"msg", {{"type", "reply"}, {"id", std::stoull(m[1])}, {"value", *value}}}});
      }
    }
  }

  // ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. The
  // wrapper also lets the constructor use it, where a fatal assertion cannot stand directly.
  void overlay_says(const Json& msg) {
    auto r = d->invoke("overlay", "overlay_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
  }
  void panel_says(const Json& msg) {
    auto r = d->invoke("panel", "panel_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
  }
  // Plays the overlay page reporting a finished drawing. Tests with a flat drawing wait for the
  // "end" call, send this, and then collect the report.
  void page_drew() {
    const Json steps = Json::parse(R"([{"title":"Hello","caption":"a"}])");
    overlay_says({{"type", "snapshot"}, {"title", "Handshake"}, {"index", 0}, {"streaming", false}, {"steps", steps}});
  }
  // Waits until the app is idle so that events still under way are counted. The list holds the
  // "bl" calls since the fixture was built, in order, not just the new ones.
  std::vector<Json> overlay_calls() {
    d->wait_idle();
    std::vector<Json> out;
    for (const auto& e : d->events("overlay"))
      if (e.name == "bl") out.push_back(e.payload);
    return out;
  }
  // Matches name and arguments exactly, anywhere in the list; it says nothing about order or how
  // often the call was made.
  bool overlay_got(const Json& c) {
    const auto calls = overlay_calls();
    return std::find(calls.begin(), calls.end(), c) != calls.end();
  }
  // Polls every 5 ms. The predicate may have side effects, as in report(), so it is not called
  // again once it has returned true.
  template <class Pred>
  static ::testing::AssertionResult wait_until(Pred pred, const std::string& what,
                                               std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(5ms);
    }
    // One more look after the deadline, so a condition that came true during the last sleep still
    // counts.
    if (pred()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gave up after " << limit.count()
                                         << " ms waiting for " << what;
  }
  // Taking the report removes it, so the predicate stores it in r in the same step. After a
  // timeout r is empty, which is why callers assert it before use.
  std::optional<explain::Report> report() {
    std::optional<explain::Report> r;
    wait_until([&] { return (r = explain::take_report(app())).has_value(); }, "the run's report");
    return r;
  }
  std::vector<Recorded> requests() { return local.requests("POST", kPath); }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.raw_query);
    return out;
  }
  // Returns a copy, so the history lock is released before the test looks at the entries.
  std::vector<history::SavedAnswer> entries() {
    auto store = history::state(app()).lock();
    return store->entries;
  }
  // Asks without the three optional inputs; only the question and the context text vary between
  // these tests.
  void ask_3d(const std::string& question, const std::string& context = "") {
    explain::show_scene_and_explain(app(), question, std::nullopt, std::nullopt, std::nullopt,
                                    context);
  }
  // Number of builds the stage counts as under way. Tests expect 0 after success, failure and
  // cancelling alike, since a missed decrement would make the stage look busy for good.
  std::int32_t builds() {
    auto& st = stage::lock_state_ref(app());
    std::lock_guard lock(st.mutex);
    return st.builds;
  }
  // Writes straight into the history without a run, always flagged as high quality, even when the
  // text is a flat drawing. Returns the new entry's id; a failed save throws through value().
  std::string saved_3d(const std::string& question, const std::string& code) {
    history::NewAnswer a;
    a.question = question;
    a.title = "Helix";
    a.answer = code;
    a.step_count = 2;
    a.high_quality = true;
    auto store = history::state(app()).lock();
    return history::save_answer(*store, a, history::now_ms()).value().id;
  }
};

Json body_of(const Recorded& r) { return Json::parse(r.body); }

}  // namespace

// Pins the rules for reading code: talk before and after the fence goes, and so does the language
// word, but code that directly follows the opening fence stays. A fence left open runs to the end
// of the reply, a lone fence gives empty code, and backticks inside a line of code do not close
// the block.
TEST(ExtractCode, TakesTheCodeOutOfItsFences) {
  struct Case {
    const char* reply;
    const char* code;
  } cases[] = {
      {"```javascript\nbl.title('A');\n```", "bl.title('A');"},
      {"  bl.title('A');\nbl.step('x', () => {});  \n", "bl.title('A');\nbl.step('x', () => {});"},
      {"```", ""},
      {"Here it is:\n```js\nconst a = '```';\nbl.title(a);\n```\nDone.", "const a = '```';\nbl.title(a);"},
      {"```bl.title('A');", "bl.title('A');"},
      {"```js\nbl.title('A');", "bl.title('A');"},
  };
  for (const auto& c : cases) EXPECT_EQ(explain::extract_code(c.reply), c.code) << c.reply;
}

// A repair adds two messages to the question: the code as the assistant's turn, then the stage's
// error as the user's. Without code there is nothing to send back, so the question stands alone.
TEST(BuildMessages, ARepairSendsTheCodeBackWithTheStagesWords) {
  const Json plain = explain::build_messages("How?", "", std::nullopt, explain::Repair{"", "x"});
  EXPECT_EQ(plain.size(), 1u) << "an empty code is no repair";
  const Json m = explain::build_messages("How?", "", std::nullopt, explain::Repair{kBad, kThrown});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]["content"][0]["text"], "Question: How?");
  EXPECT_EQ(m[1], (Json{{"role", "assistant"}, {"content", kBad}}));
  EXPECT_EQ(m[2]["role"], "user");
  // Compared word for word, since the stage's error must come through unchanged between the fixed
  // sentences.
  EXPECT_EQ(m[2]["content"],
            std::string("That code could not be built. The stage reported:\n") + kThrown +
                "\n\nSend the complete corrected code, from the first line to the last. Code only.");
}

TEST(Explain3d, ASceneThatBuildsIsShownSavedAndRecorded) {
  Fixture f;
  std::vector<std::string> recorded;
  std::uint64_t recorded_generation = 0;
  // The hook gathers what it was given into one list, so a single comparison further down covers
  // question, title, steps, code and source. steps.at(1) relies on the default page reporting two
  // steps.
  f.app().state<explain::DiagramHooks>().record_and_send_picture =
      [&](framework::App&, const std::string& q, const std::string& title,
          const std::vector<std::string>& steps, const std::string& code, bool from_screen,
          std::uint64_t generation) {
        recorded = {q, title, steps.at(0), steps.at(1), code, from_screen ? "screen" : "typed"};
        recorded_generation = generation;
      };
  f.reply("hq_3d", {fenced(kGood)});
  f.ask_3d("How does a helix twist?");
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "hq");
  EXPECT_TRUE(r->shown) << r->error.value_or("");
  EXPECT_EQ(r->title, "Helix");
  EXPECT_EQ(r->steps, 2u);
  // The count covers the extracted code only, so the fences and the spare line breaks of the reply
  // are left out.
  EXPECT_EQ(r->chars, ask::char_count(explain::extract_code(std::string("```js\n") + kGood + "\n```\n")));
  EXPECT_EQ(r->notes, std::vector<std::string>{"slow part"});
  EXPECT_FALSE(r->first_build_error);

  // One ask and no more: a scene that builds at first must not cost a repair.
  ASSERT_EQ(f.kinds(), std::vector<std::string>{"kind=hq_3d"});
  const Json body = body_of(f.requests()[0]);
  EXPECT_EQ(body["max_tokens"], 32000);
  EXPECT_EQ(body["output_config"]["effort"], "medium");
  EXPECT_EQ(body["system"][0]["text"],
            std::string(*server::instruction_text(server::Instructions::Picture3d)));
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0], explain::extract_code(kGood));

  const auto p = panel::snapshot_payload(f.app());
  EXPECT_EQ(p.status, "idle");
  EXPECT_EQ(p.title, "Helix");
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.index, 0);
  // Both calls are needed: the notice goes up while the scene is being made and is cleared when it
  // is there.
  EXPECT_TRUE(f.overlay_got(call("waiting", {true, "Making a careful picture"})));
  EXPECT_TRUE(f.overlay_got(call("waiting", {false, ""})));
  for (const auto& c : f.overlay_calls()) EXPECT_NE(c["fn"], "feed") << "scene code is not fed";
  // The overlay has nothing to show beside the stage: it goes, and takes its notice along.
  EXPECT_FALSE(f.d->window("overlay")->visible);

  const auto saved = f.entries();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].high_quality);
  EXPECT_EQ(saved[0].title, "Helix");
  // The history must hold exactly the code that ran, because a replay runs the stored text again.
  EXPECT_EQ(history::read_answer(f.folder, saved[0].id), f.runs[0]);
  EXPECT_EQ(recorded, (std::vector<std::string>{"How does a helix twist?", "Helix", "One", "Two",
                                                f.runs[0], "typed"}));
  EXPECT_NE(recorded_generation, 0u);
  EXPECT_EQ(f.builds(), 0);
}

// A cut reply is asked again once, with less thinking; a repair follows a failed build
// only when the code is there and was not cut.
TEST(Explain3d, CutRepliesAndFailedBuildsTakeTheirOneExtraAsk) {
  // One row is a run with its expected asks. efforts lines up with kinds, and repair_messages is 0
  // when no second ask is expected.
  struct Case {
    const char* name;
    std::vector<Reply> first;
    std::vector<Reply> repair;
    std::vector<std::string> kinds;
    std::vector<std::string> efforts;
    bool shown;
    std::optional<std::string> first_error;
    std::size_t repair_messages;
  };
  // Both extra asks use the kind hq_3d_repair, so effort and message count tell them apart. A cut
  // reply goes again as the bare question, 1 message at "low"; broken code goes as question, code
  // and error, 3 messages at "medium". When the second reply fails too, no third ask follows.
  const std::vector<Case> cases = {
      {"cut, then built", {streamed({}, "max_tokens")}, {fenced(kGood)},
       {"kind=hq_3d", "kind=hq_3d_repair"}, {"medium", "low"}, true, std::nullopt, 1},
      {"cut twice, not built: no repair", {streamed({}, "max_tokens")}, {fenced(kBad, "max_tokens")},
       {"kind=hq_3d", "kind=hq_3d_repair"}, {"medium", "low"}, false, std::nullopt, 1},
      {"broken, repaired", {fenced(kBad)}, {fenced(kGood)},
       {"kind=hq_3d", "kind=hq_3d_repair"}, {"medium", "medium"}, true, kThrown, 3},
      {"broken twice", {fenced(kBad)}, {fenced(kBad)},
       {"kind=hq_3d", "kind=hq_3d_repair"}, {"medium", "medium"}, false, kThrown, 3},
      {"only a fence: empty code, no repair", {streamed({"```"})}, {fenced(kGood)},
       {"kind=hq_3d"}, {"medium"}, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Also throws on empty code, so the row with only a fence ends in a failed build like the
    // other failing rows.
    f.run_answer = [](const std::string& code) -> RunAnswer {
      if (code.empty() || code.find("noSuchThing") != std::string::npos)
        return {Json{{"thrown", kThrown}}};
      return {Json(R"({"ok":true,"title":"Helix","steps":[{"title":"One"}]})")};
    };
    f.reply("hq_3d", c.first);
    f.reply("hq_3d_repair", c.repair);
    f.ask_3d(std::string("Q ") + c.name);
    const auto r = f.report();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->shown, c.shown) << r->error.value_or("");
    // Set only where a repair followed the failed build. The rows "cut twice" and "only a fence"
    // fail as well, but their error is found in r->error alone.
    EXPECT_EQ(r->first_build_error, c.first_error);
    EXPECT_EQ(f.kinds(), c.kinds);
    std::vector<std::string> efforts;
    for (const auto& q : f.requests()) efforts.push_back(body_of(q)["output_config"]["effort"]);
    EXPECT_EQ(efforts, c.efforts);
    // Skips the row with a single request, where at(1) would throw.
    if (c.repair_messages) {
      EXPECT_EQ(body_of(f.requests().at(1))["messages"].size(), c.repair_messages);
    }
    // Derived from the row itself: a second ask at "low" happens only after a cut, while a repair
    // stays at "medium".
    const bool was_cut = c.efforts.size() > 1 && c.efforts[1] == "low";
    const bool noted = std::find(r->notes.begin(), r->notes.end(), std::string(explain::kCutNote)) !=
                       r->notes.end();
    // The note depends on the cut and not on the outcome, so "cut twice" carries it although
    // nothing is shown.
    EXPECT_EQ(noted, was_cut);
    EXPECT_TRUE(f.overlay_got(call("waiting", {true, "Drawing it a simpler way"})) == was_cut);
    EXPECT_TRUE(f.overlay_got(call("waiting", {true, "Fixing the 3D scene"})) == (c.repair_messages == 3));
    const auto p = panel::snapshot_payload(f.app());
    if (c.shown) {
      EXPECT_EQ(p.status, "idle");
    } else {
      // The panel shows a fixed sentence while the report keeps the stage's own words, and a scene
      // that failed leaves no entry in the history.
      EXPECT_EQ(p.status, "failed");
      EXPECT_EQ(p.failure, std::string(explain::kSceneNotDrawn));
      EXPECT_EQ(r->error, std::string(kThrown));
      EXPECT_TRUE(f.entries().empty());
    }
    EXPECT_EQ(f.builds(), 0);
  }
}

// The 3D ask is refused, the same question goes out as an ordinary "explain" ask, and the run
// counts as shown, with the limit told as a notice instead of a failure.
TEST(Explain3d, TheDailyLimitFallsBackToTheQuickDrawing) {
  Fixture f;
  const std::string prompt = "Make it a 3D diagram.";
  // The same text is set as page_prompt and passed as context. That lets the fall-back recognise
  // the page's own 3D wording and leave it out of the flat request.
  f.app().state<explain::DiagramHooks>().page_prompt = prompt;
  // It is this refusal that leads to the quick drawing; the 403 in the next test ends the run
  // instead.
  f.reply("hq_3d", {Reply{429,
                          R"({"error":{"code":"daily_3d_limit","message":"You've used today's 3D ask. It resets at midnight."}})",
                          "application/json", {}, {}}});
  f.reply("explain", {streamed(kDrawing)});
  f.ask_3d("How does TCP connect?", prompt);
  ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the flat drawing's end"));
  f.page_drew();
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "scene");
  EXPECT_TRUE(r->shown);
  EXPECT_EQ(r->notes, std::vector<std::string>{std::string(explain::kDailyLimitNotice)});
  ASSERT_EQ(f.kinds(), (std::vector<std::string>{"kind=hq_3d", "kind=explain"}));
  // The flat request no longer carries the page's call for a 3D scene.
  EXPECT_EQ(body_of(f.requests()[1])["messages"][0]["content"][0]["text"], "Question: How does TCP connect?");
  const auto p = panel::snapshot_payload(f.app());
  EXPECT_EQ(p.notice, std::string(explain::kDailyLimitNotice));
  EXPECT_EQ(p.status, "idle");
  auto& st = explain::get_state(f.app());
  // Declared after the fixture, so the lock is released before the fixture's destructor cancels
  // and tears down the app.
  std::lock_guard lock(st.mutex);
  EXPECT_FALSE(st.wants_3d);
  EXPECT_TRUE(st.context.empty());
  ASSERT_EQ(f.entries().size(), 1u);
  // The quick drawing is stored as an ordinary answer, unlike a flat reply to the 3D ask itself,
  // which keeps the high-quality mark.
  EXPECT_FALSE(f.entries()[0].high_quality);
}

TEST(Explain3d, OtherFailuresOfThe3dAskEndInTheirSentence) {
  struct Case {
    Reply reply;
    std::string failure;
  } cases[] = {
      // A failure after some text has arrived: no retry, no fall-back.
      {[] {
         Reply r = streamed({"bl.title('A');"});
         // Replaces the stop event, so the stream delivers one piece of text and then an error in
         // place of a proper end.
         r.chunks.back() = "event: x\ndata: " +
                           Json{{"type", "error"},
                                {"error", {{"type", "api_error"}, {"message", "It broke off."}}}}
                               .dump() +
                           "\n\n";
         return r;
       }(),
       "It broke off."},
      {Reply{403, R"({"error":{"code":"forbidden","message":"No 3D on this plan."}})", "application/json", {}, {}},
       "No 3D on this plan."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.reply("hq_3d", {c.reply});
    // A working flat reply is on offer, so a mistaken fall-back would draw something and show up
    // in kinds() and the status.
    f.reply("explain", {streamed(kDrawing)});
    f.ask_3d("How?");
    const auto r = f.report();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->shown);
    EXPECT_EQ(f.kinds(), std::vector<std::string>{"kind=hq_3d"}) << "no retry, no fall-back";
    EXPECT_EQ(panel::snapshot_payload(f.app()).status, "failed");
    // The user reads the server's own message, whether it came inside the stream or as the body of
    // a refusal.
    EXPECT_EQ(panel::snapshot_payload(f.app()).failure, c.failure);
    EXPECT_TRUE(f.runs.empty());
  }
}

TEST(Explain3d, AFlatReplyIsDrawnAsItComesAndSavedAsHighQuality) {
  Fixture f;
  const std::string prompt = "Make it a 3D diagram.";
  std::vector<std::string> made;
  // The run's report, when it was out before the diagram was kept: whoever reads the report
  // would miss the diagram.
  std::optional<explain::Report> early;
  auto& hooks = f.app().state<explain::DiagramHooks>();
  hooks.page_prompt = prompt;
  hooks.record_made = [&](framework::App& app, const std::string& q, const std::string& title,
                          const std::vector<std::string>& steps, const std::string& drawing) {
    // Tries to take the report from inside the hook. If the run had already published it, early
    // would be filled and the check below would fail.
    early = explain::take_report(app);
    made = {q, title, steps.at(0), drawing};
  };
  f.reply("hq_3d", {streamed(kDrawing)});
  f.ask_3d("How does TCP connect?", prompt);
  ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the drawing's end"));
  std::string fed;
  for (const auto& c : f.overlay_calls())
    if (c["fn"] == "feed") fed += c["args"][0].get<std::string>();
  // Compares the joined text, so the test does not depend on how the drawing is split between
  // "feed" calls.
  EXPECT_EQ(fed, kDrawing[0] + kDrawing[1]);
  f.page_drew();
  const auto r = f.report();
  EXPECT_FALSE(early) << "the report came before the diagram was kept";
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "hq-flat");
  EXPECT_TRUE(r->shown);
  EXPECT_TRUE(f.runs.empty()) << "nothing is built";
  ASSERT_EQ(f.entries().size(), 1u);
  // The mark follows the kind of ask, not the kind of picture: a drawing that answers the 3D ask
  // is saved as high quality too.
  EXPECT_TRUE(f.entries()[0].high_quality);
  EXPECT_EQ(made, (std::vector<std::string>{"How does TCP connect?", "Handshake", "Hello",
                                            kDrawing[0] + kDrawing[1]}));
}

// The waiting notice that announced a drawing goes once the drawing is on the screen, on
// every road that ends in a flat drawing: the last "waiting" after the drawing's "end" says
// no more waiting.
TEST(Explain3d, TheWaitingNoticeGoesWhenTheDrawingItAnnouncedIsShown) {
  // Returns the last "waiting" call made after "end", or nothing. For waiting(true), end,
  // waiting(false) it gives the last one; a notice cleared only before "end" gives nothing and
  // fails the comparison.
  const auto notice_after_end = [](Fixture& f) {
    std::optional<Json> last;
    bool ended = false;
    for (const auto& c : f.overlay_calls()) {
      if (c["fn"] == "end") ended = true;
      if (c["fn"] == "waiting") last = ended ? std::optional<Json>(c) : std::nullopt;
    }
    return last;
  };
  {
    SCOPED_TRACE("a 3D ask answered by a flat drawing");
    Fixture f;
    f.reply("hq_3d", {streamed(kDrawing)});
    f.ask_3d("How does TCP connect?");
    ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the drawing's end"));
    f.page_drew();
    ASSERT_TRUE(f.report());
    EXPECT_EQ(notice_after_end(f), call("waiting", {false, ""}));
  }
  {
    SCOPED_TRACE("the daily limit's quick drawing");
    Fixture f;
    f.reply("hq_3d", {Reply{429, R"({"error":{"code":"daily_3d_limit","message":"Used."}})",
                            "application/json", {}, {}}});
    f.reply("explain", {streamed(kDrawing)});
    f.ask_3d("How does TCP connect?");
    ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the drawing's end"));
    f.page_drew();
    ASSERT_TRUE(f.report());
    EXPECT_EQ(notice_after_end(f), call("waiting", {false, ""}));
  }
  {
    SCOPED_TRACE("a saved drawing played again");
    Fixture f;
    // The stored text is a drawing, so this replay takes the overlay road although the entry is
    // marked high quality.
    const std::string id = f.saved_3d("Q", kDrawing[0] + kDrawing[1]);
    ASSERT_TRUE(explain::open_saved_answer(f.app(), id));
    ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the drawing's end"));
    f.page_drew();
    ASSERT_TRUE(f.report());
    EXPECT_EQ(notice_after_end(f), call("waiting", {false, ""}));
  }
}

// The same 3D question again plays the saved scene on the stage without asking.
TEST(Explain3d, TheSameAskAgainIsBuiltFromTheSavedScene) {
  Fixture f;
  const std::string id = f.saved_3d("How does a helix twist?", kGood);
  // No reply is prepared, so an ask that did go out would get a 404 and could not pass for a
  // replay.
  f.ask_3d("How does a helix twist?");
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->route, "saved");
  EXPECT_TRUE(r->shown);
  EXPECT_TRUE(f.requests().empty());
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0], history::read_answer(f.folder, id));
  const auto p = panel::snapshot_payload(f.app());
  EXPECT_EQ(p.status, "idle");
  // saved_at marks the panel's answer as coming from the history.
  EXPECT_TRUE(p.saved_at);
  EXPECT_EQ(p.title, "Helix");
  EXPECT_TRUE(f.overlay_got(call("waiting", {true, "Building the 3D scene"})));
  // The replay counts as one showing of the existing entry and does not add a second one.
  EXPECT_EQ(f.entries().at(0).times_shown, 1u);
}

// Only a scene whose code no longer builds leaves the history; when the stage lets the
// replay down, the entry stays for the next try.
TEST(Explain3d, ReplayFailuresRemoveOnlyScenesThatNoLongerBuild) {
  // kept says whether the entry must survive the failed replay; failure is the panel's exact
  // sentence, which differs between bad code and a lost stage.
  struct Case {
    const char* name;
    // The second row parses to a string that itself holds JSON, the form in which a scene reports
    // its own result; the first parses to an object with "thrown".
    const char* run;  // the page's answer, as JSON text
    bool close_stage;
    bool kept;
    const char* failure;
  };
  const Case cases[] = {
      {"the code throws", R"({"thrown":"TypeError: bl.noSuchThing is not a function"})", false,
       false, "This saved answer could not be drawn any more. Press Return to ask again."},
      {"the scene reports a failure", R"("{\"ok\":false,\"error\":\"no parts\"}")", false, false,
       "This saved answer could not be drawn any more. Press Return to ask again."},
      {"the stage goes away", "null", true, true,
       "The 3D stage stopped. Press Return to ask again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.run_answer = [&](const std::string&) { return RunAnswer{Json::parse(c.run), c.close_stage}; };
    const std::string id = f.saved_3d("Q", kGood);
    ASSERT_TRUE(explain::open_saved_answer(f.app(), id));
    const auto r = f.report();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->shown);
    EXPECT_TRUE(r->error);
    EXPECT_EQ(f.entries().size(), c.kept ? 1u : 0u);
    const auto p = panel::snapshot_payload(f.app());
    EXPECT_EQ(p.status, "failed");
    EXPECT_EQ(p.failure, c.failure);
    // The panel keeps the saved date only while the entry exists; once it is removed there is no
    // saved answer left to point to.
    EXPECT_EQ(p.saved_at.has_value(), c.kept);
    EXPECT_EQ(f.builds(), 0);
  }
}

// The text decides the road: a stored drawing goes to the overlay even though its entry is flagged
// high quality, and the stage runs nothing.
TEST(Explain3d, ADrawingSavedAsHighQualityIsDrawnNotBuilt) {
  Fixture f;
  const std::string id = f.saved_3d("Q", kDrawing[0] + kDrawing[1]);
  ASSERT_TRUE(explain::open_saved_answer(f.app(), id));
  ASSERT_TRUE(f.wait_until([&] { return f.overlay_got(call("end")); }, "the drawing's end"));
  f.page_drew();
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown);
  EXPECT_TRUE(f.runs.empty());
}

// A new question while a scene builds: the old build's result is dropped, the stage is
// reset and the build count is back to 0.
TEST(Explain3d, ASupersededBuildLeavesNothingAndLowersTheCount) {
  Fixture f;
  // Set before the ask, so the page is sure to stop inside "run" and the build is still open when
  // the second question comes.
  f.hold_run = true;
  f.reply("hq_3d", {fenced(kGood)});
  f.ask_3d("First");
  ASSERT_TRUE(f.wait_until([&] { return f.running.load(); }, "the first build's run"));
  EXPECT_EQ(f.builds(), 1);
  explain::prepare_panel(f.app(), "Second", std::nullopt, std::nullopt, std::nullopt, "");
  // The old scene's answer is let go only after the new question has taken over, so it arrives
  // late and has to be dropped.
  f.hold_run = false;
  ASSERT_TRUE(f.wait_until([&] { return f.builds() == 0; }, "the build count to drop"));
  ASSERT_TRUE(f.wait_until(
      [&] {
        auto& st = stage::lock_state_ref(f.app());
        std::lock_guard lock(st.mutex);
        return !st.shown;
      },
      "the stage reset"));
  // The checks below look for things that must not happen, so a late result gets a moment to turn
  // up first.
  std::this_thread::sleep_for(50ms);
  // A superseded run publishes no report at all, not even a failed one, and saves nothing.
  EXPECT_FALSE(explain::take_report(f.app()));
  EXPECT_TRUE(f.entries().empty());
  EXPECT_EQ(panel::snapshot_payload(f.app()).question, "Second");
  EXPECT_TRUE(panel::snapshot_payload(f.app()).steps.empty());
}

TEST(Explain3d, TheCardHandsItsQuestionAndPictureOver) {
  Fixture f;
  f.reply("hq_3d", {fenced(kGood)});
  card::Handover3d h;
  h.question = "How does a helix twist?";
  // The length is given by hand: one byte for \x89 and nine for "PNG-bytes" make 10.
  h.picture = std::string("\x89PNG-bytes", 10);
  h.thumbnail = std::string("thumb");
  h.context_text = "<screen_context>\nApp: Viewer\n</screen_context>";
  // Two columns by one row, hence two cells; the values 7 and 9 are looked for again at the end.
  h.signature = {{"columns", 2}, {"rows", 1}, {"width", 20}, {"height", 10}, {"cells", {7, 9}}};
  explain::take_card_handover(f.app(), h);
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown);
  ASSERT_EQ(f.kinds(), std::vector<std::string>{"kind=hq_3d"});
  const auto request = f.requests()[0];
  // The source header shows that the ask came from a mark on the screen and was not typed.
  EXPECT_EQ(request.header("X-Ask-Source"), "mark");
  const Json content = body_of(request)["messages"][0]["content"];
  // The picture comes before the text, which refers to it as the attached screenshot; the card's
  // context follows after the question.
  EXPECT_EQ(content[0]["type"], "image");
  EXPECT_EQ(content[1]["text"],
            "The selection is the attached screenshot.\n\nQuestion: How does a helix twist?\n\n" +
                h.context_text);
  const auto saved = f.entries();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].has_picture);
  auto& st = explain::get_state(f.app());
  std::lock_guard lock(st.mutex);
  // The signature must outlive the hand-over in the explain state, with its JSON cells turned into
  // bytes.
  ASSERT_TRUE(st.signature);
  EXPECT_EQ(st.signature->cells, (history::Bytes{7, 9}));
}
