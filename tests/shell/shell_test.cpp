/*
 * Checks the application shell as it is wired, on a headless driver instead of a desktop. The
 * tests that need a running app build it through lib::builder, feed it window events, page
 * commands or posted work, and then look at the windows, replies or exit result it leaves. Posted
 * work is asynchronous, so those tests call wait_idle before looking; otherwise they could see the
 * old state. The others call plain functions on argument lists or on a fake clock.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/context.hpp"
#include "support/fake_clock.hpp"
#include "framework/deep_link.hpp"
#include "framework/headless/driver.hpp"
#include "selftest/selftest.hpp"
#include "shell/lib.hpp"
#include "sync/loop.hpp"

using framework::Json;
using framework::WindowEventKind;
using framework::headless::Driver;
using Args = std::vector<std::string>;

namespace {

// Uses the shell's own builder, context and run-event handler, so injected events reach the real
// code. Without a handler the builder is left as lib::builder made it; a given one must be set
// before the driver takes the builder over.
std::unique_ptr<Driver> start(Args args, framework::InvokeHandler handler = {}) {
  lib::BuildOptions options;
  options.args = std::move(args);
  options.single_instance = false;
  options.background_threads = false;
  auto b = lib::builder(options);
  if (handler) b.invoke_handler(std::move(handler));
  return std::make_unique<Driver>(std::move(b), lib::build_context(), lib::on_run_event);
}

}  // namespace

TEST(LaunchArgs, SwitchesCountOnlyAsWholeExactArguments) {
  const Args base{"/usr/bin/brisklet"};
  struct Case {
    Args args;
    bool at_login;
    // Index of the first --play-sample in the whole list, the program name being 0: with the
    // switch at positions 1 and 3 the answer is 1. Empty when it is absent.
    std::optional<std::size_t> sample;
  } cases[] = {
      {{"/usr/bin/brisklet"}, false, std::nullopt},
      {{"/usr/bin/brisklet", "--at-login"}, true, std::nullopt},
      {{"/usr/bin/brisklet", "--at-login=1"}, false, std::nullopt},
      {{"/usr/bin/brisklet", "--AT-LOGIN"}, false, std::nullopt},
      {{"/usr/bin/brisklet", "x", "--play-sample"}, false, 2},
      {{"/usr/bin/brisklet", "--play-sample", "f35", "--play-sample"}, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::has_at_login_arg(c.args), c.at_login) << c.args.back();
    EXPECT_EQ(lib::play_sample_arg(c.args), c.sample) << c.args.back();
  }
}

// The import check answers with two levels of optional: the outer one is empty when the switch is
// absent, the inner one when the switch stands without a folder after it.
TEST(LaunchArgs, ImportCheckAndSelfTestFolders) {
  // Without a folder the check makes a private one: never a fixed name in the shared
  // temporary folder.
  EXPECT_EQ(lib::classic_import_check_folder({"b", "--classic-import-check"}),
            std::optional<std::optional<std::filesystem::path>>(std::in_place));
  // The folder after the switch is taken whatever it is.
  EXPECT_EQ(lib::classic_import_check_folder({"b", "--classic-import-check", "--selftest"}),
            std::optional<std::optional<std::filesystem::path>>(std::filesystem::path("--selftest")));
  EXPECT_EQ(lib::classic_import_check_folder({"b", "--selftest"}), std::nullopt);

  using selftest::output_dir_arg;
  EXPECT_EQ(output_dir_arg({"b", "--selftest", "out"}), std::filesystem::path("out"));
  // Unlike the import check, a switch that follows is not taken as the folder: the default name is
  // used, the same as when nothing follows.
  EXPECT_EQ(output_dir_arg({"b", "--selftest", "--quick"}), std::filesystem::path("selftest-out"));
  EXPECT_EQ(output_dir_arg({"b", "--selftest"}), std::filesystem::path("selftest-out"));
  EXPECT_EQ(output_dir_arg({"b", "--selftest=out"}), std::nullopt);
}

TEST(Setup, MainWindowIsBuiltAndShownUnlessLaunchedAtLogin) {
  {
    auto d = start({"brisklet"});
    auto main = d->window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->frame.width, 1000);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in Size{640, 520} would otherwise split the macro's arguments.
    EXPECT_EQ(main->options.min_size, (framework::Size{640, 520}));
  }
  {
    // At login the window is still built, only left hidden, so a later reopen has a window to
    // bring forward.
    auto d = start({"brisklet", "--at-login"});
    auto main = d->window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->visible);
  }
}

TEST(WindowEvents, CloseHidesAndTheAppStaysUntilExitApp) {
  auto d = start({"brisklet"});
  d->inject("main", WindowEventKind::CloseRequested);
  auto main = d->window("main");
  ASSERT_TRUE(main) << "a close request must never destroy the window";
  EXPECT_FALSE(main->visible);

  // The page's own close button goes the same way.
  lib::show_main_window(d->app());
  ASSERT_TRUE(d->invoke("main", "plugin:window|close"));
  d->wait_idle();
  ASSERT_TRUE(d->window("main"));
  EXPECT_FALSE(d->window("main")->visible);

  // The program destroying its last window asks to exit without a code: refused.
  d->app().window("main")->destroy();
  d->wait_idle();
  EXPECT_FALSE(d->window("main"));
  // The expected result is that the wait runs out, so a passing run spends these 200 ms here.
  EXPECT_FALSE(d->wait_exit(std::chrono::milliseconds(200)));

  std::thread([&] { lib::exit_app(d->app(), 7); }).join();
  // Two layers: the outer one tells whether the app ended in time, the inner one holds the exit
  // code, or the error that ended it.
  auto ended = d->wait_exit();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(*ended);
  EXPECT_EQ(**ended, 7);
}

TEST(WindowEvents, ReopenAndSecondLaunchBringMainForwardAndPassOnlyDeepLinks) {
  auto d = start({"brisklet", "--at-login"});
  std::vector<std::string> got;
  std::mutex m;
  d->app().plugin<framework::DeepLinkPlugin>()->listen([&](const std::vector<std::string>& urls) {
    std::lock_guard lock(m);
    got.insert(got.end(), urls.begin(), urls.end());
  });
  d->reopen();
  d->wait_idle();
  EXPECT_TRUE(d->window("main")->visible);

  // Hidden again, so that finding it visible below is the work of the second launch and not of the
  // reopen.
  d->app().window("main")->hide();
  d->app().post([&] {
    lib::on_second_launch(d->app(),
                          {"brisklet", "--play-sample", "f35",
                           "app.brisklet.desktop://callback?x=1", "https://example.com/"},
                          "/tmp");
  });
  d->wait_idle();
  EXPECT_TRUE(d->window("main")->visible);
  std::lock_guard lock(m);
  // Of the five arguments just the link with the app's own scheme gets through; the program name,
  // the switch, its value and the https link are dropped.
  EXPECT_EQ(got, (std::vector<std::string>{"app.brisklet.desktop://callback?x=1"}));
}

TEST(CommandBridge, GateAndMalformedCallsGetOneFailure) {
  // This handler answers whatever reaches it, even made_up_command, so a refusal in the table must
  // come from the gate in front of it.
  auto d = start({"brisklet"}, [](framework::App&, framework::Invoke inv, framework::Reply r) {
    r.ok(Json{{"echo", inv.command}});
    return true;
  });
  struct Case {
    const char* label;
    const char* command;
    bool ours;
    bool allowed;
  } cases[] = {
      {"main", "plugin:event|listen", true, true},
      {"main", "plugin:event|listen", false, false},  // a foreign page gets nothing
      {"main", "plugin:window|start_dragging", true, true},
      {"main", "plugin:window|set_position", true, false},
      {"main", "made_up_command", true, false},
      {"main", "plugin:notification|notify", true, false},
  };
  for (const auto& c : cases) {
    auto r = d->invoke(c.label, c.command, Json{{"event", "x"}}, c.ours);
    if (c.allowed) {
      EXPECT_TRUE(r) << c.command << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.command;
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // In turn: nothing, text that is not JSON, an array, a cmd that is a number, and an object with
  // no cmd. Each must get a failure reply rather than silence.
  for (const char* bad : {"", "not json", "[1,2]", R"({"cmd":3})", R"({"args":{}})"}) {
    auto r = d->send_raw("main", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid command message")) << r.error();
  }
}

TEST(WindowEvents, FocusAsksForSyncOnlyAfterSixtySeconds) {
  platform::testing::FakeClock clock;
  EXPECT_TRUE(sync_::due_on_focus(std::nullopt, clock.mono()));
  const auto began = clock.mono();
  using std::chrono::seconds;
  struct Case {
    std::chrono::nanoseconds step;
    bool due;
  } cases[] = {{seconds(30), false},  // 30 s after the pass began
               {seconds(30), false},  // 60 s: not more than 60
               {std::chrono::nanoseconds(1), true},
               {seconds(1), true}};   // 61 s
  // The steps add up: 30 s, 60 s, then one nanosecond more, which is the first moment that counts
  // as due, since the limit itself is excluded.
  for (const auto& c : cases) {
    clock.advance(c.step);
    EXPECT_EQ(sync_::due_on_focus(began, clock.mono()), c.due)
        << (clock.mono() - began).count() << " ns";
  }
}

TEST(PlatformInfo, KeysInOrderWithThisBuildsFacts) {
  auto b = [] {
    lib::BuildOptions options;
    options.args = {"brisklet"};
    options.single_instance = false;
    options.background_threads = false;
    return lib::builder(options);
  }();
  Driver d(std::move(b), lib::build_context(), lib::on_run_event);
  auto info = d.invoke("main", "platform_info");
  ASSERT_TRUE(info) << info.error();
  std::vector<std::string> keys;
  for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
  // Comparing the whole list fails on a missing, added or moved key, so a new key in the reply has
  // to be entered here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "version", "shortcut", "shortcutOk",
                                            "shortcutError", "shortcutsOn", "shortcutDefault",
                                            "signedIn", "screenAccess", "gesture", "gestureOn",
                                            "gestureAllowed", "pillOn", "agentTasksOn"}));
  EXPECT_EQ((*info)["os"], "Linux");
  EXPECT_EQ((*info)["version"], "1.2.1");
  EXPECT_EQ((*info)["shortcut"], "Alt+Shift+E");
  EXPECT_EQ((*info)["shortcutDefault"], true);
  // No key grabs without a desktop: the ask shortcut is reported as not registered.
  EXPECT_EQ((*info)["shortcutOk"], false);
  EXPECT_TRUE((*info)["shortcutError"].is_string());
  EXPECT_EQ((*info)["signedIn"], false);
  // A window whose grant set lacks it may not ask.
  auto refused = d.invoke("card", "platform_info");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command platform_info not allowed by ACL");
}

// Setup builds the task window among the others, and a window system that cannot make it
// ends setup with the reason, as for the card, the mark and the pointer.
TEST(Setup, AWindowThatCannotBeBuiltEndsSetup) {
  for (const char* label : {"card", "task"}) {
    lib::BuildOptions options;
    options.args = {"brisklet", "--at-login"};
    options.single_instance = false;
    options.background_threads = false;
    auto backend = std::make_unique<framework::headless::HeadlessBackend>();
    // Must be set here: once the pointer is moved into the driver below, backend is null.
    backend->refused_windows = {label};
    Driver d(lib::builder(options), lib::build_context(), lib::on_run_event, std::move(backend));
    // The build itself succeeds; the refusal shows up later, when setup fails and the app ends
    // with an error in place of an exit code.
    ASSERT_TRUE(d.built()) << d.build_error();
    auto ended = d.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(ended) << label << ": setup went on";
    ASSERT_FALSE(*ended) << label;
    EXPECT_EQ(ended->error(), std::string("the window ") + label + " could not be built");
  }
}
