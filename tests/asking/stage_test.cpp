// The 3D stage on the headless framework: the page's messages, the report it answers, the
// scheme's answers, the checks on its picture, and calls and builds against a fake page
// that answers the scripts the stage evaluates.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <regex>
#include <thread>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::headless::Driver;
using namespace std::chrono_literals;

namespace {

struct App {
  std::unique_ptr<Driver> d;
  App() {
    auto commands = std::make_shared<lib::Commands>();
    stage::register_commands(*commands);
    framework::Builder b;
    b.manage<stage::StageState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<history::HistoryState>(history::Store{});
    b.scheme(std::string(stage::kScheme),
             [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
               respond(stage::serve_hq_scheme(r.path, nullptr));
             });
    test_support::dispatch_to(b, commands);
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
  }
  ~App() {
    // No pointer follower may outlive the app it looks at.
    stage::close(app());
    wait_for("the pointer followers to end", [&] {
      std::lock_guard lock(st().mutex);
      return st().followers == 0;
    });
  }
  framework::App& app() { return d->app(); }
  stage::StageState& st() { return stage::lock_state_ref(app()); }
  void page_says(const Json& msg, const std::string& label = "stage") {
    auto r = d->invoke(label, "hq_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));
  }
  template <class F>
  static void wait_for(const char* what, F&& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "timed out waiting for " << what;
      std::this_thread::sleep_for(5ms);
    }
  }
};

// A page that answers the stage's calls: reads every script evaluated in the "stage"
// window and sends the reply `answer(fn)` gives (none: no reply).
class FakePage {
 public:
  using Answer = std::function<std::optional<Json>(const std::string& fn)>;
  FakePage(App& a, Answer answer) : a_(a), answer_(std::move(answer)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~FakePage() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void loop() {
    static const std::regex call(R"re(^window\.__blhqCall\((\d+),"([a-z]+)",)re");
    std::size_t seen = 0;
    while (!stop_) {
      std::this_thread::sleep_for(2ms);
      auto w = a_.d->window("stage");
      if (!w) {
        seen = 0;
        continue;
      }
      // A window built since (the stage closed and made again) has scripts of its own: every
      // call's script is unlike any other, by its id.
      if (seen > w->scripts.size() || (seen > 0 && w->scripts[seen - 1] != last_)) seen = 0;
      for (; seen < w->scripts.size(); ++seen) {
        last_ = w->scripts[seen];
        std::smatch m;
        if (!std::regex_search(w->scripts[seen], m, call)) continue;
        const std::string fn = m[2];
        {
          std::lock_guard lock(mutex_);
          calls_.push_back(fn);
        }
        auto value = answer_(fn);
        if (!value) continue;
        (void)a_.d->invoke("stage", "hq_event",
                           {{"msg", {{"type", "reply"}, {"id", std::stoull(m[1])}, {"value", *value}}}});
      }
    }
  }
  App& a_;
  Answer answer_;
  std::string last_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread thread_;
};

std::string jpeg_of(int width, int height) {
  std::vector<unsigned char> rgb(std::size_t(width) * height * 3, 120);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0), 0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

std::pair<int, int> jpeg_size(const std::string& bytes) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &space);
  tjDestroy(tj);
  return {w, h};
}

Json data_url(const std::string& bytes) {
  return "data:image/jpeg;base64," + server::base64_encode(bytes);
}

// Runs `body` on a thread of its own and waits at most `limit` for it. A body still running
// then is stuck for good (on a lock, say) and cannot be joined: the test program ends,
// saying what did not end, rather than hang until CTest's own limit.
template <class F>
void within(const char* what, std::chrono::milliseconds limit, F&& body) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread([done, &body] {
    body();
    done->set_value();
  }).detach();
  if (ended.wait_for(limit) == std::future_status::ready) return;
  ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
  std::fflush(stdout);
  std::_Exit(1);
}

// Sends "ready" from the next stage window built (one that has run no script yet) once the
// stage has closed the one before; `before` runs first.
std::thread load_next_window(App& a, std::function<void()> before = {}) {
  return std::thread([&a, before = std::move(before)] {
    App::wait_for("a new stage window", [&] {
      bool ready = false;
      {
        std::lock_guard lock(a.st().mutex);
        ready = a.st().ready;
      }
      auto w = a.d->window("stage");
      return !ready && w && w->scripts.empty();
    }, 30000ms);
    if (before) before();
    a.page_says({{"type", "ready"}});
  });
}

}  // namespace

