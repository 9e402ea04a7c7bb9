// The pill: the notch it measures, the hover pass, the page's messages and its windows.
#include <gtest/gtest.h>

#include <memory>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "integration/pill.hpp"
#include "marking/mark.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::Point;
using framework::headless::Driver;
using pill::Clock;
using pill::HoverAction;

// `top_strut` is the height a panel takes at the top: the work area starts that much lower and is
// shorter by the same amount, while the frame stays whole.
framework::MonitorInfo monitor(framework::Rect frame, double top_strut, bool primary = true) {
  framework::Rect work = frame;
  work.y += top_strut;
  work.height -= top_strut;
  return {frame, work, 1.0, primary};
}

TEST(PillNotch, VirtualNotchIsCentredOnThePrimaryAndAsHighAsThePanel) {
  // The primary monitor is second in the list and the other lies at negative x, so taking the
  // first one would put the notch in the wrong place.
  const auto g = pill::measure_notch({monitor({-1280, 0, 1280, 1024}, 0, false),
                                      monitor({0, 0, 1920, 1080}, 27)});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, pill::NotchKind::Virtual);
  // The middle of the 1920 wide screen is 960, and half of the 190 wide notch is 95, so it starts
  // at 865.
  EXPECT_DOUBLE_EQ(g->notch_x, 960 - 95);
  EXPECT_DOUBLE_EQ(g->notch_width, 190);
  EXPECT_DOUBLE_EQ(g->notch_height, 27);
  const auto z = pill::zone_frame(*g);
  // The zone reaches 4 points past the notch on both sides: 190 + 8 = 198.
  EXPECT_DOUBLE_EQ(z.width, 198);
  EXPECT_DOUBLE_EQ(z.x, 960 - 99);
  EXPECT_DOUBLE_EQ(z.height, 27);
  const auto p = pill::pill_frame(*g, pill::content_size("compact"));
  // 592 is 520 of content plus a pad of 36 on both sides.
  EXPECT_DOUBLE_EQ(p.width, 592);
  EXPECT_DOUBLE_EQ(p.height, 476);
  EXPECT_DOUBLE_EQ(p.x, 960 - 296);
  EXPECT_DOUBLE_EQ(p.y, 0);

  // Monitors are read in pixels: at scale 2 the same notch in points.
  auto twice = monitor({0, 0, 3840, 2160}, 54);
  // The 54 pixel panel becomes 27 points and the 3840 pixel width becomes 1920, so the expected
  // values are those of the first monitor.
  twice.scale = 2;
  const auto g2 = pill::measure_notch({twice});
  EXPECT_DOUBLE_EQ(g2->notch_x, 960 - 95);
  EXPECT_DOUBLE_EQ(g2->notch_height, 27);
  EXPECT_DOUBLE_EQ(g2->screen_width, 1920);

  // No panel: 24 points.
  EXPECT_DOUBLE_EQ(pill::measure_notch({monitor({0, 0, 800, 600}, 0)})->notch_height, 24);
  EXPECT_FALSE(pill::measure_notch({}));
  EXPECT_DOUBLE_EQ(pill::content_size("large").width, 660);
  // A size name that is not known gives a default width and no error.
  EXPECT_DOUBLE_EQ(pill::content_size("huge").width, 520);

  const auto j = pill::geometry_json(*g, pill::content_size("compact"));
  // Here x counts from the pill's own left edge and not the screen's: 865 - 664 = 201, the same as
  // (592 - 190) / 2.
  EXPECT_EQ(j["notch"]["x"], (592 - 190) / 2.0);
  EXPECT_EQ(j["hasNotch"], false);
  EXPECT_EQ(j["virtual"], false);
  EXPECT_EQ(j["pad"], 36);
}

// ---- The hover pass -------------------------------------------------------------------------

struct Hover {
  // The state carries over from one `at` call to the next, so the order of the calls is part of
  // each test, and a new case needs a new `Hover`.
  pill::PillState s;
  pill::NotchGeometry g = *pill::measure_notch({monitor({0, 0, 1920, 1080}, 24)});
  // Times are offsets from this one instant and are handed to the pass, so a test can cover
  // seconds without waiting.
  Clock::time_point t0 = Clock::now();
  std::string open_mode = "dwell1s", close_mode = "instant";
  bool may_open = true;

