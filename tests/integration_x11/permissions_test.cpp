/*
 * Runs the permission flow in a test app: publishing the two permission states, asking for one,
 * showing the helper card, ending the prompt, restarting. A FakeDesktop supplies the states and
 * window positions, and a follower thread reads them while the test changes them, which is why its
 * fields are atomic or locked and why the tests poll for results. Commands go in through the
 * Harness; results come back as events, as windows of the driver, as recorded calls and as the
 * saved settings file. The settings programs are shell scripts on a private PATH. The follower has
 * to be gone before a Harness that used it is destroyed, so the tests wait for that first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.hpp"

using framework::Json;
using permissions::PermissionKind;
using x11_test::fresh_store;
using x11_test::Harness;
using namespace std::chrono_literals;

namespace {

// The desktop's answers, changed by the test while the follower reads them.
class FakeDesktop final : public platform::DesktopAccess {
 public:
  // Atomic because the test writes them while the follower reads them. With enable_turns_on left
  // false, a request leaves accessibility off, so the prompt stays pending until the test sets ax
  // itself or finishes the prompt.
  std::atomic<bool> screen{false}, ax{false}, enable_turns_on{false};
  std::mutex mutex;
  // Both optionals are more than one word of data, so they are read and written under the mutex; a
  // test that changes them while an app runs has to lock it too.
  std::optional<platform::SettingsWindow> settings;
  std::optional<std::uint32_t> active;

  bool screen_capture_allowed() override { return screen; }
  bool accessibility_enabled() override { return ax; }
  // Reports success even when accessibility stays off: the caller learns the real state from
  // accessibility_enabled().
  std::expected<void, std::string> enable_accessibility() override {
    if (enable_turns_on) ax = true;
    return {};
  }
  std::vector<platform::DesktopWindow> windows() override { return {}; }
  std::optional<platform::Picture> window_picture(std::uint64_t) override { return std::nullopt; }
  std::optional<std::uint32_t> active_window_pid() override {
    std::lock_guard lock(mutex);
    return active;
  }
  std::optional<platform::SettingsWindow> settings_window() override {
    std::lock_guard lock(mutex);
    return settings;
  }
  void with_application(std::uint32_t, std::chrono::milliseconds,
                        std::function<void(platform::AxApplication*)> job) override {
    // The job runs at once on the caller's thread and gets null, meaning that no application could
    // be read; the timeout plays no part.
    job(nullptr);
  }
};

// Polls every 20 ms, so `done` is called many times and must bear repetition. The last call after
// the deadline counts a condition that came true during the final sleep.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 6000ms) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Without a settings file the result is an empty Json, so callers that may run before anything was
// saved check is_object() before they look up a key.
Json saved_settings() {
  std::ifstream in(x11_test::settings_file());
  if (!in) return Json();
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

// Keeps the order in which the driver lists the events, so tests can compare by index. Call
// wait_idle() first, or events still under way are missing from the count.
std::vector<Json> payloads(Harness& h, const std::string& label, const std::string& event) {
  std::vector<Json> out;
  for (const auto& e : h.driver->events(label))
    if (e.name == event) out.push_back(e.payload);
  return out;
}

// The processes whose parent is this one, by their state letter ('Z' for a zombie).
std::vector<std::pair<int, char>> children_of_this_process() {
  std::vector<std::pair<int, char>> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    // A process can end between the directory listing and this read; it is skipped.
    if (!std::getline(in, line)) continue;
    // The second field of stat is the process name in parentheses, and it may itself hold spaces
    // or a ')'. Only the last ')' surely ends it: from "42 (a) b) S 17 ..." the text two places
    // further on is "S 17 ...", which gives state 'S' and parent 17.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) out.emplace_back(std::stoi(name), state);
  }
  return out;
}

// The kernel lists one entry per thread in this directory, so threads started by libraries count
// as well.
std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Stand-ins for the desktops' settings programs, on a PATH of the test's own: each notes
// how it was started in `started`.
struct SettingsPrograms {
  // The pid in the name keeps test processes that run side by side apart. `started`, `pid` and
  // `quit` are built from `dir`, so `dir` must stay declared before them.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("brisklet-perm-bin-" + std::to_string(::getpid()));
  std::filesystem::path started = dir / "started";
  // With `stay_open`, each program writes its pid into "pid" and runs until "quit" exists
  // (30 s at most).
  bool stay_open = false;
  std::filesystem::path pid = dir / "pid", quit = dir / "quit";
  // Read when the object is made, before the constructor's use() replaces PATH; the destructor
  // puts it back.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  SettingsPrograms() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // The desktop variable is cleared first so that the session the tests run in cannot decide
    // which program is opened.
    use({"gnome-control-center"});
  }
  ~SettingsPrograms() {
    ::setenv("PATH", old_path.c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    std::filesystem::remove_all(dir);
  }
  // Only these programs are there.
  void use(std::initializer_list<const char*> names) {
    // The notes in `started` and `pid` survive a change of programs; a test that wants to compare
    // lines() afresh removes `started` itself.
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path() != started && e.path() != pid) std::filesystem::remove(e.path());
    for (const char* name : names) {
      const auto file = dir / name;
      std::ofstream out(file);
      out << "#!/bin/sh\necho \"${0##*/} $*\" >> '" << started.string() << "'\n";
      // 600 rounds of 0.05 s make the 30 s limit, which keeps a failed test from leaving the
      // script running for good. sleep is named by its full path because PATH holds nothing but
      // this directory.
      if (stay_open)
        out << "echo $$ > '" << pid.string() << "'\ni=0\nwhile [ ! -e '" << quit.string()
            << "' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n";
      std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    ::setenv("PATH", dir.c_str(), 1);
  }
  // Gives an empty string when no program was started, since the file does not exist then.
  std::string lines() {
    std::ifstream in(started);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// `programs` is declared before `harness` and so outlives it: PATH is restored only after the app
// is gone. TearDown also works for tests that have already ended their app, as `harness` is null
// then.
class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_store();
    platform::install_desktop_access(desktop);
  }
  SettingsPrograms programs;
  void TearDown() override {
    // The follower holds the app: close the tour, end the prompt, and let it go before the
    // app does.
    if (harness) {
      harness->tour_open->store(false);
      permissions::finish_prompt(harness->app(), false);
    }
    EXPECT_TRUE(eventually([] { return !permissions::follower_active(); }));
    harness.reset();
    platform::install_desktop_access(nullptr);
    fresh_store();
  }
  // The new Harness is built before the assignment destroys the old one, so a test that starts a
  // second app calls harness.reset() first, or two would exist at once.
  Harness& start(x11_test::Options o = {}) {
    o.register_at_setup = false;
    harness = std::make_unique<Harness>(o);
    return *harness;
  }
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<Harness> harness;
};

}  // namespace