// ---- The page's messages ---------------------------------------------------------------------

TEST(StageEvents, CardDragReadyAndNotes) {
  App a;
  a.page_says({{"type", "ready"}});
  a.page_says({{"type", "card"}, {"x", 10}, {"y", 20}, {"w", 300}, {"h", 200}});
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_TRUE(a.st().ready);
    ASSERT_TRUE(a.st().region);
    EXPECT_EQ(*a.st().region, (stage::Region{10, 20, 300, 200}));
  }
  // A card without width, or with a negative one, is no region.
  for (const Json& w : {Json(0), Json(-5), Json("wide")}) {
    a.page_says({{"type", "card"}, {"x", 10}, {"y", 20}, {"w", w}, {"h", 50}});
    std::lock_guard lock(a.st().mutex);
    EXPECT_FALSE(a.st().region) << w;
  }
  a.page_says({{"type", "drag"}, {"on", true}});
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_TRUE(a.st().dragging);
  }
  a.page_says({{"type", "drag"}, {"on", "yes"}});
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_FALSE(a.st().dragging);
  }
  a.page_says({{"type", "problem"}, {"message", std::string(500, 'x')}});
  for (int i = 0; i < 45; ++i) a.page_says({{"type", "problem"}, {"message", std::to_string(i)}});
  auto notes = stage::take_notes(a.app());
  ASSERT_EQ(notes.size(), 40u);
  EXPECT_EQ(notes[0], std::string(300, 'x'));
  EXPECT_EQ(notes[39], "38");
  EXPECT_TRUE(stage::take_notes(a.app()).empty());
}

TEST(StageEvents, OddMessagesChangeNothing) {
  App a;
  for (const Json& msg : {Json::array({1}), Json("ready"), Json{{"type", 5}}, Json{{"type", "eval"}},
                          Json{{"type", "snapshot"}, {"title", "T"}, {"steps", Json::array({Json::object()})}}}) {
    a.page_says(msg);
  }
  std::lock_guard lock(a.st().mutex);
  EXPECT_FALSE(a.st().ready);
  EXPECT_TRUE(explain::panel_payload(a.app()).steps.empty());
}

TEST(StageEvents, OnlyTheStagePageSteersTheStage) {
  App a;
  auto r = a.d->invoke("panel", "hq_event", {{"msg", {{"type", "ready"}}}});
  if (r) {
    EXPECT_EQ(*r, Json(nullptr));
  }
  std::lock_guard lock(a.st().mutex);
  EXPECT_FALSE(a.st().ready);
}

// ---- The run's report -------------------------------------------------------------------------

TEST(StageReport, ReadsAndBoundsEveryField) {
  auto r = stage::read_report(Json::parse(
      R"({"ok":true,"steps":[1,{"title":"A"}],"parts":3,"notes":["n",2,"m"],"title":5})"));
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0], (panel::Step{"", ""}));
  EXPECT_EQ(r.steps[1], (panel::Step{"A", ""}));
  EXPECT_EQ(r.parts, 3u);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"n", "m"}));
  EXPECT_EQ(r.title, "");

  Json big{{"ok", "true"}, {"title", std::string(200, 't')}, {"error", std::string(900, 'e')},
           {"parts", -1}, {"steps", Json::array()}, {"notes", Json::array()}};
  for (int i = 0; i < 25; ++i) big["steps"].push_back({{"title", std::string(130, 's')}, {"caption", std::string(450, 'c')}});
  for (int i = 0; i < 15; ++i) big["notes"].push_back(std::string(310, 'n'));
  r = stage::read_report(big);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.title.size(), 160u);
  EXPECT_EQ(r.error.size(), 800u);
  EXPECT_EQ(r.parts, 0u);
  ASSERT_EQ(r.steps.size(), 20u);
  EXPECT_EQ(r.steps[0].title.size(), 120u);
  EXPECT_EQ(r.steps[0].caption.size(), 400u);
  ASSERT_EQ(r.notes.size(), 12u);
  EXPECT_EQ(r.notes[0].size(), 300u);
  EXPECT_FALSE(stage::read_report(Json::array()).ok);
}

// ---- The scheme -------------------------------------------------------------------------------