  pill::HoverOutcome at(Point p, std::chrono::milliseconds after) {
    pill::HoverInput in{g, p, pill::content_size("compact"), open_mode, close_mode, may_open,
                        t0 + after};
    return pill::hover_step(s, in);
  }
};

constexpr Point kOnNotch{960, 2};
// A cursor reported above the screen's top edge still counts as on the notch.
constexpr Point kAgainstTop{960, -5};
// 50 points right of the zone's edge and just below its 24 points: close enough to be near, but
// not on the notch.
constexpr Point kNear{960 + 99 + 50, 30};
constexpr Point kAway{200, 700};
constexpr Point kInPanel{960, 300};

std::vector<std::string> names(const pill::HoverOutcome& o) {
  std::vector<std::string> out;
  for (const auto& [n, p] : o.events) out.push_back(n + "=" + p.dump());
  return out;
}

TEST(PillHover, DwellOpensAfterItsDelayAndABrokenDwellIsTold) {
  Hover h;
  auto o = h.at(kAgainstTop, 0ms);
  EXPECT_EQ(names(o), (std::vector<std::string>{"pill-near=true", "pill-dwell=1.0"}));
  EXPECT_EQ(o.action, HoverAction::None);
  // `next` is the delay until the next pass. It is 66 ms while the cursor is near, 333 ms once it
  // is away, and 33 ms with the pill open and the cursor inside.
  EXPECT_EQ(o.next, 66ms);
  EXPECT_EQ(h.at(kOnNotch, 999ms).action, HoverAction::None);
  // The delay is inclusive: nothing at 999 ms, open at exactly 1000 ms.
  EXPECT_EQ(h.at(kOnNotch, 1000ms).action, HoverAction::Open);

  Hover b;
  b.at(kOnNotch, 0ms);
  // Leaving the notch halfway cancels the dwell, which the page learns from the null. The cursor
  // is still near, so there is no "pill-near" event until it goes further away.
  o = b.at(kNear, 500ms);
  EXPECT_EQ(names(o), (std::vector<std::string>{"pill-dwell=null"}));
  o = b.at(kAway, 600ms);
  EXPECT_EQ(names(o), (std::vector<std::string>{"pill-near=false"}));
  EXPECT_EQ(o.next, 333ms);
}

TEST(PillHover, OpenModes) {
  struct Case {
    const char* mode;
    HoverAction first;
    std::vector<std::string> events;
  } cases[] = {
      {"instant", HoverAction::Open, {"pill-near=true"}},
      {"clickOnly", HoverAction::None, {"pill-near=true"}},
      {"dwellHalf", HoverAction::None, {"pill-near=true", "pill-dwell=0.5"}},
      {"dwell2s", HoverAction::None, {"pill-near=true", "pill-dwell=2.0"}},
  };
  for (const auto& c : cases) {
    Hover h;
    h.open_mode = c.mode;
    auto o = h.at(kOnNotch, 0ms);
    EXPECT_EQ(o.action, c.first) << c.mode;
    EXPECT_EQ(names(o), c.events) << c.mode;
    // Five seconds is longer than the longest dwell of 2 s. "instant" answers Open a second time
    // as well, because nothing here acts on the first answer and the state still says closed.
    EXPECT_EQ(h.at(kOnNotch, 5s).action == HoverAction::Open, std::string(c.mode) != "clickOnly")
        << c.mode;
  }
  // The self-test never opens by hovering.
  Hover st;
  st.may_open = false;
  st.open_mode = "instant";
  EXPECT_EQ(st.at(kOnNotch, 0ms).action, HoverAction::None);
}