TEST(HelperCard, SizeAndPlacement) {
  using framework::Point;
  using framework::Size;
  // The width is kept within 200 to 700 and the height within 60 to 400, and fractions round up:
  // 444.2 becomes 445, so that the page's content is not cut.
  EXPECT_EQ(permissions::helper_size_for(150, 500), (Size{200, 400}));
  EXPECT_EQ(permissions::helper_size_for(444.2, 132), (Size{445, 132}));
  EXPECT_EQ(permissions::helper_size_for(800, 10), (Size{700, 60}));
  struct Case {
    platform::ScreenRect frame;
    Point at;
  } cases[] = {
      {{100, 50, 900, 600}, {458, 510}},  // sidebar 260; inside, 8 above the bottom
      {{0, 0, 600, 300}, {78, 308}},      // too narrow for the sidebar; short: below
      {{0, 0, 1000, 392}, {408, 252}},    // 392 = 132 + 260 is tall enough
      {{10, 10, 500, 800}, {38, 670}},    // sidebar 180 (150 clamped)
  };
  // First case: right of the sidebar 900 - 260 = 640 remain, so x = 100 + 260 + (640 - 444) / 2 =
  // 458, and y = 50 + 600 - 132 - 8 = 510. Last case: 500 - 180 = 320 is narrower than the card,
  // so it is centred on the whole window, x = 10 + (500 - 444) / 2 = 38.
  for (const auto& c : cases)
    EXPECT_EQ(permissions::helper_position(c.frame, {444, 132}), c.at) << c.frame.width;
}

