// The overlay's queue and page reports, the drawing test, the panel's payload, frame and
// page messages, and the placement of both windows, on the headless framework.
#include <gtest/gtest.h>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

// A smaller app without model server, account or history folder. Unlike the fixture of the explain
// tests it does not say "ready" for the pages, so each test decides when calls start to flow.
struct App {
  std::unique_ptr<Driver> d;
  App() {
    auto commands = std::make_shared<lib::Commands>();
    overlay::register_commands(*commands);
    panel::register_commands(*commands);
    framework::Builder b;
    b.manage<overlay::OverlayState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<history::HistoryState>(history::Store{});
    b.manage<stage::StageState>();
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      // In place before the windows are built, so the overlay's first load counts as a load too.
      app.on_page_load([&app](const std::string& label) {
        if (label == overlay::kLabel) overlay::page_load_started(app);
      });
      if (auto w = overlay::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      // The stage gets a plain window from the test helper; scripts sent to it are recorded there
      // and can be read back.
      return test_support::build_page_windows(app, {"stage"});
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    EXPECT_TRUE(d->listen("overlay", "bl"));
    EXPECT_TRUE(d->listen("panel", "panel"));
  }
  framework::App& app() { return d->app(); }
  void overlay_says(const Json& msg) {
    auto r = d->invoke("overlay", "overlay_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
    // Page messages are answered with null whatever they contain, malformed ones included.
    EXPECT_EQ(*r, Json(nullptr));
  }
  void panel_says(const Json& msg) {
    auto r = d->invoke("panel", "panel_event", {{"msg", msg}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));
  }
  // Collects all calls since the start, after letting the app come to rest; an empty result
  // therefore means that nothing was sent, not that it was still on its way.
  std::vector<Json> overlay_calls() {
    d->wait_idle();
    std::vector<Json> out;
    for (const auto& e : d->events("overlay"))
      if (e.name == "bl") out.push_back(e.payload);
    return out;
  }
  std::vector<Json> panel_payloads() {
    d->wait_idle();
    std::vector<Json> out;
    for (const auto& e : d->events("panel"))
      if (e.name == "panel") out.push_back(e.payload);
    return out;
  }
};

Json call(const char* fn, Json args = Json::array()) { return Json{{"fn", fn}, {"args", args}}; }

TEST(Overlay, HoldsCallsUntilReadyAndSendsThemInOrder) {
  App a;
  overlay::feed(a.app(), "one");
  overlay::waiting(a.app(), true, "");
  overlay::next(a.app());
  EXPECT_TRUE(a.overlay_calls().empty());
  a.overlay_says({{"type", "ready"}});
  EXPECT_EQ(a.overlay_calls(),
            (std::vector<Json>{call("feed", {"one"}), call("waiting", {true, ""}), call("next")}));
  a.overlay_says({{"type", "ready"}});
  // The queue was emptied by the first "ready", so a second one without a reload sends nothing
  // twice.
  EXPECT_EQ(a.overlay_calls().size(), 3u);
  overlay::send(a.app(), "reset");
  // Once the page is ready a call goes out directly.
  EXPECT_EQ(a.overlay_calls().back(), call("reset"));
}

TEST(Overlay, OwedClearGoesAheadOfTheQueue) {
  App a;
  {
    // The inner block gives the lock back before feed, which works on the same state.
    auto& st = overlay::get_state(a.app());
    std::lock_guard lock(st.mutex);
    st.clear_pending = true;
  }
  overlay::feed(a.app(), "x");
  a.overlay_says({{"type", "ready"}});
  // The clear comes first although the feed was queued before "ready"; the other way round it
  // would wipe out the new text.
  EXPECT_EQ(a.overlay_calls(), (std::vector<Json>{call("clear", {true}), call("feed", {"x"})}));
}

// A page that loads again has lost what it was sent: calls wait for its next "ready".
TEST(Overlay, AReloadedPageGetsWhatWasSentWhileItLoaded) {
  App a;
  a.overlay_says({{"type", "ready"}});
  overlay::feed(a.app(), "before");
  ASSERT_EQ(a.overlay_calls().size(), 1u);
  a.d->on_main([&] { a.app().window("overlay")->load("overlay.html"); });
  EXPECT_FALSE(overlay::is_ready(a.app()));
  EXPECT_TRUE(a.d->listen("overlay", "bl"));  // the new document listens again
  overlay::feed(a.app(), "during");
  overlay::send(a.app(), "end");
  // Only "before" has been delivered; both calls made during the load are held.
  EXPECT_EQ(a.overlay_calls().size(), 1u);
  a.overlay_says({{"type", "ready"}});
  const auto calls = a.overlay_calls();
  // "before" is not sent again: the three are the old call and the two that waited.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], call("feed", {"during"}));
  EXPECT_EQ(calls[2], call("end"));
}

TEST(Overlay, DetectDrawing) {
  using V = overlay::Verdict;
  // The text is what has arrived so far, which may break off anywhere; final says that nothing
  // more will come.
  struct Case {
    const char* text;
    bool final;
    V want;
  };
  // The sign of a drawing is {"t" with the closing quote. A beginning that can still grow into it
  // is Undecided, but No once final. {"type" is No at once, because a y stands where the quote
  // must be. In the last case the brace is character 24 but byte 47, so counting bytes would miss
  // it.
  const Case cases[] = {
      {"{\"t\":\"card\"", false, V::Yes}, {"  {\"t\"", false, V::Yes},
      {"{", false, V::Undecided},         {"", false, V::Undecided},
      {"{\"", false, V::Undecided},       {"{\"t", false, V::Undecided},
      {"{", true, V::No},                 {"Hello", false, V::No},
      {"{\"type\"", false, V::No},        {"", true, V::No},
      // Only the first 24 characters count: the brace comes too late.
      {"This is a long sentence {\"t\":1}", false, V::No},
      // Characters, not bytes: 23 two-byte letters still leave room for the brace.
      {"ééééééééééééééééééééééé{", false, V::Undecided},
  };
  for (const auto& c : cases)
    EXPECT_EQ(overlay::detect_drawing(c.text, c.final), c.want) << c.text << " final " << c.final;
}

TEST(Overlay, SnapshotFillsThePanelAndOtherReportsAreKept) {
  App a;
  // Longer than the panel's limit: the panel cuts it to 160 characters, while the stored snapshot
  // keeps all 200.
  const std::string long_title(200, 'T');
  a.overlay_says({{"type", "snapshot"},
                  {"title", long_title},
                  {"index", 1},
                  {"streaming", true},
                  {"steps", {{{"title", "Hello"}, {"caption", "c"}}, 7, {{"title", 3}}}}});
  const auto p = panel::snapshot_payload(a.app());
  EXPECT_EQ(p.title, std::string(160, 'T'));
  EXPECT_EQ(p.index, 1);
  EXPECT_TRUE(p.streaming);
  // The 7 and the step with a number for a title become blank steps instead of being dropped, so
  // the positions still match the page's.
  EXPECT_EQ(p.steps, (std::vector<panel::Step>{{"Hello", "c"}, {"", ""}, {"", ""}}));
  EXPECT_EQ(overlay::last_snapshot(a.app())->at("title"), long_title);

  a.overlay_says({{"type", "snapshot"}, {"index", "x"}});
  // An index that is not a number becomes -1, and a missing streaming flag counts as false.
  EXPECT_EQ(panel::snapshot_payload(a.app()).index, -1);
  EXPECT_FALSE(panel::snapshot_payload(a.app()).streaming);

  a.overlay_says({{"type", "waitInfo"}, {"value", "Drawing"}});
  EXPECT_EQ(overlay::get_state(a.app()).wait_info, "Drawing");
  a.overlay_says({{"type", "waitInfo"}});
  // A message without a value clears the note that the one before had set.
  EXPECT_FALSE(overlay::get_state(a.app()).wait_info);
  a.overlay_says(Json::array({1, 2}));
  a.overlay_says({{"type", "error"}, {"message", "bad line"}});
}

TEST(Overlay, ASnapshotWhileTheStageShowsASceneLeavesThePanelAlone) {
  App a;
  // Puts a scene's text in the panel; the empty snapshot below would wipe it out if it were let
  // through.
  explain::set_panel_text(a.app(), {{"Shaft", "turns"}, {"Gear", "meshes"}}, "Gearbox", 1, false);
  {
    auto& st = stage::lock_state_ref(a.app());
    std::lock_guard lock(st.mutex);
    st.shown = true;
  }
  // Counted just before the snapshot, to show at the end that the panel was not even sent an
  // unchanged payload.
  const auto sent = a.panel_payloads().size();
  a.overlay_says({{"type", "snapshot"},
                  {"title", ""},
                  {"index", -1},
                  {"streaming", false},
                  {"steps", Json::array()}});
  EXPECT_EQ(overlay::last_snapshot(a.app())->at("index"), -1);  // stored all the same
  const auto p = panel::snapshot_payload(a.app());
  EXPECT_EQ(p.title, "Gearbox");
  EXPECT_EQ(p.index, 1);
  EXPECT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(a.panel_payloads().size(), sent);
}

TEST(Panel, PayloadMembersInOrder) {
  panel::PanelPayload p;
  p.question = "Why?";
  p.steps = {{"A", "a"}};
  p.saved_at = 5;
  const Json json = p.to_json();
  std::vector<std::string> keys;
  // Walks the members in the order they were added, so the test also relies on Json keeping that
  // order; sorted by name, "canAskAgain" would come first.
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"question", "thumbnail", "title", "steps", "index",
                                            "streaming", "status", "failure", "notice", "savedAt",
                                            "canAskAgain", "shortcut", "focus", "placeholder"}));
  EXPECT_EQ(p.to_json()["steps"], Json::parse(R"([{"title":"A","caption":"a"}])"));
  // A member without a value is still there, as null, so the page finds the same set of keys in
  // every payload.
  EXPECT_EQ(p.to_json()["thumbnail"], Json(nullptr));
  EXPECT_EQ(p.to_json()["savedAt"], 5);
}