TEST(PillHover, ClosesOnlyAfterTheCursorWasInsideAndLeft) {
  Hover h;
  h.s.open = true;
  // Opened by a shortcut with the cursor elsewhere: stays open.
  EXPECT_EQ(h.at(kAway, 0ms).action, HoverAction::None);
  EXPECT_EQ(h.at(kAway, 5s).action, HoverAction::None);
  auto o = h.at(kInPanel, 5100ms);
  // Only being inside sets `entered`. Before that, the cursor being elsewhere did not start a
  // close, even after five seconds.
  EXPECT_TRUE(h.s.entered);
  EXPECT_EQ(o.next, 33ms);
  EXPECT_EQ(h.at(kAway, 6000ms).action, HoverAction::None);  // deadline set: +60 ms
  EXPECT_EQ(h.at(kAway, 6059ms).action, HoverAction::None);
  EXPECT_EQ(h.at(kAway, 6060ms).action, HoverAction::Close);

  Hover keep;
  // `entered` is set as well, so `keep_open` is the only thing left that can hold the pill open.
  keep.s.open = keep.s.entered = keep.s.keep_open = true;
  EXPECT_EQ(keep.at(kAway, 0ms).action, HoverAction::None);
  EXPECT_EQ(keep.at(kAway, 10s).action, HoverAction::None);

  Hover click;
  click.close_mode = "clickOnly";
  click.s.open = click.s.entered = true;
  EXPECT_EQ(click.at(kAway, 0ms).action, HoverAction::None);
  EXPECT_EQ(click.at(kAway, 10s).action, HoverAction::None);

  Hover back;
  back.close_mode = "short";
  back.s.open = back.s.entered = true;
  back.at(kAway, 0ms);
  back.at(kInPanel, 200ms);  // back before the 300 ms
  // The first exit set a deadline at 300 ms, and coming back at 200 ms dropped it. This pass sets
  // a new one at 400 + 300 = 700 ms; had the old one survived, the pill would close here.
  EXPECT_EQ(back.at(kAway, 400ms).action, HoverAction::None);
  EXPECT_EQ(back.at(kAway, 700ms).action, HoverAction::Close);
}

TEST(PillHover, AfterClosingOnTheNotchItWaitsForTheCursorToLeave) {
  Hover h;
  h.open_mode = "instant";
  h.s.suppressed = true;
  EXPECT_EQ(h.at(kOnNotch, 0ms).action, HoverAction::None);
  EXPECT_EQ(h.at(kOnNotch, 5s).action, HoverAction::None);
  // Being near is enough to lift the suppression; the cursor need not go far away. The five
  // seconds spent on the notch did not lift it.
  EXPECT_EQ(h.at(kNear, 6s).action, HoverAction::None);
  EXPECT_FALSE(h.s.suppressed);
  EXPECT_EQ(h.at(kOnNotch, 7s).action, HoverAction::Open);
}

// ---- The page's messages ----------------------------------------------------------------------

TEST(PillEvents, ReaderTakesTheTwelveTypesAndRefusesOthers) {
  EXPECT_TRUE(pill::parse_event(Json{{"type", "open"}}));
  EXPECT_TRUE(pill::parse_event(Json{{"type", "main"}}));
  // A null `mode` is read as if it were absent and is not refused.
  EXPECT_EQ(pill::parse_event(Json{{"type", "ask"}, {"question", "q"}, {"mode", nullptr}})->mode,
            std::nullopt);
  EXPECT_EQ(pill::parse_event(Json{{"type", "nope"}}).error(), "unknown variant `nope`");
  EXPECT_EQ(pill::parse_event(Json{{"type", "keepOpen"}}).error(), "missing field `on`");
  EXPECT_FALSE(pill::parse_event(Json{{"type", "openSaved"}, {"id", 3}}));
  EXPECT_FALSE(pill::parse_event(Json::array()));
}