TEST_F(PermissionsTest, PublishEmitsChangesAndAlwaysWhenForced) {
  auto& h = start();
  desktop->screen = true;
  permissions::publish(h.app(), false);  // the first publication always goes out
  permissions::publish(h.app(), false);
  desktop->ax = true;
  permissions::publish(h.app(), false);
  permissions::publish(h.app(), true);
  h.driver->wait_idle();
  auto got = payloads(h, "main", "permissions-changed");
  // Of four calls the second changed nothing and was not forced, so it sends no event; the first,
  // the changed one and the forced one remain.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].dump(), R"({"ax":false,"screen":true})");
  EXPECT_EQ(got[1].dump(), R"({"ax":true,"screen":true})");
  EXPECT_EQ(permissions::status_json().dump(),
            R"({"asked":{"ax":false,"screen":false},"ax":true,"screen":true})");
}

TEST_F(PermissionsTest, BothGrantedEndsTheResumeFlagAndTheTourHearsIt) {
  // The flag is set beforehand so that the false found later can only come from publish().
  settings::update(start({.tour_open = true}).app(),
                   [](settings::Settings& s) { s.permResume = true; });
  auto& h = *harness;
  desktop->screen = true;
  desktop->ax = true;
  // Drops what start-up recorded, so that front() below is the first call publish() caused.
  h.rec->take();
  permissions::publish(h.app(), true);
  EXPECT_EQ(saved_settings()["permResume"], false);
  auto calls = h.rec->take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(),
            R"(tour perms [{"asked":{"ax":false,"screen":false},"ax":true,"screen":true}])");
}

TEST_F(PermissionsTest, RequestForAPermissionAlreadyOn) {
  auto& h = start();
  desktop->screen = true;
  permissions::publish(h.app(), false);
  ASSERT_TRUE(h.call("open_screen_settings"));
  h.driver->wait_idle();
  // Forced: published again although nothing changed; no prompt, no card.
  EXPECT_EQ(payloads(h, "main", "permissions-changed").size(), 2u);
  EXPECT_FALSE(permissions::pending_prompt());
  EXPECT_FALSE(h.driver->window("perm-helper"));
  // `asked` notes the request itself, so it turns true even though the permission was already on.
  EXPECT_EQ(permissions::status_json()["asked"].dump(), R"({"ax":false,"screen":true})");
}

