// Making a diagram from the "3D models" page on the headless framework, against a local
// model server and a fake stage page: a question that has a diagram reopens it, one that
// was answered in 3D before is brought over from the history, and every other one (a saved
// drawing, or "make again") asks the model afresh with the page's prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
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
#include "library/diagrams.hpp"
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

// Requests to this route are counted to tell whether the model was asked.
constexpr const char* kPath = "/v1/claude/messages";
// The two scenes carry different titles, so the code the stage ran tells where it came from:
// Gearbox is the stored scene, Fresh is the model's reply.
constexpr const char* kSaved = "bl.title('Gearbox');\nbl.model('gearbox');";
constexpr const char* kAsked = "bl.title('Fresh');\nbl.model('gearbox');\n";

// Builds a streamed reply from server-sent events. The opening fence, the code and the closing
// fence go out as three separate text deltas, so the reader has to join the pieces before it can
// find the scene between the fences.
Reply fenced(const std::string& code) {
  Reply r{200, "", "text/event-stream", {}, {}};
  for (const std::string& p : {std::string("```js\n"), code, std::string("\n```\n")})
    r.chunks.push_back("event: x\ndata: " +
                       Json{{"type", "content_block_delta"},
                            {"delta", {{"type", "text_delta"}, {"text", p}}}}
                           .dump() +
                       "\n\n");
  // After the text come the stop reason and then the end of the message, in the order in which a
  // finished answer ends.
  r.chunks.push_back("event: x\ndata: " +
                     Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}.dump() +
                     "\n\n");
  r.chunks.push_back("event: x\ndata: " + Json{{"type", "message_stop"}}.dump() + "\n\n");
  return r;
}

// Runs the app with a thread of its own that plays the stage page. The constructor sets
// process-wide overrides, so the destructor has to undo them before another fixture is made.
struct Fixture {
  LocalServer local;
  std::filesystem::path folder;
  std::unique_ptr<Driver> d;
  // Guards runs, which the page thread appends to while the test thread reads it.
  std::mutex mutex;
  std::vector<std::string> runs;  // the code of every scene the stage ran
  std::atomic<bool> stop_page = false;
  std::thread page;