struct App {
  // Shared, because the hook keeps its own copy of the pointer and may count from another thread.
  std::shared_ptr<std::atomic<int>> markings = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<Driver> d;
  explicit App(bool composited = true) {
    // The pill's state and the settings cache outlive a single app, so both are cleared before a
    // new one is built.
    pill::reset_state();
    settings::reset_cache();
    auto commands = std::make_shared<lib::Commands>();
    pill::register_commands(*commands);
    framework::Builder b;
    b.manage<pill::Options>(pill::Options{false});
    shortcut::Hooks hooks;
    hooks.begin_marking = [m = markings](framework::App&) -> std::expected<void, std::string> {
      ++*m;
      return {};
    };
    b.manage<shortcut::Hooks>(std::move(hooks));
    test_support::dispatch_to(b, commands);
    b.on_window_event(pill::on_window_event);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main"}); !built) return built;
      pill::create_windows(app);
      return {};
    });
    auto backend = std::make_unique<framework::headless::HeadlessBackend>();
    // The screens, the pointer and the compositor flag are set before the backend is moved into
    // the driver; after that this pointer is empty.
    backend->composited = composited;
    backend->screens = {monitor({0, 0, 1920, 1080}, 24)};
    // Far from the notch, so hovering gives no reason to open the pill during a test.
    backend->pointer = Point{100, 900};
    d = std::make_unique<Driver>(std::move(b), lib::build_context(), framework::RunEventFn{},
                                 std::move(backend));
    for (const char* e : {"pill-open", "pill-close", "pill-command", "pill-geometry"})
      EXPECT_TRUE(d->listen("pill", e));
    EXPECT_TRUE(d->listen("main", "show-page"));
    EXPECT_TRUE(d->listen("main", "notes-changed"));
  }
  // `from` is the window the message seems to come from. Quit depends on it, so tests can send as
  // another window.
  framework::CommandResult event(Json e, const std::string& from = "pill") {
    return d->invoke(from, "pill_event", Json{{"event", std::move(e)}});
  }
};

TEST(PillEvents, QuitIsTakenFromThePanelOnly) {
  bool asked = false;
  {
    App a;
    // The zone's message is answered without an error but has no effect: the loop is still running
    // afterwards.
    ASSERT_TRUE(a.event(Json{{"type", "quit"}}, "pill-zone"));
    a.d->wait_idle();
    EXPECT_TRUE(a.d->app().loop_running());
  }
  {
    // The panel's Quit ends the loop with code 0.
    pill::reset_state();
    auto commands = std::make_shared<lib::Commands>();
    pill::register_commands(*commands);
    framework::Builder b;
    b.manage<pill::Options>(pill::Options{false});
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      pill::create_windows(app);
      return {};
    });
    // This app is built by hand because `App` passes an empty run-event callback, and the exit
    // request can only be seen there.
    auto d = std::make_unique<Driver>(std::move(b), lib::build_context(),
                                      [&asked](framework::App&, framework::RunEvent& e) {
                                        if (e.kind == framework::RunEvent::Kind::ExitRequested &&
                                            e.code == 0) {
                                          asked = true;
                                          // Refusing the exit keeps the loop alive for the
                                          // `wait_idle` that follows.
                                          e.prevent_exit();
                                        }
                                      });
    (void)d->invoke("pill", "pill_event", Json{{"event", Json{{"type", "quit"}}}});
    d->wait_idle();
    EXPECT_TRUE(asked);
  }
}

TEST(PillEvents, AskOfSpacesKeepsThePillOpenAndRouteIsCut) {
  App a;
  ASSERT_TRUE(a.event(Json{{"type", "open"}}));
  EXPECT_TRUE(pill::is_open());
  // The question holds only a space, a tab and U+3000, the wide space, so blanks outside ASCII
  // have to count as empty too.
  ASSERT_TRUE(a.event(Json{{"type", "ask"}, {"question", " \t\u3000 "}}));
  EXPECT_TRUE(pill::is_open());
  // 70 characters are sent and 60 are kept: the 40 "r" and the first 20 "x".
  ASSERT_TRUE(a.event(Json{{"type", "route"}, {"route", std::string(40, 'r') + std::string(30, 'x')}}));
  EXPECT_EQ(settings::load(a.d->app()).notchRoute, std::string(40, 'r') + std::string(20, 'x'));
  // `rfind` with position 0 tests for a prefix, so the rest of the message may change freely.
  EXPECT_EQ(a.event(Json{{"type", "keepOpen"}, {"on", "yes"}}).error().rfind("invalid args `event`", 0), 0u);
}