namespace {
struct Packs final : framework::AssetProvider {
  mutable std::vector<std::string> asked;
  std::optional<std::string> get(std::string_view path) const override {
    asked.emplace_back(path);
    if (path == "engine/brisklet-hq.js") return "engine";
    if (path == "engine/packs/heart.js") return "heart";
    return std::nullopt;
  }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};
}  // namespace

TEST(StageScheme, AnswersItsFilesAndNothingElse) {
  Packs packs;
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::string page(stage::page_html());
  const std::string bridge(stage::bridge_js());
  for (const Case& c : std::vector<Case>{
           {"/hq.html", 200, page},
           {"//hq.html", 200, page},
           {"/HQ.html", 404, "not found"},
           {"/hq-before.js", 200, bridge},
           {"/brisklet-hq.js", 200, "engine"},
           {"/packs/heart.js", 200, "heart"},
           {"/packs/lung.js", 404, "not found"},
           {"/packs/.js", 404, "not found"},
           {"/packs/a.b.js", 404, "not found"},
           {"/packs/a/b.js", 404, "not found"},
           {"/packs/" + std::string(61, 'a') + ".js", 404, "not found"},
           {"/../secret", 404, "not found"},
       }) {
    packs.asked.clear();
    auto r = stage::serve_hq_scheme(c.path, &packs);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    ASSERT_EQ(r.headers.size(), 4u) << c.path;
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Security-Policy", stage::policy()}));
    EXPECT_EQ(r.headers[2].second, "no-store");
    EXPECT_EQ(r.headers[3].second, "nosniff");
    if (c.path.find("a.b") != std::string::npos || c.path.find("a/b") != std::string::npos ||
        c.path.size() > 69) {
      EXPECT_TRUE(packs.asked.empty()) << c.path;
    }
  }
}

TEST(StageScheme, PolicyAllowsOnlyTheSchemeAndNoConnections) {
  const std::string p = stage::policy();
  EXPECT_TRUE(p.starts_with("default-src 'none'; script-src 'self' blhq: 'unsafe-eval'; "));
  EXPECT_NE(p.find("connect-src 'none'"), std::string::npos);
  EXPECT_EQ(p.find("http"), std::string::npos);
  int directives = 1;
  for (std::size_t i = p.find("; "); i != std::string::npos; i = p.find("; ", i + 1)) ++directives;
  EXPECT_EQ(directives, 8);
}

TEST(StageScheme, BridgeKeepsTheCommandFunctionToItself) {
  const std::string b(stage::bridge_js());
  // The framework's object is taken and replaced by one that can only receive.
  EXPECT_NE(b.find("delete window.__BRISKLET__"), std::string::npos);
  EXPECT_NE(b.find("invoke('hq_event'"), std::string::npos);
  EXPECT_EQ(b.find("invoke(cmd"), std::string::npos);
}

// ---- The picture ------------------------------------------------------------------------------

TEST(StagePicture, ProblemsOfWhatThePageAnswers) {
  struct Case {
    std::optional<Json> answer;
    std::string problem;
  };
  std::string eight = jpeg_of(8, 8);
  // A header that declares 60000 x 60000 pixels: refused before any pixel buffer exists.
  std::string huge = eight;
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
      huge[i + 5] = char(0xEA), huge[i + 6] = char(0x60), huge[i + 7] = char(0xEA), huge[i + 8] = char(0x60);
      break;
    }
  }
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "no answer from the page in 12 ms"},
           {Json("data:image/png;base64,AAAA"), "the page's picture is not a JPEG"},
           {Json("data:image/jpeg;base64," + std::string(4'000'001, 'A')), "the picture is too big (4000001 bytes)"},
           {Json("data:image/jpeg;base64,@@@@"), "the picture is not base64"},
           {data_url(jpeg_of(4, 30)), "the picture is 4x30"},
           {Json{{"none", "no 3D card"}}, "no 3D card"},
           {Json{{"none", "<b>the card is 6x40</b>"}}, "bthe card is 6x40b"},
           {Json{{"none", 3}}, "?"},
           {Json{{"thrown", "boom!"}}, "the page failed: boom"},
           {Json(nullptr), "the page answered nothing"},
           {Json{{"x", 1}}, "the page answered something else"},
       }) {
    auto got = stage::read_picture(c.answer, 12);
    EXPECT_FALSE(got.jpeg);
    EXPECT_EQ(got.problem, c.problem);
  }
  auto empty = stage::read_picture(Json("data:image/jpeg;base64,"), 1);
  ASSERT_TRUE(empty.problem);
  EXPECT_TRUE(empty.problem->starts_with("unreadable JPEG (")) << *empty.problem;
  auto big = stage::read_picture(data_url(huge), 1);
  ASSERT_TRUE(big.problem);
  EXPECT_EQ(*big.problem, "unreadable JPEG (the declared size 60000x60000 is over the decoding limit)");
}