  // The overrides come before the driver is built, so nothing in the app can run with the usual
  // server address, token or waits.
  Fixture() {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // fixtures of one program apart. The second fixture of process 812 gets "diagrams-make-812-2".
    folder = std::filesystem::temp_directory_path() /
             ("diagrams-make-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(folder);
    server::set_base_url_override(local.url());
    // A retry goes out at once, so a failed request costs the test no waiting time.
    server::set_retry_pause([](std::chrono::milliseconds, std::stop_token) {});
    account::set_token_override("tok-diagrams");
    explain::set_waits({200, 250, 20ms});
    // Pictures of the stage are taken later, or never: none is wanted here.
    diagrams::set_scheduler([](framework::App&, std::chrono::milliseconds, std::function<void()>) {});
    local.on("POST", kPath, [](const Recorded&) { return fenced(kAsked); });

    auto commands = std::make_shared<lib::Commands>();
    overlay::register_commands(*commands);
    panel::register_commands(*commands);
    stage::register_commands(*commands);
    diagrams::register_commands(*commands);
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
    // History and diagrams are loaded from two sub-folders of the fixture's own folder, which was
    // removed just before, so both start empty.
    b.manage<history::HistoryState>(history::load(folder / "history"));
    b.manage<diagrams::DiagramsState>(diagrams::load_store(folder / "diagrams3d"));
    b.scheme(std::string(stage::kScheme),
             [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
               respond(stage::serve_hq_scheme(r.path, nullptr));
             });
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      diagrams::install_explain_hooks(app);
      // The callback keeps a reference to the app, which the driver owns. Page loads of the other
      // windows are ignored here.
      app.on_page_load([&app](const std::string& label) {
        if (label == overlay::kLabel) overlay::page_load_started(app);
      });
      // The first window that can't be made ends the setup with its error.
      if (auto w = overlay::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      return test_support::build_page_windows(app, {"main"});
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1440, 900}, 1.0}}, framework::Point{700, 400});
    (void)d->listen("main", "diagrams-changed");
    (void)d->invoke("overlay", "overlay_event", {{"msg", {{"type", "ready"}}}});
    (void)d->invoke("panel", "panel_event", {{"msg", {{"type", "ready"}}}});
    // Started last, because the thread uses d from its first round on.
    page = std::thread([this] { fake_stage(); });
  }
  // The order matters. The page thread uses d, so it is joined while the driver still exists, and
  // the pointer followers are waited for before the driver goes, since they work on its app.
  ~Fixture() {
    explain::cancel_running(app());
    stop_page = true;
    page.join();
    stage::close(app());
    wait_until(
        [&] {
          // The lock is held for a single look at the count and is free between two polls.
          auto& st = stage::lock_state_ref(app());
          std::lock_guard lock(st.mutex);
          return st.followers == 0;
        },
        "the pointer followers to end");
    d.reset();
    // Empty values take the overrides away again, so the next test in this process doesn't inherit
    // them.
    diagrams::set_scheduler({});
    server::set_retry_pause({});
    account::set_token_override(std::nullopt);
    explain::set_waits({});
    std::filesystem::remove_all(folder);
  }
  framework::App& app() { return d->app(); }

  // Answers the stage's calls as its page would; every scene builds.
  void fake_stage() {
    // For window.__blhqCall(7,"run",["code"]) the groups are 7, run and ["code"]: the call's id,
    // its function and its arguments as a JSON array. A script of another shape doesn't match and
    // is passed over.
    static const std::regex pattern(R"re(^window\.__blhqCall\((\d+),"([a-z]+)",(.*)\)$)re");
    // Index of the next script to look at, so a call isn't answered twice over the polling rounds.
    std::size_t seen = 0;
    bool said_ready = false;
    while (!stop_page) {
      std::this_thread::sleep_for(2ms);
      auto w = d->window("stage");
      // With the window gone both marks start over. A stage opened later is a new window, with its
      // own list of scripts, and has to hear "ready" again.
      if (!w) {
        seen = 0;
        said_ready = false;
        continue;
      }
      if (!said_ready) {
        said_ready = true;
        (void)d->invoke("stage", "hq_event", {{"msg", {{"type", "ready"}}}});
      }
      for (; seen < w->scripts.size(); ++seen) {
        std::smatch m;
        const std::string script = w->scripts[seen];
        if (!std::regex_search(script, m, pattern)) continue;
        const std::string fn = m[2];
        // A matched call gets a reply even when its function has no special value here. It then
        // carries null, so the caller isn't left waiting for that id.
        Json value = nullptr;
        if (fn == "prepared") value = true;
        if (fn == "run") {
          // The code is the first element of the argument array. Parsing turns the escaped line
          // breaks back into real ones, so it can be compared with kSaved.
          const std::string code = Json::parse(std::string(m[3]))[0].get<std::string>();
          {
            // The lock ends with this block, before the reply is sent, so the invoke below runs
            // without it.
            std::lock_guard lock(mutex);
            runs.push_back(code);
          }
          // Assigned as plain text and not parsed, so the reply's value is a string that holds
          // JSON, not an object.
          value = R"({"ok":true,"title":"Gearbox","steps":[{"title":"Gears","caption":"a"}]})";
        }
        (void)d->invoke("stage", "hq_event",
                        {{"msg", {{"type", "reply"}, {"id", std::stoull(m[1])}, {"value", value}}}});
      }
    }
  }

  // Polls every 5 ms until the condition holds or the limit has passed. The predicate runs on the
  // calling thread and may be called many times.
  template <class Pred>
  static ::testing::AssertionResult wait_until(Pred pred, const std::string& what,
                                               std::chrono::milliseconds limit = 20s) {
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(5ms);
    }
    // One last look, for a condition that came true during the final sleep.
    if (pred()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gave up after " << limit.count() << " ms waiting for " << what;
  }
  // The report of the run the make started.
  std::optional<explain::Report> report() {
    // Each poll overwrites r, so it ends up holding the report, or nothing when the time runs out.
    // The tests check for that before they read it.
    std::optional<explain::Report> r;
    wait_until([&] { return (r = explain::take_report(app())).has_value(); }, "the run's report");
    return r;
  }
  void make(const std::string& question) {
    // The invoke just starts the work. How it ended is read from report() afterwards.
    auto r = d->invoke("main", "diagrams_make", {{"question", question}});
    ASSERT_TRUE(r) << r.error();
  }
  // Returns a copy made under the lock, since the page thread may append at any moment.
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex);
    return runs;
  }
  std::vector<diagrams::Diagram> list() {
    auto locked = diagrams::get_state(app()).lock();
    return locked->list;
  }
  // Puts a diagram straight into the store, with no run and no request, dated as the test needs
  // it.
  diagrams::Diagram add(const std::string& question, diagrams::Time when) {
    auto locked = diagrams::get_state(app()).lock();
    diagrams::CommitInput in{question, "Gearbox", {"Gears"}, kSaved, false, false, std::nullopt, when};
    auto made = diagrams::commit(*locked, in);
    EXPECT_TRUE(made);
    return *made;
  }
  history::SavedAnswer saved_answer(const std::string& question, const std::string& answer) {
    history::NewAnswer a;
    a.question = question;
    a.title = "Gearbox";
    a.answer = answer;
    a.step_count = 1;
    // Marks the answer as a 3D one. Whether it can become a diagram still depends on its text:
    // kSaved can, the JSON drawing in the last test can't.
    a.high_quality = true;
    auto store = history::state(app()).lock();
    // A day ago, with milliseconds that the diagram's whole seconds leave out.
    return history::save_answer(*store, a, history::now_ms() - 86'400'000 - 123).value();
  }
  // Reads the context the explain state holds for the run, which the tests compare with the page's
  // prompt.
  std::string context() {
    auto& st = explain::get_state(app());
    std::lock_guard lock(st.mutex);
    return st.context;
  }
};

}  // namespace