TEST(Panel, FitFrame) {
  // The place is in screen pixels, while the height is in the page's own units and is multiplied
  // by the scale.
  struct Case {
    framework::Rect place;
    double scale, height;
    framework::Rect want;
  };
  // The window reaches 18 units beyond the place on each side. At scale 1: x 100 - 18 = 82, width
  // 340 + 36 = 376, height at most 1000 + 36 = 1036. At scale 2 the margin is 36 pixels: x 200 -
  // 36 = 164, y 28 - 36 = -8, width 680 + 72 = 752, height 250 * 2 = 500.
  const Case cases[] = {
      {{100, 100, 340, 1000}, 1, 300, {82, 82, 376, 300}},
      {{100, 100, 340, 1000}, 1, 0, {82, 82, 376, 200}},     // nothing usable asked
      {{100, 100, 340, 1000}, 1, 5000, {82, 82, 376, 1036}},  // never taller than the place
      {{200, 28, 680, 1744}, 2, 250, {164, -8, 752, 500}},
  };
  for (const auto& c : cases) EXPECT_EQ(panel::fit_frame(c.place, c.scale, c.height), c.want);
}

TEST(Panel, PageMessages) {
  App a;
  a.panel_says({{"type", "ready"}});
  EXPECT_EQ(a.panel_payloads().size(), 1u);
  EXPECT_TRUE(panel::get_state(a.app()).ready);

  a.panel_says({{"type", "question"}, {"question", std::string(2100, 'q')}});
  // The question is cut at 2000 characters.
  EXPECT_EQ(panel::snapshot_payload(a.app()).question.size(), 2000u);
  EXPECT_EQ(a.panel_payloads().size(), 1u);  // nothing sent while typing

  a.panel_says({{"type", "size"}, {"height", -3}});
  // An unusable height falls back to 200, the same value as in FitFrame.
  EXPECT_EQ(panel::get_state(a.app()).requested_height, 200);
  {
    auto& st = panel::get_state(a.app());
    std::lock_guard lock(st.mutex);
    // Set by hand because nothing has placed the panel in this test; the next size message fits
    // the window to it.
    st.place = framework::Rect{1000, 14, 340, 772};
  }
  a.panel_says({{"type", "size"}, {"height", 260}});
  // The 18-unit margin again: 1000 - 18 = 982, 14 - 18 = -4, 340 + 36 = 376.
  EXPECT_EQ(a.d->window("panel")->frame, (framework::Rect{982, -4, 376, 260}));

  a.overlay_says({{"type", "ready"}});
  a.panel_says({{"type", "next"}});
  a.panel_says({{"type", "prev"}});
  a.panel_says({{"type", "goto"}, {"index", 2}});
  a.panel_says({{"type", "goto"}, {"index", -1}});
  a.panel_says({{"type", "goto"}, {"index", 1.5}});
  // Only the whole, non-negative index got through; -1 and 1.5 were dropped without a call.
  EXPECT_EQ(a.overlay_calls(),
            (std::vector<Json>{call("next"), call("prev"), call("goto", {2})}));

  // Malformed messages are ignored, and still answered.
  a.panel_says(Json("ask"));
  a.panel_says({{"type", 4}});
  a.panel_says({{"type", "unknown"}});
  a.panel_says({{"type", "error"}, {"message", "oops"}});
}