TEST(StagePicture, ShrinksWidePicturesAndKeepsSmallOnes) {
  auto wide = stage::read_picture(data_url(jpeg_of(1280, 962)), 1);
  ASSERT_TRUE(wide.jpeg) << wide.problem.value_or("");
  EXPECT_EQ(jpeg_size(*wide.jpeg), (std::pair{640, 481}));
  auto small = stage::read_picture(data_url(jpeg_of(320, 200)), 1);
  ASSERT_TRUE(small.jpeg);
  EXPECT_EQ(jpeg_size(*small.jpeg), (std::pair{320, 200}));
}

TEST(StagePicture, NothingShownMeansNoCall) {
  App a;
  a.page_says({{"type", "ready"}});
  EXPECT_FALSE(stage::take_picture(a.app()));
  EXPECT_EQ(stage::last_picture_problem(), "stage shown false, ready true, stuck false");
}

// ---- Calls and builds -------------------------------------------------------------------------

TEST(StageCalls, RepliesFindTheirCallAndOthersAreDropped) {
  App a;
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  FakePage page(a, [](const std::string& fn) -> std::optional<Json> {
    if (fn == "alive") return Json(nullptr);  // null is an answer too
    return std::nullopt;
  });
  std::optional<Json> alive;
  std::thread([&] { alive = stage::call(a.app(), "alive", Json::array(), 5000ms); }).join();
  EXPECT_EQ(alive, Json(nullptr));
  // A reply for no waiting call changes nothing; an unanswered call ends at its limit.
  a.page_says({{"type", "reply"}, {"id", 0}, {"value", 1}});
  std::optional<Json> info = Json("unset");
  std::thread([&] { info = stage::call(a.app(), "info", Json::array(), 50ms); }).join();
  EXPECT_FALSE(info);
  std::lock_guard lock(a.st().mutex);
  EXPECT_TRUE(a.st().pending.empty());
  EXPECT_EQ(a.st().last_call_id, 2u);
}

TEST(StageBuild, ASceneThatBuildsIsShown) {
  App a;
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  FakePage page(a, [](const std::string& fn) -> std::optional<Json> {
    if (fn == "prepared") return Json(true);
    if (fn == "run") return Json(R"({"ok":true,"title":"DNA","steps":[{"title":"One"}],"parts":4})");
    return Json(nullptr);
  });
  stage::SceneReport report;
  std::thread([&] { report = stage::build_scene(a.app(), "bl.title('DNA')", {0, 0, 800, 600}, 2); }).join();
  EXPECT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.title, "DNA");
  EXPECT_EQ(report.parts, 4u);
  // The page is asked whether it answers before the code goes near it, and once more after
  // the run, to know it still does.
  EXPECT_EQ(page.calls(), (std::vector<std::string>{"alive", "prepare", "prepared", "run", "alive"}));
  auto w = a.d->window("stage");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->options.isolated);
  EXPECT_EQ(w->options.navigation_allowed, (std::vector<std::string>{"blhq://stage/hq.html"}));
  EXPECT_FALSE(w->options.focus);
  EXPECT_EQ(w->frame, (framework::Rect{0, 0, 400, 300}));
  std::lock_guard lock(a.st().mutex);
  EXPECT_TRUE(a.st().shown);
  EXPECT_EQ(a.st().builds, 0);
}

