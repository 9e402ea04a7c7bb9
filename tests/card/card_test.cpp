// The card's channel, its events and the built-in samples, driven as the card page drives
// them: "card_event" through the dispatcher with the real grants, on the headless backend
// with one made-up display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "asking/card.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "notes/notes_store.hpp"
#include "platform/opener.hpp"
#include "services/notice.hpp"
#include "services/placement.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::headless::Driver;
using namespace std::chrono_literals;

namespace {

using Call = test_support::CardCall;

// What the services the card hands work to were asked.
struct Recorder {
  // Guards the fields below. The services lock it when the card calls them, and the tests lock it
  // to set up or read, in blocks that end before the next event; a block left open would stop the
  // service that event calls.
  std::mutex mutex;
  std::vector<card::SaveRequest> saves;
  std::vector<Json> shares;
  std::vector<card::DownloadRequest> downloads;
  std::vector<std::filesystem::path> revealed;
  std::vector<card::Handover3d> handovers;
  // Written by the card through set_last_note_id or put there by a test; openSaved reads it to
  // know which note to show.
  std::optional<std::string> last_note_id;
  std::optional<std::string> saved_note;  // what saved_note_for_scene finds
  // The one scene that counts as saved; saved_note is the answer for it.
  std::string saved_scene;
  std::optional<std::string> share_link;
  std::optional<std::filesystem::path> last_export;
  std::optional<std::string> reveal_fails;  // what a reveal ends with, where it fails
};

// The services that record hold a share of the recorder, so it stays alive as long as they do,
// whichever of the app and the fixture goes first.
card::Services recording_services(std::shared_ptr<Recorder> r) {
  card::Services s;
  s.saved_note_for_scene = [r](framework::App&, const std::string& scene) -> std::optional<std::string> {
    std::lock_guard lock(r->mutex);
    // Compares the whole text: a scene that differs in one character counts as not saved yet.
    if (scene != r->saved_scene) return std::nullopt;
    return r->saved_note;
  };
  s.set_last_note_id = [r](framework::App&, const std::string& id) {
    std::lock_guard lock(r->mutex);
    r->last_note_id = id;
  };
  s.last_note_id = [r](framework::App&) {
    std::lock_guard lock(r->mutex);
    return r->last_note_id;
  };
  s.answer_steps = [](const std::string& scene) {
    std::vector<card::Step> steps;
    // The word "labelled" in a scene is the switch for the tests: with it the script yields one
    // step, without it none, and the card has to use the steps of the snapshot.
    if (scene.find("labelled") != std::string::npos) steps.push_back({"from the script", "blocks"});
    return steps;
  };
  s.save_to_notes = [r](framework::App&, card::SaveRequest request) {
    std::lock_guard lock(r->mutex);
    r->saves.push_back(std::move(request));
  };
  s.share = [r](framework::App&, const Json& msg) {
    std::lock_guard lock(r->mutex);
    r->shares.push_back(msg);
  };
  s.last_share_link = [r](framework::App&) {
    std::lock_guard lock(r->mutex);
    return r->share_link;
  };
  s.download = [r](framework::App&, card::DownloadRequest request) {
    std::lock_guard lock(r->mutex);
    r->downloads.push_back(std::move(request));
  };
  s.last_export = [r](framework::App&) {
    std::lock_guard lock(r->mutex);
    return r->last_export;
  };
  s.reveal = [r](const std::filesystem::path& p, card::RevealDone done) {
    // Starts as success; the error takes its place when a test has set reveal_fails.
    std::expected<void, std::string> shown;
    {
      std::lock_guard lock(r->mutex);
      r->revealed.push_back(p);
      if (r->reveal_fails) shown = std::unexpected(*r->reveal_fails);
    }
    // Called after the lock is released, because what done does may lead back into a service, and
    // a std::mutex cannot be locked twice by one thread.
    done(std::move(shown));
  };
  s.explain_3d = [r](framework::App&, card::Handover3d h) {
    std::lock_guard lock(r->mutex);
    r->handovers.push_back(std::move(h));
  };
  return s;
}

constexpr const char* kLiveNote = "11111111-2222-4333-8444-555555555555";
constexpr const char* kTrashedNote = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Two notes that differ in one point: the trashed one has deleted_at set. The save test uses them
// to tell a note that still counts as saved from one that does not.
notes::Store notes_fixture() {
  notes::Store store;
  store.root = std::filesystem::temp_directory_path() / "card-test-notes";
  notes::Note live;
  live.id = kLiveNote;
  notes::Note trashed;
  trashed.id = kTrashedNote;
  trashed.deleted_at = sync_::Time{std::chrono::seconds(1'700'000'000)};
  store.notes = {live, trashed};
  return store;
}

struct Fixture {
  // Shared with the services and declared before d, so a test can still read it for as long as the
  // app runs.
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  std::unique_ptr<Driver> d;

  // ready = false leaves the page silent, so that calls pile up in the channel. with_services =
  // false registers no card::Services at all, which is how the card finds itself without the
  // modules it hands work to.
  explicit Fixture(bool ready = true, bool with_services = true) {
    auto commands = std::make_shared<lib::Commands>();
    card::register_commands(*commands);
    pointer::register_commands(*commands);
    framework::Builder b;
    b.manage<card::CardState>();
    if (with_services) b.manage<card::Services>(recording_services(rec));
    b.manage<pointer::PointerState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<notes::NotesState>(notes_fixture());
    test_support::dispatch_to(b, commands);
    // Both windows must exist before the listen calls below, which name them.
    test_support::build_at_setup(b, {card::ensure_window, pointer::ensure_window});
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1280, 800}, 1.0}}, framework::Point{640, 400});
    EXPECT_TRUE(d->listen("card", "nb"));
    EXPECT_TRUE(d->listen("pointer", "pointer"));
    // Comes last: ready lets the waiting calls go, and by then the listener that records them is
    // in place.
    if (ready) event({{"type", "ready"}});
  }

  framework::App& app() { return d->app(); }

  // Each message must be accepted with a null reply, malformed ones included. What the card has to
  // say comes as calls to the page, not as the reply.
  void event(const Json& msg) {
    auto replied = d->invoke("card", "card_event", {{"msg", msg}});
    ASSERT_TRUE(replied) << replied.error();
    EXPECT_TRUE(replied->is_null());
  }

  std::vector<Call> calls() { return test_support::card_calls(*d); }
  std::vector<std::string> fns() {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.fn);
    return out;
  }
  std::optional<Call> last(const std::string& fn) {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->fn == fn) return *it;
    return std::nullopt;
  }
  bool card_visible() {
    // Lets the work still queued in the app finish first, or the test could read the window as it
    // was before the event.
    d->wait_idle();
    return d->window("card")->visible;
  }
  framework::Rect card_frame() {
    d->wait_idle();
    return d->window("card")->frame;
  }
  // Waits until the card got `count` calls named `fn`.
  bool wait_for(const std::string& fn, std::size_t count = 1, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Counts from the start of the record, so earlier calls are included: the retry test asks
      // for two "end" calls, and the first comes from its own first play.
      std::size_t n = 0;
      for (const auto& c : calls()) n += c.fn == fn;
      if (n >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  card::CardState& state() { return card::get_state(app()); }
};

// Channel -------------------------------------------------------------------------------

TEST(CardChannel, CallsBeforeReadyWaitInOrderAndLaterOnesGoAtOnce) {
  // The page has not said ready yet, so the three calls below must be held back.
  Fixture f(/*ready=*/false);
  card::send(f.app(), "feed", Json::array({"a"}));
  card::reset(f.app());  // queued behind what waits; nothing is dropped
  card::send(f.app(), "end");
  EXPECT_TRUE(f.calls().empty());

  f.event({{"type", "ready"}});
  EXPECT_EQ(f.fns(), (std::vector<std::string>{"feed", "reset", "end"}));
  EXPECT_EQ(f.calls()[0].args, Json::array({"a"}));

  card::send(f.app(), "failed", Json::array({"x"}));
  // Three calls that waited plus this one, which went out without another ready.
  EXPECT_EQ(f.fns().size(), 4u);
  EXPECT_EQ(f.calls()[3].args, Json::array({"x"}));

  // A page that loads again says ready again: nothing more goes out.
  f.event({{"type", "ready"}});
  EXPECT_EQ(f.fns().size(), 4u);
  EXPECT_EQ(f.calls()[0].fn, "feed");
}

TEST(CardChannel, EveryResetBeginAndSampleMakesOlderStreamsStale) {
  Fixture f;
  // begin_ask returns a ticket for its stream. A stream may write to the card while its ticket is
  // current, and whatever clears the card makes older tickets stale.
  auto first = card::begin_ask(f.app(), std::nullopt, "why?");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(card::is_current_ask(f.app(), *first));
  auto second = card::begin_ask(f.app(), std::nullopt, "and then?");
  ASSERT_TRUE(second);
  EXPECT_FALSE(card::is_current_ask(f.app(), *first));
  EXPECT_TRUE(card::is_current_ask(f.app(), *second));
  card::reset(f.app());
  EXPECT_FALSE(card::is_current_ask(f.app(), *second));

  EXPECT_EQ(f.fns(), (std::vector<std::string>{"reset", "setFollowup", "start", "reset",
                                               "setFollowup", "start", "reset"}));
  // Each ask sends three calls, so the first takes 0 to 2, the second 3 to 5 and the closing reset
  // is 6: index 1 is the first setFollowup and index 5 the second start.
  EXPECT_EQ(f.calls()[1].args, Json::array({true}));
  EXPECT_EQ(f.calls()[5].args, Json::array({"and then?"}));
  EXPECT_TRUE(f.card_visible());
}

TEST(CardChannel, BeginPlacesTheCardOnlyOnceThePageReportedItsSize) {
  Fixture f;
  framework::Rect region{100, 100, 200, 150};
  auto before = f.card_frame();
  ASSERT_TRUE(card::begin_ask(f.app(), region, "q"));
  // The page has not reported a size, so the card has nothing to place itself by and stays put.
  EXPECT_EQ(f.card_frame(), before);

  // The size is remembered; the card goes beside the region at once, and again next time.
  f.event({{"type", "size"}, {"width", 500.5}, {"height", 400}});
  auto placed = f.card_frame();
  EXPECT_EQ(placed.width, 500.5);
  EXPECT_EQ(placed.height, 400);
  // The expected frame comes from beside_region itself. This checks that the card passes on the
  // right region and size, not the placement rule, which may change without breaking the test.
  auto want = mark::beside_region(mark::screens_of(f.app()), region, std::nullopt, 500.5, 400);
  ASSERT_TRUE(want);
  EXPECT_EQ(placed, want->frame);
  EXPECT_NE(placed, before);
  // The placed card's rectangle is also given to the gesture code; the reset below has to take it
  // back, and the next placing has to set it again.
  ASSERT_TRUE(gesture::card_rect());

  card::reset(f.app());
  EXPECT_FALSE(gesture::card_rect());
  // No new size event this time: the remembered 500.5 by 400 places the card within the ask
  // itself.
  ASSERT_TRUE(card::begin_ask(f.app(), region, "q"));
  EXPECT_EQ(f.card_frame(), placed);
  ASSERT_TRUE(gesture::card_rect());
}

TEST(CardChannel, SnapshotIsKeptWholeAndClearedByTheNextAsk) {
  Fixture f;
  // Comes back through page_state exactly as sent, which lets the save event read its steps later.
  Json snap = {{"type", "snapshot"}, {"title", "t"}, {"steps", Json::array()}, {"streaming", false}};
  f.event(snap);
  ASSERT_TRUE(card::page_state(f.app()));
  EXPECT_EQ(*card::page_state(f.app()), snap);
  EXPECT_TRUE(f.calls().empty());  // nothing is sent back
  ASSERT_TRUE(card::begin_ask(f.app(), std::nullopt, "q"));
  EXPECT_FALSE(card::page_state(f.app()));
}

// Events ---------------------------------------------------------------------------------

TEST(CardEvents, SizeTakesAnyNumberAndFallsBackTo700By600) {
  // Width and height fall back separately: a side that is missing or not a number becomes 700 or
  // 600, while the other is kept. There is no lower limit, so {"500", -3} gives 700 by -3.
  struct Case {
    Json msg;
    framework::Size want;
  } cases[] = {
      {{{"type", "size"}}, {700, 600}},
      {{{"type", "size"}, {"width", 500.5}}, {500.5, 600}},
      {{{"type", "size"}, {"width", "500"}, {"height", -3}}, {700, -3}},
      {{{"type", "size"}, {"width", 320u}, {"height", 240.25}}, {320, 240.25}},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.event(c.msg);
    std::lock_guard lock(f.state().mutex);
    ASSERT_TRUE(f.state().card_size) << c.msg.dump();
    EXPECT_EQ(*f.state().card_size, c.want) << c.msg.dump();
  }
}

TEST(CardEvents, CloseResetsAndHides) {
  Fixture f;
  auto g = card::begin_ask(f.app(), std::nullopt, "q");
  ASSERT_TRUE(g);
  ASSERT_TRUE(f.card_visible());
  f.event({{"type", "close"}});
  EXPECT_FALSE(f.card_visible());
  // Closing works through a reset, so a stream still running for this ask finds its ticket stale.
  EXPECT_FALSE(card::is_current_ask(f.app(), *g));
  EXPECT_EQ(f.fns().back(), "reset");
}

TEST(CardEvents, SaveAnswersBlankScenesAndAlreadySavedNotesItself) {
  Fixture f;
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->saved_scene = "{\"t\":\"card\"}\n";
    f.rec->saved_note = std::string("11111111-2222-4333-8444-555555555555");
  }
  f.event({{"type", "save"}, {"scene", "  \n "}});
  // A scene of nothing but white space is answered by the card itself: it sends "saved" with
  // "none" and a hint for the user, and starts no save.
  ASSERT_TRUE(f.last("saved"));
  EXPECT_EQ(f.last("saved")->args, Json::array({"none", "Wait for the answer to finish, then save it."}));

  // Saved to a note that is still there (its id in another letter case).
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->saved_note = std::string("11111111-2222-4333-8444-555555555555");
    for (auto& ch : *f.rec->saved_note) ch = static_cast<char>(std::toupper(ch));
  }
  f.event({{"type", "save"}, {"scene", "{\"t\":\"card\"}\n"}});
  EXPECT_EQ(f.last("saved")->args, Json::array({"saved", "Already in Notes"}));
  {
    std::lock_guard lock(f.rec->mutex);
    // A scene already in Notes must not be saved twice. The card just remembers the note's id,
    // which is what openSaved goes by.
    EXPECT_TRUE(f.rec->saves.empty());
    EXPECT_EQ(f.rec->last_note_id, std::optional<std::string>(kLiveNote));
  }

  // The note went to the Trash: a new save starts, with the steps of the snapshot.
  {
    std::lock_guard lock(f.rec->mutex);
    // The scene is still known, but its note has deleted_at set, so it no longer counts as saved.
    f.rec->saved_note = std::string(kTrashedNote);
  }
  f.event({{"type", "snapshot"},
           {"steps", Json::array({{{"title", "one"}, {"caption", "first"}}, {{"title", 3}}})}});
  // Values that are not text read as empty: title 7 becomes "". The second step of the snapshot,
  // with title 3 and no caption, becomes {"", ""} and is kept, so the number of steps stays right.
  f.event({{"type", "save"}, {"scene", "{\"t\":\"card\"}\n"}, {"question", "why?"}, {"title", 7}});
  {
    std::lock_guard lock(f.rec->mutex);
    ASSERT_EQ(f.rec->saves.size(), 1u);
    const auto& s = f.rec->saves[0];
    EXPECT_EQ(s.question, "why?");
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.scene, "{\"t\":\"card\"}\n");
    EXPECT_EQ(s.steps, (std::vector<card::Step>{{"one", "first"}, {"", ""}}));
  }

  // Steps read from the script win over the snapshot's.
  f.event({{"type", "save"}, {"scene", "labelled"}});
  // The scene "labelled" differs from saved_scene, so no note is found and a save starts. The
  // snapshot is still held at this point, which is what makes the order of the two sources
  // visible.
  std::lock_guard lock(f.rec->mutex);
  ASSERT_EQ(f.rec->saves.size(), 2u);
  EXPECT_EQ(f.rec->saves[1].steps, (std::vector<card::Step>{{"from the script", "blocks"}}));
}

