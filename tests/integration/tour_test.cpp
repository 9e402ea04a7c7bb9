// The tour window, its flags, its messages to the page and the page's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/headless/driver.hpp"
#include "integration/tour.hpp"
#include "shell/lib.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"
#include "harness.hpp"

namespace {

using framework::Json;
using test_support::wait_until;

// Shared between the hooks that write and the test that reads, possibly from different threads, so
// both sides take the lock. get() hands out a copy and leaves the list as it was, so a test can
// poll it and still compare the whole history afterwards.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return list;
  }
};

// A headless app whose tour hooks only write down what they were asked to do, so that a test can
// send page messages and compare the calls in order.
struct TourApp {
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::unique_ptr<framework::headless::Driver> driver;

  TourApp() {
    // The tour's flags are globals that outlive any one app, so a new fixture first tells the tour
    // that no window is left from an earlier test.
    tour::window_gone();
    auto commands = std::make_shared<lib::Commands>();
    tour::register_commands(*commands);
    framework::Builder b;
    test_support::dispatch_to(b, commands);
    tour::Hooks h;
    // The hooks capture their own share of the recorder instead of `this`, so the list stays alive
    // for as long as a hook does.
    auto c = calls;
    h.spawn_marking = [c](framework::App&) { c->add("marking"); };
    h.request_permission = [c](framework::App&, std::string_view what) {
      c->add("allow " + std::string(what));
    };
    h.restart_for_permission = [c](framework::App&) { c->add("restart"); };
    h.copy_text = [c](framework::App&, std::string_view text) -> std::expected<void, std::string> {
      c->add("copy [" + std::string(text) + "]");
      return {};
    };
    h.keys = [](framework::App&) {
      return Json{{"explain", "Alt+Shift+E"}, {"newNote", "Alt+Shift+N"}, {"reminder", ""}};
    };
    h.permissions_status = [] { return Json{{"asked", {{"ax", false}, {"screen", false}}}, {"ax", false}, {"screen", true}}; };
    // Hooks and the window event handler have to be in the builder before it is moved into the
    // driver below.
    b.manage<tour::Hooks>(std::move(h));
    b.on_window_event(lib::on_window_event);
    driver = std::make_unique<framework::headless::Driver>(std::move(b), integration_test::context());
    test_support::set_displays(*driver, {{{0, 0, 3840, 2160}, 2.0}, {{3840, 0, 1920, 1080}, 1.0}});
  }
  // Runs while `driver` is still alive: the window is closed on the main thread, and the wait lets
  // that work finish before the members are destroyed.
  ~TourApp() {
    driver->on_main([this] { tour::close_window(driver->app()); });
    driver->wait_idle();
  }

  framework::CommandResult event(Json msg) {
    return driver->invoke("tour", "tour_event", Json{{"msg", std::move(msg)}});
  }
  // A failed ASSERT leaves only this function, not the calling test. The wait comes before
  // listen() so that the window has been built by the time its page subscribes.
  void open() {
    ASSERT_TRUE(driver->invoke("main", "tour_show").has_value());
    driver->wait_idle();
    ASSERT_TRUE(driver->listen("tour", "tour").has_value());
  }
  // Returns every "tour" event since the start, not only the new ones, which is why tests expect
  // sizes of 1 and then 2.
  std::vector<Json> tour_messages() {
    driver->wait_idle();
    std::vector<Json> out;
    for (const auto& e : driver->events("tour"))
      if (e.name == "tour") out.push_back(e.payload);
    return out;
  }
};

}  // namespace

TEST(TourWindow, CoversThePrimaryMonitorAndSetsItsFlags) {
  TourApp t;
  t.open();
  auto w = t.driver->window("tour");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.url, "tour.html");
  EXPECT_EQ(w->options.title, "brisklet tour");
  EXPECT_TRUE(w->options.transparent);
  EXPECT_FALSE(w->options.decorations);
  EXPECT_TRUE(w->options.always_on_top);
  EXPECT_FALSE(w->options.resizable);
  EXPECT_TRUE(w->options.close_on_escape);
  ASSERT_TRUE(w->options.position);
  // Sizes are logical: the primary display is 3840 by 2160 at scale 2.0, so 3840 / 2 = 1920 and
  // 2160 / 2 = 1080.
  EXPECT_EQ(w->options.size.width, 1920);
  EXPECT_EQ(w->options.size.height, 1080);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(tour::TOUR_OPEN.load());
  EXPECT_TRUE(tour::TOUR_BLOCKS_GESTURE.load());
  EXPECT_FALSE(tour::TOUR_READY.load());
}