TEST(StageBuild, FailuresEndInTheirTextAndLowerTheCount) {
  struct Case {
    Json run;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {Json{{"thrown", "TypeError: bl.noSuchThing is not a function"}}, "TypeError: bl.noSuchThing is not a function"},
           {Json{{"thrown", 7}}, "The 3D stage failed."},
           {Json("not json"), "The 3D stage gave no answer."},
           {Json(12), "The 3D stage gave no answer."},
       }) {
    App a;
    stage::ensure_window(a.app());
    a.page_says({{"type", "ready"}});
    FakePage page(a, [&](const std::string& fn) -> std::optional<Json> {
      if (fn == "prepared") return Json(true);
      if (fn == "run") return c.run;
      return Json(nullptr);
    });
    stage::SceneReport report;
    std::thread([&] { report = stage::build_scene(a.app(), "x", {0, 0, 100, 100}, 1); }).join();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, c.error);
    App::wait_for("the reset after the failed build", [&] {
      auto calls = page.calls();
      return !calls.empty() && calls.back() == "reset";
    });
    std::lock_guard lock(a.st().mutex);
    EXPECT_FALSE(a.st().shown);
    EXPECT_EQ(a.st().builds, 0);
  }
}

TEST(StageBuild, AStageClosedDuringTheRunStopsTheBuildAndLowersTheCount) {
  App a;
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  std::atomic<bool> running = false;
  FakePage page(a, [&](const std::string& fn) -> std::optional<Json> {
    if (fn == "prepared") return Json(true);
    if (fn == "run") {
      running = true;
      return std::nullopt;  // a scene that never finishes
    }
    return Json(nullptr);
  });
  stage::SceneReport report;
  std::thread build([&] { report = stage::build_scene(a.app(), "for(;;){}", {0, 0, 100, 100}, 1); });
  App::wait_for("the run call", [&] { return running.load(); });
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_EQ(a.st().builds, 1);
  }
  stage::close(a.app());
  build.join();
  EXPECT_EQ(report.error, "The 3D stage stopped.");
  std::lock_guard lock(a.st().mutex);
  EXPECT_EQ(a.st().builds, 0);
  EXPECT_TRUE(a.st().stuck);
}

// A scene that leaves the page busy once it has run (a timer with a loop that never ends)
// fails itself, and the scene after it gets a new page.
TEST(StageBuild, APageBusyAfterTheRunFailsThatSceneNotTheNext) {
  App a;
  // The app lives on when the stage, its only window so far, is closed.
  ASSERT_TRUE(a.app().build_window(framework::floating_window("panel", "panel.html", "brisklet", {376, 160})));
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  // A busy page answers until its scene has run.
  auto page = [](bool busy) {
    return [busy, ran = false](const std::string& fn) mutable -> std::optional<Json> {
      if (fn == "prepared") return Json(true);
      if (fn == "run") {
        ran = true;
        return Json(R"({"ok":true,"title":"x"})");
      }
      if (fn == "alive" && busy && ran) return std::nullopt;
      return Json(nullptr);
    };
  };
  stage::SceneReport first, second;
  {
    FakePage busy(a, page(true));
    std::thread([&] { first = stage::build_scene(a.app(), "setTimeout(() => { for (;;) {} })", {0, 0, 100, 100}, 1); }).join();
  }
  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(first.transient);
  EXPECT_EQ(first.error,
            "The code kept the 3D stage busy after the scene was built, so it was stopped. It "
            "probably starts a loop that never ends.");
  // The window goes a moment after the close, on the main thread.
  App::wait_for("the busy stage window to go", [&] { return !a.d->window("stage"); });
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_FALSE(a.st().shown);
  }
  FakePage fresh(a, page(false));
  std::thread loads([&] {
    App::wait_for("the new stage window", [&] { return a.d->window("stage").has_value(); });
    a.page_says({{"type", "ready"}});
  });
  std::thread([&] { second = stage::build_scene(a.app(), "bl.title('x')", {0, 0, 100, 100}, 1); }).join();
  loads.join();
  EXPECT_TRUE(second.ok) << second.error;
  EXPECT_EQ(fresh.calls(), (std::vector<std::string>{"alive", "prepare", "prepared", "run", "alive"}));
}