TEST(CardEvents, DownloadShareRevealAndOpenHandOverOrDoNothing) {
  Fixture f;
  // Before any share, save or export these do nothing.
  f.event({{"type", "shareOpen"}});
  f.event({{"type", "openSaved"}});
  f.event({{"type", "reveal"}});
  EXPECT_TRUE(f.calls().empty());

  // An index counts when it is a whole number of zero or more: 3 stays 3. -1, "2", 2.5 and null
  // become 0 and the download still goes ahead.
  struct Case {
    Json index;
    std::uint64_t want;
  } cases[] = {{-1, 0}, {"2", 0}, {2.5, 0}, {3, 3}, {nullptr, 0}};
  for (const auto& c : cases)
    f.event({{"type", "download"}, {"format", "pdf"}, {"index", c.index}, {"scene", "s"}, {"title", "t"}});
  f.event({{"type", "share"}, {"scene", "s"}});
  {
    std::lock_guard lock(f.rec->mutex);
    ASSERT_EQ(f.rec->downloads.size(), std::size(cases));
    // The requests were recorded in the order the events were sent, so the positions match the
    // cases.
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(f.rec->downloads[i].index, cases[i].want) << cases[i].index.dump();
    EXPECT_EQ(f.rec->downloads[0].format, "pdf");
    EXPECT_EQ(f.rec->downloads[0].title, "t");
    ASSERT_EQ(f.rec->shares.size(), 1u);
    EXPECT_EQ(f.rec->shares[0]["scene"], "s");
  }

  // Reveal resolves the path first; a file that is gone is only logged.
  auto dir = std::filesystem::temp_directory_path() / "card-test-export";
  std::filesystem::create_directories(dir);
  auto file = dir / "answer.pdf";
  { std::ofstream(file) << "pdf"; }
  {
    std::lock_guard lock(f.rec->mutex);
    // The "." in the middle must be gone from the path that reaches the service.
    f.rec->last_export = dir / "." / "answer.pdf";
  }
  f.event({{"type", "reveal"}});
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->last_export = dir / "gone.pdf";
  }
  f.event({{"type", "reveal"}});
  {
    std::lock_guard lock(f.rec->mutex);
    ASSERT_EQ(f.rec->revealed.size(), 1u);
    // One reveal for two events: gone.pdf did not get as far as the service. Both sides use the
    // canonical path, as the temporary directory may itself lie behind a symbolic link.
    EXPECT_EQ(f.rec->revealed[0], std::filesystem::canonical(file));
  }
  // Taken here so that the check below measures the failing reveal alone, whatever notices came
  // before it.
  const auto told_before = notice::in_main(f.app()).size();
  // Where neither the file manager nor the folder's opener shows it, the user is told why.
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->last_export = file;
    f.rec->reveal_fails = "Couldn't show the file: no file manager answered";
  }
  f.event({{"type", "reveal"}});
  {
    auto told = notice::in_main(f.app());
    ASSERT_EQ(told.size(), told_before + 1) << "the failure was not told";
    EXPECT_EQ(told.back().title, "Couldn't show the exported file");
    EXPECT_EQ(told.back().body, "Couldn't show the file: no file manager answered");
  }

  // The last share link opens in the browser.
  std::vector<std::string> opened;
  // Stands in for the real opener, so no browser starts during the test.
  platform::set_url_opener([&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  });
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->share_link = "https://brisklet.invalid/s/abc";
  }
  f.event({{"type", "shareOpen"}});
  // The opener set above writes into opened, a local of this test. It has to be taken out before
  // that local goes, and before another test opens a link.
  platform::set_url_opener({});
  EXPECT_EQ(opened, (std::vector<std::string>{"https://brisklet.invalid/s/abc"}));
}

