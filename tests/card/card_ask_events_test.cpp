// The card events that reach into the conversation: the level slider, Try again, draw it,
// show me where, the follow-up and the hand-over to 3D. Nobody is signed in, so an ask that
// starts ends in "failed" without a request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "server/clerk.hpp"
#include "services/settings.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::headless::Driver;
using settings::ExplainLevel;
using namespace std::chrono_literals;

namespace {

struct AskFixture {
  std::mutex mutex;
  std::vector<card::Handover3d> handovers;
  // Declared last, so it is destroyed first: the app's explain_3d service writes through this
  // fixture into handovers and mutex, which must still exist then.
  std::unique_ptr<Driver> d;

  AskFixture() {
    clerk::set_keychain_off();
    // Together with the switched-off keychain this keeps the sign-in of whoever runs the tests out
    // of them; otherwise an ask could send a real request instead of ending in "failed".
    unsetenv("BRISKLET_TOKEN");
    auto commands = std::make_shared<lib::Commands>();
    card::register_commands(*commands);
    pointer::register_commands(*commands);
    framework::Builder b;
    b.manage<card::CardState>();
    card::Services services;
    // The one service these tests need; the others stay unset. It captures this, so the fixture
    // must stay where it was built.
    services.explain_3d = [this](framework::App&, card::Handover3d h) {
      std::lock_guard lock(mutex);
      handovers.push_back(std::move(h));
    };
    b.manage<card::Services>(std::move(services));
    b.manage<pointer::PointerState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<ask::AskState>();
    b.manage<history::HistoryState>(
        history::load(std::filesystem::temp_directory_path() / "card-ask-events-history"));
    test_support::dispatch_to(b, commands);
    test_support::build_at_setup(b, {card::ensure_window, pointer::ensure_window});
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1280, 800}, 1.0}}, framework::Point{640, 400});
    EXPECT_TRUE(d->listen("card", "nb"));
    // Sent after listen, because calls to the card wait until its page says ready and would
    // otherwise go out before they are recorded.
    event({{"type", "ready"}});
  }

  framework::App& app() { return d->app(); }
  ask::AskState& ask_state() { return ask::get_state(app()); }

  // ASSERT leaves this helper alone, not the test that called it: a refused event is recorded as a
  // failure and the test goes on.
  void event(const Json& msg) {
    auto replied = d->invoke("card", "card_event", {{"msg", msg}});
    ASSERT_TRUE(replied) << replied.error();
  }
  std::vector<test_support::CardCall> calls() { return test_support::card_calls(*d); }
  // Searches the whole record, so a call made before the wait counts too. A test that needs a
  // second call of the same name has to count, as the retry test does with "failed".
  bool wait_for(const std::string& fn, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& c : calls())
        if (c.fn == fn) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Walks backwards, so the newest call of that name wins; nullopt means there was none.
  std::optional<Json> last(const std::string& fn) {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->fn == fn) return it->args;
    return std::nullopt;
  }
  void give_picture() {
    auto& h = app().state<mark::Handoff>();
    std::lock_guard lock(h.mutex);
    // Not a real image: the hand-over test just compares these bytes. The escape ends at P, which
    // is no hex digit, so the text starts with the single byte 0x89.
    const std::string png = "\x89PNG-bytes";
    // The picture is 800 by 600 pixels for a region of 400 by 300 at (100, 100), so two picture
    // pixels make one point on the screen. The point test counts on this ratio.
    h.picture = mark::MarkPicture{capture::Bytes(png.begin(), png.end()), {100, 100, 400, 300}, 800, 600};
    h.region = framework::Rect{100, 100, 400, 300};
  }
};