// A scene's code that starts a loop a while after the scene was built leaves a page that
// answers nothing more. The next build finds it so before it runs any code: it closes that
// page and builds in a fresh one, and the scene that was showing, when it still is, is the
// one told that it stopped responding.
TEST(StageBuild, APageThatWentBusyLaterIsReplacedBeforeTheNextScene) {
  for (const bool reset_first : {true, false}) {
    SCOPED_TRACE(reset_first ? "the stage reset before the next build" : "the scene still shown");
    App a;
    ASSERT_TRUE(a.app().build_window(framework::floating_window("panel", "panel.html", "brisklet", {376, 160})));
    stage::ensure_window(a.app());
    a.page_says({{"type", "ready"}});
    std::atomic<bool> busy = false;
    FakePage page(a, [&](const std::string& fn) -> std::optional<Json> {
      if (busy) return std::nullopt;
      if (fn == "prepared") return Json(true);
      if (fn == "run") return Json(R"({"ok":true,"title":"x"})");
      return Json(nullptr);
    });
    stage::SceneReport first, second;
    std::thread([&] { first = stage::build_scene(a.app(), "setTimeout(() => { for (;;) {} }, 2000)", {0, 0, 100, 100}, 1); }).join();
    ASSERT_TRUE(first.ok) << first.error;
    busy = true;
    const auto before = page.calls().size();
    if (reset_first) stage::reset(a.app());
    std::thread loads = load_next_window(a, [&] { busy = false; });
    std::thread([&] { second = stage::build_scene(a.app(), "bl.title('x')", {0, 0, 100, 100}, 1); }).join();
    loads.join();
    EXPECT_TRUE(second.ok) << second.error;
    // One check of the busy page, then the build on the fresh one, from its code on.
    auto asked = page.calls();
    asked.erase(asked.begin(), asked.begin() + std::ptrdiff_t(before));
    std::erase(asked, "reset");
    EXPECT_EQ(asked, (std::vector<std::string>{"alive", "prepare", "prepared", "run", "alive"}));
    const auto payload = explain::panel_payload(a.app());
    if (reset_first) {
      EXPECT_NE(payload.status, "failed");
    } else {
      EXPECT_EQ(payload.status, "failed");
      EXPECT_EQ(payload.failure,
                "The 3D scene stopped responding, so it was closed. Try asking again.");
    }
    std::lock_guard lock(a.st().mutex);
    EXPECT_TRUE(a.st().shown);
  }
}

// ---- The watchdog and the idle close, on short timings -----------------------------------------

namespace {

bool has_stage(App& a) { return a.d->window("stage").has_value(); }

std::size_t count_of(const std::vector<std::string>& calls, const std::string& fn) {
  return std::size_t(std::count(calls.begin(), calls.end(), fn));
}

stage::SceneReport build(App& a) {
  stage::SceneReport report;
  std::thread([&] { report = stage::build_scene(a.app(), "bl.title('x')", {0, 0, 100, 100}, 1); }).join();
  return report;
}

// A page whose every call is answered but "alive", which follows `alive` in turn (true: an
// answer, false: none) and then `then`; "run" waits while `hold` is set.
struct Scripted {
  std::mutex mutex;
  std::deque<bool> alive;
  bool then = true;
  std::atomic<bool> hold = false;
  std::atomic<int> runs = 0;
  FakePage::Answer answer() {
    return [this](const std::string& fn) -> std::optional<Json> {
      if (fn == "prepared") return Json(true);
      if (fn == "run") {
        ++runs;
        while (hold) std::this_thread::sleep_for(2ms);
        return Json(R"({"ok":true,"title":"x"})");
      }
      if (fn == "alive") {
        std::lock_guard lock(mutex);
        if (alive.empty()) return then ? std::optional<Json>(Json(nullptr)) : std::nullopt;
        const bool answered = alive.front();
        alive.pop_front();
        return answered ? std::optional<Json>(Json(nullptr)) : std::nullopt;
      }
      return Json(nullptr);
    };
  }
};

void shorten(App& a, std::chrono::milliseconds pause, std::chrono::milliseconds alive,
             std::chrono::milliseconds idle) {
  std::lock_guard lock(a.st().mutex);
  a.st().timings = {pause, alive, idle};
}

}  // namespace

TEST(StageWatchdog, OnlyTwoMissesInARowCloseTheStage) {
  App a;
  // Long enough for every answer to arrive in time on a loaded machine.
  shorten(a, 20ms, 500ms, 60s);
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  Scripted page;
  // After the build's own checks (before its code and after its run), every miss is
  // followed by an answer, until the last two.
  page.alive = {true, true, true, false, true, false, true, false, false};
  page.then = false;
  FakePage fake(a, page.answer());
  ASSERT_TRUE(build(a).ok);
  App::wait_for("the watchdog to close the stage", [&] { return !has_stage(a); });
  EXPECT_EQ(count_of(fake.calls(), "alive"), 9u);
  const auto payload = explain::panel_payload(a.app());
  EXPECT_EQ(payload.status, "failed");
  EXPECT_EQ(payload.failure,
            "The 3D scene stopped responding, so it was closed. Try asking again.");
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_FALSE(a.st().shown);
    EXPECT_FALSE(a.st().ready);
  }
  // Its generation is over: it asks nothing more.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_of(fake.calls(), "alive"), 9u);
}