TEST(CardEvents, OpenSavedResetsHidesAndNamesTheNote) {
  Fixture f;
  // The fixture builds the card and the pointer windows; the window that shows the notes has to be
  // added here.
  framework::WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  ASSERT_TRUE(f.app().build_window(main));
  // Listening starts before the event is sent, or there would be nothing to wait for below.
  ASSERT_TRUE(f.d->listen("main", "notes-changed"));
  ASSERT_TRUE(card::begin_ask(f.app(), std::nullopt, "q"));
  {
    std::lock_guard lock(f.rec->mutex);
    f.rec->last_note_id = kLiveNote;
  }
  f.event({{"type", "openSaved"}});
  EXPECT_FALSE(f.card_visible());
  EXPECT_EQ(f.fns().back(), "reset");
  // The payload is the id of the saved note, which tells the main window which one to show.
  EXPECT_EQ(f.d->wait_event("main", "notes-changed"), Json(kLiveNote));
  EXPECT_TRUE(f.d->window("main")->visible);
}

TEST(CardEvents, WithoutTheModulesThePageIsToldInsteadOfLeftWaiting) {
  Fixture f(/*ready=*/true, /*with_services=*/false);
  f.event({{"type", "save"}, {"scene", "x"}});
  f.event({{"type", "share"}});
  f.event({{"type", "download"}, {"format", "png"}});
  EXPECT_EQ(f.fns(), (std::vector<std::string>{"saved", "shared", "exported"}));
  // Just the first argument is checked, the one that says nothing was saved, shared or exported;
  // the wording for the user is free to change.
  EXPECT_EQ(f.calls()[0].args[0], "none");
  EXPECT_EQ(f.calls()[1].args[0], "none");
  EXPECT_EQ(f.calls()[2].args[0], false);
  // These have nothing to hand over to and stay quiet.
  f.event({{"type", "reveal"}});
  f.event({{"type", "openSaved"}});
  f.event({{"type", "shareOpen"}});
  EXPECT_EQ(f.fns().size(), 3u);
}