TEST_F(PermissionsTest, AccessibilityRequestShowsTheCardAndBringsMainBack) {
  auto& h = start();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  EXPECT_EQ(permissions::pending_prompt(), PermissionKind::Accessibility);
  auto card = h.driver->window("perm-helper");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->url, "permhelper.html");
  EXPECT_EQ(card->options.title, "brisklet");
  EXPECT_EQ(card->options.size, (framework::Size{444, 132}));
  // The card stays hidden until the follower finds a settings window to put it beside, and the
  // fake desktop reports none here.
  EXPECT_FALSE(card->visible);
  EXPECT_FALSE(card->options.decorations);
  EXPECT_TRUE(card->options.transparent);
  EXPECT_TRUE(card->options.always_on_top);
  EXPECT_FALSE(card->options.focus);
  EXPECT_FALSE(card->options.resizable);
  // Asking for accessibility must not set the resume flag; only the restart message does, as
  // HelperMessages shows.
  EXPECT_FALSE(saved_settings().is_object() && saved_settings()["permResume"] == true);

  // The page asks for its setup once it listens.
  ASSERT_TRUE(h.driver->listen("perm-helper", "perm-helper"));
  ASSERT_TRUE(h.driver->invoke("perm-helper", "perm_helper_event", {{"msg", {{"type", "ready"}}}}));
  auto setup = h.driver->wait_event("perm-helper", "perm-helper");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->dump(), R"({"args":[{"app":"brisklet","kind":"ax","list":"Accessibility"}],"fn":"setup"})");

  // Hidden on purpose, so that its being visible afterwards proves that closing the card brought
  // it back.
  h.app().window("main")->hide();
  const auto before = payloads(h, "main", "permissions-changed").size();
  ASSERT_TRUE(h.driver->invoke("perm-helper", "perm_helper_event", {{"msg", {{"type", "close"}}}}));
  h.driver->wait_idle();
  EXPECT_FALSE(permissions::pending_prompt());
  EXPECT_FALSE(h.driver->window("perm-helper"));
  EXPECT_TRUE(h.driver->window("main")->visible);
  EXPECT_EQ(payloads(h, "main", "permissions-changed").size(), before + 1);
  // A second finish does nothing, not even a publication.
  permissions::finish_prompt(h.app(), false);
  h.driver->wait_idle();
  EXPECT_EQ(payloads(h, "main", "permissions-changed").size(), before + 1);
}

TEST_F(PermissionsTest, AccessibilityRequestFromTheTourHidesItAndBringsItBack) {
  auto& h = start({.tour_open = true});
  h.app().window("tour")->show();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  h.driver->wait_idle();
  EXPECT_FALSE(h.driver->window("tour")->visible);
  EXPECT_EQ(permissions::pending_prompt(), PermissionKind::Accessibility);
  h.rec->take();
  permissions::finish_prompt(h.app(), false);
  // There is no wait before this: the tour's return has to be recorded by the time finish_prompt()
  // returns.
  EXPECT_EQ(h.rec->take().front(), "tour_show");
}

// Reading the screen has no switch on X11, and a desktop without a settings program has no
// window to wait for: the tour comes back at once, not after the 20 s wait for a window.
TEST_F(PermissionsTest, ARequestThatOpensNothingBringsTheTourBackAtOnce) {
  struct Case {
    const char* what;
    const char* command;
    std::initializer_list<const char*> programs;
  };
  // In the first case a settings program is installed, yet the request must not start it; in the
  // second there is none to start.
  for (const auto& c : {Case{"screen", "open_screen_settings", {"gnome-control-center"}},
                        Case{"no settings program", "open_accessibility_settings", {}}}) {
    programs.use(c.programs);
    auto& h = start({.tour_open = true});
    h.app().window("tour")->show();
    h.app().window("mark")->show();
    h.rec->take();
    ASSERT_TRUE(h.call(c.command)) << c.what;
    h.driver->wait_idle();
    EXPECT_FALSE(permissions::pending_prompt()) << c.what;
    const auto calls = h.rec->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "tour_show"), calls.end()) << c.what;
    EXPECT_FALSE(h.driver->window("perm-helper")) << c.what;
    EXPECT_FALSE(saved_settings().is_object() && saved_settings()["permResume"] == true) << c.what;
    EXPECT_EQ(programs.lines(), "") << c.what;
    // The follower goes on while the tour is open, even with no prompt pending. The flag has to
    // fall first, or the wait below would run out.
    h.tour_open->store(false);
    EXPECT_TRUE(eventually([] { return !permissions::follower_active(); }));
    harness.reset();
  }
}