// The page stops answering once its scene is shown, and a new scene starts while the
// watchdog waits on its second check: the watchdog lets go of the stage, and the new build
// goes through to its end, on a fresh page.
TEST(StageWatchdog, ASecondMissWhileANewSceneStartsLeavesTheBuildFree) {
  App a;
  ASSERT_TRUE(a.app().build_window(framework::floating_window("panel", "panel.html", "brisklet", {376, 160})));
  shorten(a, 20ms, 1500ms, 60s);
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  // The first page answers the build's check after its run and no "alive" after it.
  std::mutex mutex;
  bool ran = false, fresh = false;
  int after_run = 0;
  FakePage page(a, [&](const std::string& fn) -> std::optional<Json> {
    std::lock_guard lock(mutex);
    if (fn == "prepared") return Json(true);
    if (fn == "run") {
      ran = true;
      return Json(R"({"ok":true,"title":"x"})");
    }
    if (fn == "alive" && ran && !fresh && ++after_run > 1) return std::nullopt;
    return Json(nullptr);
  });
  ASSERT_TRUE(build(a).ok);
  App::wait_for("the watchdog's second check", [&] {
    std::lock_guard lock(mutex);
    return after_run == 3;
  });
  stage::reset(a.app());
  std::thread loads = load_next_window(a, [&] {
    std::lock_guard lock(mutex);
    fresh = true;
  });
  stage::SceneReport next;
  within("the next build", 30000ms, [&] { next = build(a); });
  loads.join();
  EXPECT_TRUE(next.ok) << next.error;
  // The page's messages are handled again, and the new scene was not failed for the old.
  a.page_says({{"type", "card"}, {"x", 1}, {"y", 2}, {"w", 30}, {"h", 40}});
  EXPECT_NE(explain::panel_payload(a.app()).status, "failed");
}

TEST(StageWatchdog, EndsWithTheSceneItWatches) {
  App a;
  shorten(a, 20ms, 30ms, 60s);
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  Scripted page;
  FakePage fake(a, page.answer());
  ASSERT_TRUE(build(a).ok);
  App::wait_for("the watchdog's rounds", [&] { return count_of(fake.calls(), "alive") >= 3; });
  stage::reset(a.app());
  std::this_thread::sleep_for(100ms);  // a round that was waiting ends
  const auto asked = count_of(fake.calls(), "alive");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_of(fake.calls(), "alive"), asked);
  EXPECT_TRUE(has_stage(a));
  EXPECT_NE(explain::panel_payload(a.app()).status, "failed");
}

TEST(StageIdleClose, AResetStageClosesWhenNothingFollows) {
  App a;
  shorten(a, 60s, 4s, 150ms);
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  Scripted page;
  FakePage fake(a, page.answer());
  ASSERT_TRUE(build(a).ok);
  stage::reset(a.app());
  EXPECT_TRUE(has_stage(a));
  App::wait_for("the idle close", [&] { return !has_stage(a); }, 3000ms);
}

TEST(StageIdleClose, ANewSceneOrARunningBuildKeepsTheStage) {
  App a;
  shorten(a, 60s, 4s, 150ms);
  stage::ensure_window(a.app());
  a.page_says({{"type", "ready"}});
  Scripted page;
  FakePage fake(a, page.answer());
  // A reset followed by a new scene: the idle close belongs to a generation that is over.
  ASSERT_TRUE(build(a).ok);
  stage::reset(a.app());
  ASSERT_TRUE(build(a).ok);
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(has_stage(a));
  // A reset while a build is still running (its run not answered yet) keeps the stage too.
  stage::reset(a.app());
  page.hold = true;
  const int before = page.runs;
  std::thread running([&] { (void)stage::build_scene(a.app(), "x", {0, 0, 100, 100}, 1); });
  App::wait_for("the held run", [&] { return page.runs > before; });
  {
    std::lock_guard lock(a.st().mutex);
    EXPECT_EQ(a.st().builds, 1);
  }
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(has_stage(a));
  page.hold = false;
  running.join();
  EXPECT_TRUE(has_stage(a));
}