TEST(CardEvents, UnknownAndMalformedMessagesAreIgnored) {
  Fixture f;
  // Covers messages that are no object, have no type, or have one that is not text. "READY" shows
  // that types are matched by case. Each goes through event, so it must also be accepted without
  // an error.
  for (const Json& msg : {Json("ready"), Json::array({1}), Json{{"kind", "ready"}}, Json{{"type", "READY"}},
                          Json{{"type", "step"}, {"index", 1}}, Json{{"type", 5}}, Json{{"type", "error"}}})
    f.event(msg);
  EXPECT_TRUE(f.calls().empty());
  // A call without "msg" is refused by the command layer.
  EXPECT_FALSE(f.d->invoke("card", "card_event", Json::object()));
}

TEST(CardEvents, ReadPointTakesNumbersOnly) {
  auto p = card::read_point({{"x", 3}, {"y", 4.5}, {"label", "here"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 3);
  EXPECT_EQ(p->y, 4.5);
  EXPECT_EQ(p->label, "here");
  // The label is optional: a number there gives an empty label and the point still stands. x and y
  // are required, so text or a missing value loses the whole point.
  auto unlabeled = card::read_point({{"x", 3u}, {"y", -1}, {"label", 9}});
  ASSERT_TRUE(unlabeled);
  EXPECT_EQ(unlabeled->label, "");
  EXPECT_FALSE(card::read_point({{"x", "3"}, {"y", 4}}));
  EXPECT_FALSE(card::read_point({{"x", 3}}));
  EXPECT_FALSE(card::read_point(Json::array({3, 4})));
  EXPECT_FALSE(card::read_point(nullptr));
}

// Samples --------------------------------------------------------------------------------

// A drawing of 12 lines with a few characters outside ASCII, so that the cutting shows.
std::string fixture_script(int steps) {
  std::string s = "{\"t\":\"card\",\"title\":\"a test card\",\"w\":520,\"h\":380}\n";
  // Each step line holds a dash of three bytes in UTF-8 and the letters ü and ç of two bytes each,
  // so cutting by bytes instead of characters would split some of them.
  for (int i = 0; i < steps; ++i)
    s += "{\"t\":\"step\",\"title\":\"Step " + std::to_string(i) +
         " — über\",\"say\":\"A line of text that is long enough.\",\"point\":{\"x\":10,\"y\":20,\"label\":\"ç\"}}\n";
  return s;
}

struct Samples : ::testing::Test {
  // Runs once before the first test of the suite. The samples are added without an app, so each
  // fixture built afterwards finds them. The one with 60 steps is long enough to be interrupted
  // while it plays.
  static void SetUpTestSuite() {
    card::add_sample("fixture", "What is the fixture?", fixture_script(4));
    card::add_sample("fixture-long", "A long one?", fixture_script(60));
  }
};

TEST_F(Samples, PiecesAreFortyCharactersAndNeverCutACharacter) {
  // The pieces are views into script, which must stay unchanged for as long as they are used.
  std::string script = fixture_script(3);
  auto parts = card::pieces(script);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    joined += parts[i];
    std::size_t chars = 0;
    // Counts characters, not bytes: in UTF-8 the bytes after the first of a character have 10 as
    // their top bits. "é" is C3 A9, and of the two just C3 is counted.
    for (unsigned char c : parts[i]) chars += (c & 0xC0) != 0x80;
    // The last piece takes what is left and may be shorter; the ones before it must be full.
    if (i + 1 < parts.size()) {
      EXPECT_EQ(chars, 40u) << i;
    } else {
      EXPECT_LE(chars, 40u);
    }
    // A piece that began with a follow-on byte would mean the cut before it went through a
    // character.
    EXPECT_NE(static_cast<unsigned char>(parts[i][0]) & 0xC0, 0x80) << i;
  }
  EXPECT_EQ(joined, script);
  EXPECT_EQ(card::pieces("").size(), 0u);
  // With a limit of 2, three letters of two bytes each give pieces of four and two bytes.
  EXPECT_EQ(card::pieces("ééé", 2), (std::vector<std::string_view>{"éé", "é"}));
}

TEST_F(Samples, PlaySampleStreamsThePiecesThenEnds) {
  Fixture f;
  // Gives the card a region first, so that the check at the end shows the sample cleared it.
  card::begin_ask(f.app(), framework::Rect{1, 2, 3, 4}, "before");
  auto played = f.d->invoke("main", "play_sample", {{"name", "fixture"}});
  ASSERT_TRUE(played) << played.error();
  EXPECT_TRUE(played->is_null());

  auto all = f.calls();
  std::vector<Call> mine(all.begin() + 3, all.end());  // after the ask's three
  // Four opening calls, at least one feed and the end; the checks by position below need that
  // many.
  ASSERT_GE(mine.size(), 6u);
  EXPECT_EQ(mine[0].fn, "reset");
  EXPECT_EQ(mine[1].fn, "setFollowup");
  // A sample takes no follow-up question, where an ask sends true.
  EXPECT_EQ(mine[1].args, Json::array({false}));
  EXPECT_EQ(mine[2].fn, "start");
  EXPECT_EQ(mine[2].args, Json::array({"What is the fixture?"}));
  EXPECT_EQ(mine[3].fn, "level");
  // No level is shown and there are none to choose from, as a sample has a single answer.
  EXPECT_EQ(mine[3].args, Json::parse("[null, [], false]"));
  std::string fed;
  // From the first call after level up to the one before the last, which must be the end.
  for (std::size_t i = 4; i + 1 < mine.size(); ++i) {
    EXPECT_EQ(mine[i].fn, "feed");
    fed += mine[i].args[0].get<std::string>();
  }
  EXPECT_EQ(fed, fixture_script(4));
  // The five calls that are not feeds are reset, setFollowup, start, level and end. The script
  // here is a temporary that the views point into, so nothing but their number may be used.
  EXPECT_EQ(mine.size() - 5, card::pieces(fixture_script(4)).size());
  EXPECT_EQ(mine.back().fn, "end");
  EXPECT_TRUE(f.card_visible());

  std::lock_guard lock(f.state().mutex);
  // The name is kept after the play has ended, for Try again to replay.
  EXPECT_EQ(f.state().sample, std::optional<std::string>("fixture"));
  EXPECT_FALSE(f.state().region);  // a later "size" places the card by the rule for none
}

TEST_F(Samples, AnUnknownNameFailsAndLeavesTheCardAlone) {
  Fixture f;
  // Names must match exactly: "fixture2" is not taken for "fixture". The error repeats the name as
  // it was given, even the empty one.
  for (const char* name : {"F35", "f35 ", "", "fixture2"}) {
    auto played = f.d->invoke("main", "play_sample", {{"name", name}});
    ASSERT_FALSE(played) << name;
    EXPECT_EQ(played.error(), std::string("no saved answer called ") + name);
  }
  EXPECT_TRUE(f.calls().empty());
  EXPECT_FALSE(f.card_visible());
}

TEST_F(Samples, AnAskStartedDuringASampleStopsItWithoutEnd) {
  Fixture f;
  // play_demo_script returns once the sample has ended or been stopped, so it needs a thread of
  // its own for the ask to come in between.
  std::thread player([&] { ASSERT_TRUE(card::play_demo_script(f.app(), "fixture-long")); });
  // Three pieces out means the sample is well under way and still far from its end.
  ASSERT_TRUE(f.wait_for("feed", 3));
  ASSERT_TRUE(card::begin_ask(f.app(), std::nullopt, "a real question"));
  player.join();  // the player returns success without finishing

  auto all = f.calls();
  // 0 can stand for "not found", since the record begins with the reset of the sample and a start
  // cannot be there.
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].fn == "start" && all[i].args[0] == "a real question") start = i;
  ASSERT_GT(start, 0u);
  std::size_t late_feeds = 0;
  for (std::size_t i = start; i < all.size(); ++i) late_feeds += all[i].fn == "feed";
  EXPECT_LE(late_feeds, 1u);  // at most the piece whose check had already passed
  for (const auto& c : all) EXPECT_NE(c.fn, "end");
  std::size_t feeds = 0;
  for (const auto& c : all) feeds += c.fn == "feed";
  // Fewer pieces than the script has, so the sample really was stopped and had not simply finished
  // before the ask.
  EXPECT_LT(feeds, card::pieces(fixture_script(60)).size());
  std::lock_guard lock(f.state().mutex);
  // The ask forgets the sample's name; otherwise Try again would replay the sample instead of
  // asking the question again.
  EXPECT_FALSE(f.state().sample);
}

TEST_F(Samples, RetryReplaysTheSampleWhileDrawItAndPointOnlyHide) {
  Fixture f;
  // Plays to the end on this thread, which leaves one "end" in the record; the wait below
  // therefore asks for two.
  ASSERT_TRUE(card::play_demo_script(f.app(), "fixture"));
  card::reset(f.app());  // the sample's name stays: Try again plays it again
  const auto before = f.calls().size();
  f.event({{"type", "retry"}});
  ASSERT_TRUE(f.wait_for("end", 2));
  auto all = f.calls();
  EXPECT_EQ(all[before].fn, "reset");
  // Two after the first new call, behind reset and setFollowup, comes start with the sample's own
  // question.
  EXPECT_EQ(all[before + 2].args, Json::array({"What is the fixture?"}));

  const auto after = f.calls().size();
  f.event({{"type", "drawIt"}});
  f.event({{"type", "point"}, {"point", {{"x", 10}, {"y", 10}, {"label", "x"}}}});
  // Neither event sends the page a call: the sample is already a drawing, and it has no marked
  // picture that a point could refer to.
  EXPECT_EQ(f.calls().size(), after);
  EXPECT_FALSE(pointer::current_target(f.app()));
}

}  // namespace