TEST(TourWindow, ShowWhileOpenKeepsOneWindowAndTheReadyFlag) {
  TourApp t;
  t.open();
  ASSERT_TRUE(t.event({{"type", "ready"}}).has_value());
  ASSERT_EQ(t.tour_messages().size(), 1u);
  ASSERT_TRUE(t.driver->invoke("main", "tour_show").has_value());
  EXPECT_TRUE(tour::TOUR_READY.load());
  EXPECT_EQ(t.tour_messages().size(), 1u);  // no new "setup" until the page says ready again
}

TEST(TourWindow, ReadyAnswersSetupWithTheFallbackStrip) {
  TourApp t;
  t.open();
  ASSERT_EQ(t.event({{"type", "ready"}}).value(), Json(nullptr));
  auto msgs = t.tour_messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]["fn"], "setup");
  const auto& s = msgs[0]["args"][0];
  EXPECT_EQ(s["notch"], (Json{{"x", 660.0}, {"y", 0.0}, {"w", 190.0}, {"h", 8.0}}));
  EXPECT_EQ(s["hasNotch"], false);
  EXPECT_EQ(s["openWord"], "hover");
  EXPECT_EQ(s["status"], nullptr);
  EXPECT_EQ(s["noPerms"], false);
  EXPECT_EQ(s["startStep"], nullptr);
  EXPECT_EQ(s["keys"]["explain"], "Alt+Shift+E");
  EXPECT_EQ(s["keys"]["reminder"], "");
  EXPECT_EQ(s["perms"]["screen"], true);
  EXPECT_TRUE(tour::TOUR_READY.load());
}

TEST(TourWindow, PermissionsStepOpensOrGoesToIt) {
  TourApp t;
  // The page is not ready yet, so the step is kept and travels as "startStep" in the answer to
  // "ready".
  t.driver->on_main([&] { tour::open_at_permissions(t.driver->app()); });
  t.driver->wait_idle();
  ASSERT_TRUE(t.driver->listen("tour", "tour").has_value());
  t.event({{"type", "ready"}});
  auto msgs = t.tour_messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]["args"][0]["startStep"], "perms");

  // Now the page is ready, so the same call sends it a "goto" at once and no second "setup".
  t.driver->on_main([&] { tour::open_at_permissions(t.driver->app()); });
  msgs = t.tour_messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1], (Json{{"args", {"perms"}}, {"fn", "goto"}}));

  t.event({{"type", "ready"}});  // a later plain start has no step
  msgs = t.tour_messages();
  EXPECT_EQ(msgs.back()["args"][0]["startStep"], nullptr);
}

