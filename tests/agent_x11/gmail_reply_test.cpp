// The Gmail reply step in the real program on a display of its own, against a stand-in for
// the browser: a GTK window of another process with a "Reply" button that opens (empties
// and focuses) its reply box. With the accessibility service off the reply is only copied;
// with it on the window is brought forward, Reply is pressed and the reply is pasted into
// the box, where the stand-in sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../integration_x11/display_support.hpp"
#include "agent/executor.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "platform/accessibility.hpp"
#include "platform/linux/desktop_access.hpp"
#include "shell/lib.hpp"

namespace {

using namespace std::chrono_literals;
using display_test::Child;
using display_test::eventually;

constexpr const char* kReply = "Thanks, Monday at ten works for me.";

void reply_into_the_stand_in(framework::App& app) {
  ASSERT_TRUE(app.on_main([] {}));
  Child browser({PROBE_WINDOW});
  ASSERT_TRUE(browser.wait_line("ready", 20000ms));
  const auto pid = static_cast<std::int32_t>(browser.pid());
  auto desktop = platform::desktop_access();

  agent::TaskStep step;
  step.action = agent::TaskAction::GmailReply;
  step.text = kReply;

  // Accessibility off: copied only; Reply is not pressed.
  ASSERT_EQ(std::system("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                        "--method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "
                        "'<false>' >/dev/null"),
            0);
  ASSERT_TRUE(eventually([&] { return !desktop->accessibility_enabled(); }));
  auto copied = taskcard::carry_out(app, step, pid);
  EXPECT_TRUE(copied.ok);
  EXPECT_EQ(copied.message,
            "The reply is copied. Press Reply in Gmail and paste it with Ctrl+V, then press Send yourself.");

  ASSERT_TRUE(desktop->enable_accessibility());
  ASSERT_TRUE(eventually([&] { return desktop->accessibility_enabled(); }));
  // The stand-in's tree is on the bus once its reads answer.
  ASSERT_TRUE(eventually([&] { return !platform::accessibility::read_front_window_ax(std::uint32_t(pid)).title.empty(); }));
  auto pasted = taskcard::carry_out(app, step, pid);
  EXPECT_TRUE(pasted.ok);
  EXPECT_EQ(pasted.message, "The reply is in Gmail's reply box. Read it, then press Send yourself.");
  EXPECT_TRUE(browser.wait_line("pressed"));
  EXPECT_TRUE(browser.wait_line(std::string("text: ") + kReply, 10000ms))
      << "the reply never reached the stand-in's reply box";
  EXPECT_EQ(desktop->active_window_pid(), std::uint32_t(pid)) << "the stand-in was not brought forward";
}

}  // namespace

TEST(GmailReply, IsPastedIntoTheReplyBoxOfTheWindowItWasAskedIn) {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  platform::install_desktop_access(platform::x11::open_desktop_access());

  lib::BuildOptions options;
  options.args = {"brisklet", "--at-login"};
  options.single_instance = false;
  options.background_threads = false;
  options.clipboard = framework::gtk::make_clipboard;
  auto built = lib::builder(options).build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);

  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a] {
        reply_into_the_stand_in(a);
        (void)a.exit(0);
      });
      return;
    }
    lib::on_run_event(a, event);
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
  app.reset();
  platform::install_desktop_access(nullptr);
}