TEST(CardAskEvents, LevelParsesLooselyAndStoresTheDefault) {
  AskFixture f;
  struct Case {
    const char* text;
    // nullopt means the text is no level and the stored setting must stay as it was. Case and
    // outer spaces do not matter: "Expert " stores Expert and " KID" stores Kid.
    std::optional<ExplainLevel> stored;
  } cases[] = {{"Expert ", ExplainLevel::Expert}, {"huge", std::nullopt}, {" KID", ExplainLevel::Kid}};
  for (const auto& c : cases) {
    // Read anew for each case, as the cases build on each other: "huge" has to leave the level
    // that "Expert " stored.
    auto before = settings::load(f.app()).explainLevel;
    f.event({{"type", "level"}, {"level", c.text}});
    auto after = settings::load(f.app()).explainLevel;
    if (c.stored)
      EXPECT_EQ(after, std::string(level::name(*c.stored))) << c.text;
    else
      EXPECT_EQ(after, before) << c.text;
  }
  f.event({{"type", "level"}, {"level", 2}});  // not text: nothing
  // "kid" is left from the last case above, so the number 2 changed nothing.
  EXPECT_EQ(settings::load(f.app()).explainLevel, "kid");
  // No answers are kept: the card is not touched.
  EXPECT_TRUE(f.calls().empty());
}

TEST(CardAskEvents, LevelWithAKeptAnswerShowsItWithoutAsking) {
  AskFixture f;
  {
    // The block gives the mutex back before the event goes out, since handling the event changes
    // this same state.
    std::lock_guard lock(f.ask_state().mutex);
    f.ask_state().question = "why?";
    f.ask_state().level = ExplainLevel::Normal;
    f.ask_state().kept = {{ExplainLevel::Normal, "normal answer\n"}, {ExplainLevel::Kid, "kid answer\n"}};
  }
  f.event({{"type", "level"}, {"level", "kid"}});
  ASSERT_TRUE(f.wait_for("end"));
  // One copy of the record serves the checks below, which go by position: start is at 2, level at
  // 3, feed at 4.
  auto all = f.calls();
  std::vector<std::string> fns;
  for (const auto& [fn, args] : all) fns.push_back(fn);
  EXPECT_EQ(fns, (std::vector<std::string>{"reset", "setFollowup", "start", "level", "feed", "end"}));
  EXPECT_EQ(all[2].args, Json::array({"why?"}));
  // The level now shown, then the levels that have a kept answer. They come as kid, normal,
  // although Normal was put in first.
  EXPECT_EQ(all[3].args, Json::parse(R"(["kid", ["kid", "normal"], false])"));
  EXPECT_EQ(all[4].args, Json::array({"kid answer\n"}));
  std::lock_guard lock(f.ask_state().mutex);
  EXPECT_EQ(f.ask_state().level, ExplainLevel::Kid);
  EXPECT_EQ(f.ask_state().answer, "kid answer\n");
}

TEST(CardAskEvents, WantThreeDWaitsForNoRedrawAndHandsTheQuestionOver) {
  AskFixture f;
  {
    std::lock_guard lock(f.ask_state().mutex);
    // A pending level means a redraw is awaited: want3d then answers "failed" and hands nothing
    // over.
    f.ask_state().pending_level = ExplainLevel::Expert;
  }
  f.event({{"type", "want3d"}, {"why", "shape"}});
  EXPECT_EQ(f.last("failed"), Json::array({"That level didn't come back as a drawing. Try again."}));
  {
    std::lock_guard lock(f.mutex);
    EXPECT_TRUE(f.handovers.empty());
  }

  f.give_picture();
  // Keeps the ask's ticket, to see below that the hand-over makes it stale.
  auto g = card::begin_ask(f.app(), std::nullopt, "q");
  ASSERT_TRUE(g);
  {
    std::lock_guard lock(f.ask_state().mutex);
    f.ask_state().pending_level.reset();
    // With an empty question the hand-over falls back to "Explain this".
    f.ask_state().question = "";
    f.ask_state().context_text = "<screen_context>x</screen_context>";
  }
  f.event({{"type", "want3d"}});
  // A successful hand-over ends the conversation on the card: the running ask is no longer current
  // and the window is hidden.
  EXPECT_FALSE(card::is_current_ask(f.app(), *g));
  EXPECT_FALSE(f.d->window("card")->visible);
  std::lock_guard lock(f.mutex);
  ASSERT_EQ(f.handovers.size(), 1u);
  EXPECT_EQ(f.handovers[0].question, "Explain this");
  EXPECT_EQ(f.handovers[0].context_text, "<screen_context>x</screen_context>");
  EXPECT_EQ(f.handovers[0].picture, std::optional<std::string>("\x89PNG-bytes"));
}