TEST(PillEvents, MainOpensTheNoteOrThePage) {
  App a;
  ASSERT_TRUE(a.event(Json{{"type", "open"}}));
  // With both a page and a note given, the main window is told the note's id and the pill closes.
  ASSERT_TRUE(a.event(Json{{"type", "main"}, {"page", "notes"}, {"note", "N-1"}}));
  EXPECT_FALSE(pill::is_open());
  ASSERT_TRUE(a.d->wait_event("main", "notes-changed"));
  EXPECT_EQ(*a.d->wait_event("main", "notes-changed"), Json("N-1"));
  ASSERT_TRUE(a.event(Json{{"type", "main"}}));
  EXPECT_EQ(*a.d->wait_event("main", "show-page"), Json(nullptr));
}

TEST(PillEvents, MarkCutsItsDraft) {
  App a;
  std::string draft;
  for (int i = 0; i < 1500; ++i) draft += "é";  // two bytes each
  draft += std::string(1500, 'x');
  ASSERT_TRUE(a.event(Json{{"type", "mark"}, {"draft", draft}}));
  const auto taken = mark::take_draft();
  // The limit is 2000 characters, not bytes: 1500 "é" at two bytes each and then 500 "x" make 3500
  // bytes.
  EXPECT_EQ(taken.size(), 1500u * 2 + 500u);
  // The marking starts on a thread of its own shortly after.
  EXPECT_TRUE(test_support::wait_until([&] { return a.markings->load() == 1; }, "the marking"));
  std::this_thread::sleep_for(50ms);  // lets that thread return before the app goes
}

// ---- The windows ------------------------------------------------------------------------------

TEST(PillWindows, ClosedPillIsClickThroughAndOpensOnCommand) {
  App a;
  auto w = a.d->window("pill");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->visible);  // closed, the pill waits hidden; the zone takes the hover
  EXPECT_TRUE(w->ignore_mouse);
  EXPECT_EQ(w->frame, (framework::Rect{960 - 296, 0, 592, 476}));
  auto z = a.d->window("pill-zone");
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->visible);
  EXPECT_EQ(z->frame, (framework::Rect{960 - 99, 0, 198, 24}));

  ASSERT_TRUE(a.d->on_main([&] { pill::run_command(a.d->app(), "newNote"); }));
  EXPECT_EQ(*a.d->wait_event("pill", "pill-command"), (Json{{"kind", "newNote"}}));
  // `w` was read before the command, so the window is fetched again to see the change.
  w = a.d->window("pill");
  EXPECT_FALSE(w->ignore_mouse);
  EXPECT_TRUE(w->focused);
  ASSERT_TRUE(a.d->on_main([&] { pill::run_command(a.d->app(), "toggle"); }));
  EXPECT_FALSE(pill::is_open());
  EXPECT_TRUE(a.d->window("pill")->ignore_mouse);
  EXPECT_FALSE(a.d->window("pill")->visible);
}

TEST(PillWindows, WithoutACompositorTheClosedPillIsHidden) {
  App a(false);
  EXPECT_FALSE(a.d->window("pill")->visible);
  // With a compositor the zone is 24 high, as the panel is; here it shrinks to 3 at most.
  EXPECT_LE(a.d->window("pill-zone")->frame.height, 3);
  ASSERT_TRUE(a.d->on_main([&] { pill::open(a.d->app()); }));
  EXPECT_TRUE(a.d->window("pill")->visible);
  ASSERT_TRUE(a.d->on_main([&] { pill::close(a.d->app(), false); }));
  EXPECT_FALSE(a.d->window("pill")->visible);
}

TEST(PillWindows, LosingFocusClosesUnlessKeptOpen) {
  App a;
  ASSERT_TRUE(a.d->on_main([&] { pill::run_command(a.d->app(), "ask"); }));
  // The lock lasts for this statement only, so it is free again when the window event is handled.
  pill::lock_state()->keep_open = true;
  a.d->inject("pill", framework::WindowEventKind::Unfocused);
  a.d->wait_idle();
  EXPECT_TRUE(pill::is_open());
  pill::lock_state()->keep_open = false;
  // The same event as before, now with `keep_open` off, so the flag alone makes the difference.
  a.d->inject("pill", framework::WindowEventKind::Unfocused);
  a.d->wait_idle();
  EXPECT_FALSE(pill::is_open());
}

}  // namespace