// The question of a diagram reopens it: its scene plays without asking the model, its
// openedAt is set, and the list keeps its order.
TEST(DiagramsMake, AQuestionWithADiagramReopensIt) {
  Fixture f;
  // Two days against one hour: newest first puts this one second, so a move to the front on
  // reopening would show in the list.
  const auto old = f.add("How does a gearbox work?", diagrams::now_utc() - std::chrono::hours(48));
  const auto newer = f.add("What is a clutch?", diagrams::now_utc() - std::chrono::hours(1));
  // The blanks around the question must not keep it from being matched with the stored one.
  f.make("  How does a gearbox work?  ");
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown) << r->error.value_or("");
  // The route tells a replayed diagram from a scene the model made.
  EXPECT_EQ(r->route, "diagram");
  EXPECT_TRUE(f.local.requests("POST", kPath).empty());
  EXPECT_EQ(f.ran(), std::vector<std::string>{kSaved});
  EXPECT_EQ(f.context(), diagrams::kPagePrompt);
  const auto list = f.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, newer.id);
  EXPECT_EQ(list[1].id, old.id);
  ASSERT_TRUE(list[1].opened_at);
  // The minute of slack covers the running time of the test and a time cut to whole seconds.
  EXPECT_GE(*list[1].opened_at, diagrams::now_utc() - std::chrono::minutes(1));
  // Opening changes no content, so the time of the last update has to stay.
  EXPECT_EQ(list[1].updated_at, old.updated_at);
}

// A question answered in 3D before, with no diagram yet, becomes a diagram made from that
// answer, dated when the answer was, and opens without asking the model.
TEST(DiagramsMake, ASaved3dAnswerIsBroughtOver) {
  Fixture f;
  const auto entry = f.saved_answer("How does a gearbox work?", kSaved);
  f.make("How does a gearbox work?");
  const auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown) << r->error.value_or("");
  EXPECT_TRUE(f.local.requests("POST", kPath).empty());
  EXPECT_EQ(f.ran(), std::vector<std::string>{kSaved});
  const auto list = f.list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].imported_from, entry.id);
  // Integer division drops the milliseconds: 1741064767999 / 1000 * 1000 is 1741064767000.
  EXPECT_EQ(diagrams::to_millis(list[0].created_at), entry.created / 1000 * 1000);
  EXPECT_EQ(list[0].question, "How does a gearbox work?");
  EXPECT_TRUE(list[0].opened_at);
}

// A saved drawing is no scene, and "make again" skips every saved answer: the model is asked,
// with the page's prompt, and its scene is kept as the diagram.
TEST(DiagramsMake, ADrawingOrMakeAgainAsksTheModel) {
  Fixture f;
  (void)f.saved_answer("How does a gearbox work?",
                       "{\"t\":\"scene\",\"title\":\"Gearbox\",\"layout\":\"sequence\"}\n");
  f.make("How does a gearbox work?");
  auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown) << r->error.value_or("");
  auto asked = f.local.requests("POST", kPath);
  ASSERT_EQ(asked.size(), 1u);
  // The prompt sits in the request body in JSON-escaped form, so it is escaped here as well.
  // Starting at 1 skips the opening quote, and the next 60 characters are enough to recognise it.
  EXPECT_NE(asked[0].body.find(Json(std::string(diagrams::kPagePrompt)).dump().substr(1, 60)),
            std::string::npos);
  EXPECT_EQ(f.context(), diagrams::kPagePrompt);
  auto list = f.list();
  ASSERT_EQ(list.size(), 1u);
  // With no history id, the diagram came from the model and not from the saved drawing.
  EXPECT_FALSE(list[0].imported_from);
  const auto id = list[0].id;
  ASSERT_EQ(f.ran().size(), 1u);
  EXPECT_NE(f.ran()[0].find("Fresh"), std::string::npos);

  // Made again: asked afresh although the diagram is there, and kept under the same id.
  auto again = f.d->invoke("main", "diagrams_make_again", {{"id", id}});
  ASSERT_TRUE(again) << again.error();
  r = f.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->shown) << r->error.value_or("");
  // The server counts over the whole test: one request from the first make and one from this one.
  EXPECT_EQ(f.local.requests("POST", kPath).size(), 2u);
  list = f.list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, id);
}