TEST(CardAskEvents, PointShowsThePointerOnTheMarkedPictureOnly) {
  AskFixture f;
  Json point = {{"type", "point"}, {"point", {{"x", 400}, {"y", 300}, {"label", "here"}}}};
  f.event(point);  // no picture yet
  EXPECT_FALSE(pointer::current_target(f.app()));

  f.give_picture();
  f.event(point);
  auto target = pointer::current_target(f.app());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->label, "here");
  // Picture pixels become screen points through the region: x = 100 + 400 * 400 / 800 = 300 and y
  // = 100 + 300 * 300 / 600 = 250.
  EXPECT_EQ(target->x, 100 + 400 * 400.0 / 800);
  EXPECT_EQ(target->y, 100 + 300 * 300.0 / 600);

  f.event({{"type", "point"}, {"point", nullptr}});
  EXPECT_FALSE(pointer::current_target(f.app()));
  // Shows the pointer again, so that the malformed point after it has something to take away: x as
  // text clears the target just as null does.
  f.event(point);
  f.event({{"type", "point"}, {"point", {{"x", "1"}, {"y", 2}}}});
  EXPECT_FALSE(pointer::current_target(f.app()));
}

TEST(CardAskEvents, FollowUpAndTryAgainAskAfreshAndDrawItOnlyRedrawsWords) {
  AskFixture f;
  {
    std::lock_guard lock(f.ask_state().mutex);
    f.ask_state().question = "first";
    // A line of drawing script, which makes the answer a drawing; drawIt has work to do just for
    // an answer in words.
    f.ask_state().answer = "{\"t\":\"card\"}\n";
  }
  f.event({{"type", "followup"}, {"text", 5}});  // not text: nothing
  f.event({{"type", "drawIt"}});                 // a drawing already: nothing
  EXPECT_TRUE(f.calls().empty());

  f.event({{"type", "followup"}, {"text", "and then?"}});
  ASSERT_TRUE(f.wait_for("failed"));
  EXPECT_EQ(f.last("start"), Json::array({"and then?"}));
  EXPECT_EQ(f.last("setFollowup"), Json::array({true}));
  {
    std::lock_guard lock(f.ask_state().mutex);
    // The follow-up moved the finished question into the turns before it took its place.
    ASSERT_EQ(f.ask_state().turns.size(), 1u);
    EXPECT_EQ(f.ask_state().turns[0].question, "first");
  }

  // The number of calls so far is also the index of the first call that the retry makes.
  const auto before = f.calls().size();
  f.event({{"type", "retry"}});
  // Counts instead of using wait_for, which would be content with the "failed" of the follow-up.
  auto failures = [&] {
    std::size_t n = 0;
    for (const auto& [fn, args] : f.calls()) n += fn == "failed";
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (failures() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  auto all = f.calls();
  ASSERT_EQ(failures(), 2u);
  ASSERT_GT(all.size(), before);
  EXPECT_EQ(all[before].fn, "reset");
  // An ask sends reset, setFollowup and start in this order, so start is two after the first new
  // call.
  EXPECT_EQ(all[before + 2].args, Json::array({"and then?"}));  // the same question again
  EXPECT_EQ(all.back().fn, "failed");

  {
    std::lock_guard lock(f.ask_state().mutex);
    // Now the answer counts as words, the case in which drawIt does act.
    f.ask_state().in_words = true;
    f.ask_state().kept = {{ExplainLevel::Normal, "w"}};
  }
  f.event({{"type", "drawIt"}});
  std::lock_guard lock(f.ask_state().mutex);
  // Checked without waiting: the flag has to be down by the time the event has been answered.
  EXPECT_FALSE(f.ask_state().in_words);
}

}  // namespace