TEST(Panel, StepButtonsDriveTheStageWhileItShowsAScene) {
  App a;
  a.overlay_says({{"type", "ready"}});
  {
    // No scene is built: the two flags alone make the panel treat the stage as showing one.
    auto& st = stage::lock_state_ref(a.app());
    std::lock_guard lock(st.mutex);
    st.ready = true;
    st.shown = true;
  }
  a.panel_says({{"type", "next"}});
  a.panel_says({{"type", "prev"}});
  a.panel_says({{"type", "goto"}, {"index", 3}});
  EXPECT_TRUE(a.overlay_calls().empty());  // the overlay draws nothing of a 3D scene
  const auto scripts = a.d->window("stage")->scripts;
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find(R"("next")"), std::string::npos);
  EXPECT_NE(scripts[1].find(R"("prev")"), std::string::npos);
  // The index has to arrive as an argument, so the script is searched for the name and the args
  // together.
  EXPECT_NE(scripts[2].find(R"("goto",[3])"), std::string::npos);
}

TEST(Panel, CloseHidesBothAndLeavesThePanelIdle) {
  App a;
  a.d->on_main([&] {
    a.app().window("panel")->show();
    a.app().window("overlay")->show();
  });
  // Gives the panel steps, a title and a failure, so that closing has something to clear.
  explain::set_panel_text(a.app(), {{"A", "a"}}, "Title", 0, false);
  panel::set_status(a.app(), "failed", "no");
  const auto generation = explain::get_state(a.app()).generation;
  a.panel_says({{"type", "close"}});
  EXPECT_FALSE(a.d->window("panel")->visible);
  EXPECT_FALSE(a.d->window("overlay")->visible);
  // Closing must move the generation on, by however much.
  EXPECT_GT(explain::get_state(a.app()).generation, generation);
  const auto p = panel::snapshot_payload(a.app());
  EXPECT_EQ(p.status, "idle");
  EXPECT_FALSE(p.failure);
  EXPECT_TRUE(p.steps.empty());
  EXPECT_EQ(p.title, "");
  a.overlay_says({{"type", "ready"}});
  // The overlay's page had not been ready when the panel closed, so the reset waited in the queue;
  // it is the only call left behind.
  EXPECT_EQ(a.overlay_calls(), std::vector<Json>{call("reset")});
}

TEST(Explain, Placement) {
  // At scale 2 the panel is 340 * 2 = 680 wide with gaps of 14 * 2 = 28. Its x is 2880 - 28 - 680
  // = 2172 and its height 1800 - 56 = 1744; the overlay ends one gap before it, at 2172 - 28 =
  // 2144.
  auto p = explain::placement_for({0, 0, 2880, 1800}, 2);
  EXPECT_EQ(p.panel, (framework::Rect{2172, 28, 680, 1744}));
  EXPECT_EQ(p.overlay, (framework::Rect{0, 0, 2144, 1800}));
  EXPECT_EQ(p.scale, 2);
  // Narrower than the panel column and 200 pixels: the overlay keeps 200 (unscaled).
  p = explain::placement_for({1000, 0, 700, 800}, 2);
  // Panel and gaps need 680 + 56 = 736 of the 700 pixels, which would leave the overlay a negative
  // width. The minimum applies, as 200 and not 400 in spite of the scale of 2.
  EXPECT_EQ(p.overlay, (framework::Rect{1000, 0, 200, 800}));
}

}  // namespace