TEST_F(PermissionsTest, TheDesktopsOwnSettingsOpenOnTheirAccessibilityPage) {
  struct Case {
    const char* desktop;
    const char* started;
  };
  // Both programs are installed, so only XDG_CURRENT_DESKTOP can decide between them. Its value
  // may be a list split by colons, as in "ubuntu:GNOME".
  programs.use({"gnome-control-center", "systemsettings"});
  for (const auto& c : {Case{"KDE", "systemsettings kcm_access\n"},
                        Case{"ubuntu:GNOME", "gnome-control-center universal-access\n"}}) {
    ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    std::filesystem::remove(programs.started);
    auto& h = start();
    ASSERT_TRUE(h.call("open_accessibility_settings")) << c.desktop;
    // The script is a process of its own and may write its line after the command has returned,
    // hence the polling.
    EXPECT_TRUE(eventually([&] { return programs.lines() == c.started; })) << c.desktop << ": " << programs.lines();
    EXPECT_EQ(permissions::pending_prompt(), PermissionKind::Accessibility) << c.desktop;
    permissions::finish_prompt(h.app(), false);
    EXPECT_TRUE(eventually([] { return !permissions::follower_active(); }));
    harness.reset();
  }
  // Only KDE's there: it opens on any desktop.
  programs.use({"systemsettings"});
  ::unsetenv("XDG_CURRENT_DESKTOP");
  std::filesystem::remove(programs.started);
  auto& h = start();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  EXPECT_TRUE(eventually([&] { return programs.lines() == "systemsettings kcm_access\n"; })) << programs.lines();
}

// The settings window the request opens may stay open long after brisklet ends: nothing of
// brisklet waits for it, and it never becomes brisklet's zombie.
TEST_F(PermissionsTest, TheSettingsProgramIsNobodysChildAndNoThreadWaitsForIt) {
  // Must come before use(), which writes the scripts: those the constructor made end at once.
  programs.stay_open = true;
  programs.use({"gnome-control-center"});
  // A first app made and ended, so that threads the libraries keep for the process count.
  start();
  harness.reset();
  const std::size_t threads = threads_of_this_process();

  auto& h = start();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  // The script must be up before the app ends, or the checks below would say nothing about a
  // program that outlives it.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(programs.pid); }));
  permissions::finish_prompt(h.app(), false);
  EXPECT_TRUE(eventually([] { return !permissions::follower_active(); }));
  harness.reset();

  // An equal count shows that neither the follower nor a thread waiting for the settings program
  // was left behind.
  EXPECT_EQ(threads_of_this_process(), threads);
  int settings_pid = 0;
  std::ifstream(programs.pid) >> settings_pid;
  ASSERT_GT(settings_pid, 0);
  // Signal 0 sends nothing; it only checks that the process exists.
  EXPECT_EQ(::kill(settings_pid, 0), 0) << "the settings program still runs";
  EXPECT_TRUE(children_of_this_process().empty());
  // It ends after brisklet did: no zombie is left here.
  std::ofstream(programs.quit) << "";
  // The script looks for `quit` about every 50 ms, so this leaves it time to end and to show up as
  // a zombie if it were our child.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(PermissionsTest, FollowerEndsThePromptOnceThePermissionIsOn) {
  auto& h = start();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  ASSERT_TRUE(h.driver->listen("perm-helper", "perm-helper"));
  // Set only after the page listens, since the follower may send "done" as soon as it sees the
  // change.
  desktop->ax = true;
  auto done = h.driver->wait_event("perm-helper", "perm-helper", 3000ms);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->dump(), R"({"args":[],"fn":"done"})");
  EXPECT_TRUE(eventually([] { return !permissions::pending_prompt(); }));
  // The prompt ends on the follower's thread a moment before its card goes on the main one.
  EXPECT_TRUE(eventually([&] {
    h.driver->wait_idle();
    return !h.driver->window("perm-helper");
  }));
}