TEST(TourNotch, ScaleAndFallback) {
  struct Case {
    double scale;
    double want_x, want_w;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The notch's x is taken relative to the screen and divided by the scale: (1200 - 1000) / 2 =
  // 100, and the width is 190 / 2 = 95. A scale of 0.05 is raised to 0.1, giving 200 / 0.1 = 2000
  // and 190 / 0.1 = 1900. NaN must land on the same floor, and since every ordering comparison
  // with it is false, the operand order of a clamp matters.
  for (const Case& c : {Case{2.0, 100, 95}, Case{0.05, 2000, 1900}, Case{nan, 2000, 1900}}) {
    tour::NotchGeometry g{{1000, 0, 3000, 2000}, {1200, 0, 190, 16}, c.scale, true};
    const auto p = tour::notch_points(g);
    EXPECT_DOUBLE_EQ(p.x, c.want_x) << c.scale;
    EXPECT_DOUBLE_EQ(p.w, c.want_w) << c.scale;
    EXPECT_TRUE(p.has_notch);
  }
  const auto none = tour::notch_points(std::nullopt);
  EXPECT_EQ(none.x, 660);
  EXPECT_EQ(none.w, 190);
  EXPECT_EQ(none.h, 8);
  EXPECT_FALSE(none.has_notch);
}

TEST(TourClose, EveryWayOutClearsTheFlags) {
  enum class Way { Message, CloseButton, Destroyed };
  for (Way way : {Way::Message, Way::CloseButton, Way::Destroyed}) {
    TourApp t;
    t.open();
    t.event({{"type", "ready"}});
    if (way == Way::Message) t.event({{"type", "close"}, {"finished", true}, {"step", 2}});
    if (way == Way::CloseButton) t.driver->inject("tour", framework::WindowEventKind::CloseRequested);
    if (way == Way::Destroyed) t.driver->inject("tour", framework::WindowEventKind::Destroyed);
    t.driver->wait_idle();
    EXPECT_FALSE(tour::TOUR_OPEN.load()) << static_cast<int>(way);
    EXPECT_FALSE(tour::TOUR_READY.load()) << static_cast<int>(way);
    EXPECT_FALSE(tour::TOUR_BLOCKS_GESTURE.load()) << static_cast<int>(way);
    // Destroyed is injected as a bare event, so only the flags are checked for it.
    if (way != Way::Destroyed) {
      EXPECT_FALSE(t.driver->window("tour")) << static_cast<int>(way);
    }
  }
}

TEST(TourClose, APageThatNeverSaysReadyIsClosed) {
  // The wait is a global and is set before the window opens. The checks below are EXPECTs, so the
  // last line restores it even when one fails.
  tour::set_ready_wait(std::chrono::milliseconds(50));
  TourApp t;
  t.open();
  EXPECT_TRUE(wait_until([&] { return !t.driver->window("tour"); }, "the tour to close itself"));
  EXPECT_FALSE(tour::TOUR_OPEN.load());
  EXPECT_FALSE(tour::TOUR_BLOCKS_GESTURE.load());
  tour::set_ready_wait(tour::kReadyWait);
}

TEST(TourClose, AReadyPageStaysOpen) {
  tour::set_ready_wait(std::chrono::milliseconds(50));
  TourApp t;
  t.open();
  t.event({{"type", "ready"}});
  // Past the wait the window is still there: a marker posted after the wait has run.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  t.driver->wait_idle();
  EXPECT_TRUE(t.driver->window("tour"));
  EXPECT_TRUE(tour::TOUR_OPEN.load());
  tour::set_ready_wait(tour::kReadyWait);
}

TEST(TourMessages, EachTypeDoesItsThing) {
  TourApp t;
  t.open();
  // "accessibility" reaches the hook as "ax", while "camera" is answered with null like the others
  // but calls no hook: four messages, three recorded calls.
  for (const char* what : {"screen", "ax", "accessibility", "camera"})
    EXPECT_EQ(t.event({{"type", "allow"}, {"what", what}}).value(), Json(nullptr));
  t.event({{"type", "allow"}});
  t.event({{"type", "copy"}});
  t.event({{"type", "copy"}, {"text", "héllo"}});
  t.event({{"type", "restart"}});
  t.event({{"type", "step"}, {"index", 3}});
  // A type that is not a string, and below it a message that is not an object, are ignored without
  // any hook call.
  t.event({{"type", 7}});
  t.event(Json::array());
  EXPECT_EQ(t.calls->get(), (std::vector<std::string>{"allow screen", "allow ax", "allow ax",
                                                       "copy []", "copy [héllo]", "restart"}));
  EXPECT_TRUE(tour::TOUR_OPEN.load());  // none of those closes the tour
  // Without the "msg" argument the command itself fails, unlike an odd message inside it.
  EXPECT_FALSE(t.driver->invoke("tour", "tour_event", Json::object()).has_value());
}

TEST(TourMessages, SelftestResultsAreStored) {
  TourApp t;
  t.event({{"type", "selftest"}});
  {
    // A message without "results" stores a JSON null, so the optional is set but holds null. The
    // block releases the mutex before the next event, which writes to the same state.
    auto& st = tour::lock_state();
    std::lock_guard lock(st.mutex);
    ASSERT_TRUE(st.selftest_results);
    EXPECT_EQ(*st.selftest_results, nullptr);
  }
  t.event({{"type", "selftest"}, {"results", {{{"name", "mark"}, {"ok", true}}}}});
  auto& st = tour::lock_state();
  // Declared after `t`, so it unlocks before the fixture's destructor closes the tour.
  std::lock_guard lock(st.mutex);
  EXPECT_EQ((*st.selftest_results)[0]["name"], "mark");
}

TEST(TourMessages, TryRealClosesThenMarks) {
  TourApp t;
  t.open();
  t.event({{"type", "tryReal"}, {"finished", false}, {"step", 1}});
  t.driver->wait_idle();
  EXPECT_FALSE(tour::TOUR_OPEN.load());
  EXPECT_FALSE(t.driver->window("tour"));
  // Marking may start some time after the close, so the test polls for it instead of relying on
  // the idle wait.
  EXPECT_TRUE(wait_until([&] { return !t.calls->get().empty(); }, "the marking to start"));
  EXPECT_EQ(t.calls->get(), std::vector<std::string>{"marking"});
}