TEST_F(PermissionsTest, FollowerPlacesTheCardBesideTheSettingsWindowUntilItCloses) {
  {
    std::lock_guard lock(desktop->mutex);
    // The same frame as the first case of SizeAndPlacement, so a card of 444 by 132 belongs at
    // 458, 510. Our own pid as the active one counts as a front window beside which the card may
    // show.
    desktop->settings = platform::SettingsWindow{{100, 50, 900, 600}, 4242};
    desktop->active = static_cast<std::uint32_t>(getpid());
  }
  auto& h = start();
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  ASSERT_TRUE(eventually([&] {
    auto card = h.driver->window("perm-helper");
    return card && card->visible && card->frame == framework::Rect{458, 510, 444, 132};
  }));
  // Another application in front: the card steps away.
  {
    std::lock_guard lock(desktop->mutex);
    // Pid 1 is neither this process nor the settings window's 4242. The card is only hidden, not
    // closed, so the window can still be looked up below.
    desktop->active = 1;
  }
  ASSERT_TRUE(eventually([&] { return !h.driver->window("perm-helper")->visible; }));
  // The settings window closes: the prompt ends about 2 s later.
  {
    std::lock_guard lock(desktop->mutex);
    desktop->settings.reset();
  }
  EXPECT_TRUE(eventually([] { return !permissions::pending_prompt(); }));
}

TEST_F(PermissionsTest, HelperMessages) {
  auto& h = start();
  auto send = [&](Json msg) { return h.call("perm_helper_event", {{"msg", std::move(msg)}}); };
  auto bad = send({{"w", 10}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `msg` for command `perm_helper_event`: missing field `type`");
  // A known type with a field of the wrong kind, or with an icon that lacks some of its fields, is
  // refused as a whole. An unknown type such as "wave" further down is accepted and ignored.
  EXPECT_FALSE(send({{"type", "size"}, {"w", "wide"}, {"h", 10}}));
  EXPECT_FALSE(send({{"type", "size"}, {"w", 1}, {"h", 1}, {"icon", {{"x", 1}}}}));

  ASSERT_TRUE(send({{"type", "size"}, {"w", 150}, {"h", 500}}));
  EXPECT_EQ(permissions::helper_size(), (framework::Size{200, 400}));
  ASSERT_TRUE(send({{"type", "size"}, {"w", 300}}));  // without h: nothing
  EXPECT_EQ(permissions::helper_size(), (framework::Size{200, 400}));
  ASSERT_TRUE(send({{"type", "wave"}}));
  ASSERT_TRUE(send({{"type", "reset"}}));  // nothing pending: nothing happens

  // The card is built with the size the page set last, and follows later sizes.
  ASSERT_TRUE(h.call("open_accessibility_settings"));
  EXPECT_EQ(h.driver->window("perm-helper")->options.size, (framework::Size{200, 400}));
  ASSERT_TRUE(send({{"type", "size"}, {"w", 444.2}, {"h", 132},
                    {"icon", {{"x", 20}, {"y", 20}, {"w", 44}, {"h", 44}}}}));
  h.driver->wait_idle();
  EXPECT_EQ(h.driver->window("perm-helper")->frame.width, 445);
  h.rec->take();
  ASSERT_TRUE(send({{"type", "restart"}}));
  // The harness's hook takes the restart here, so the app goes on running and the saved flag can
  // be read; the flag lets the next start resume the permission flow.
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"restart"}));
  EXPECT_EQ(saved_settings()["permResume"], true);
}

// Without a hook that replaces it, "restart" really restarts the program: the loop ends in
// order and the same program starts again with the same arguments.
TEST_F(PermissionsTest, RestartEndsTheLoopAndStartsTheProgramAgain) {
  x11_test::Options o;
  // Leaves the app's own restart in place of the hook that records "restart" in the test above.
  o.own_restart = true;
  auto& h = start(o);
  ASSERT_TRUE(h.call("perm_helper_event", {{"msg", {{"type", "restart"}}}}));
  // The result has three layers: empty if the loop did not end within 10 s, an error if it failed,
  // and otherwise the exit code, which must be 0.
  auto ended = h.driver->wait_exit(std::chrono::seconds(10));
  ASSERT_TRUE(ended) << "the loop did not end for the restart";
  ASSERT_TRUE(*ended) << ended->error();
  EXPECT_EQ(**ended, 0);
  // "relaunch" and no "restart": the app went through its own restart path, and asked for the new
  // start exactly once.
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"relaunch"}));
  EXPECT_EQ(saved_settings()["permResume"], true);
}
