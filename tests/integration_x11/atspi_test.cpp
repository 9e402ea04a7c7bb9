// Accessibility reads of a real GTK window over the session's accessibility bus.
#include <gtest/gtest.h>

#include "display_support.hpp"
#include "platform/accessibility.hpp"
#include "platform/linux/desktop_access.hpp"

using display_test::Child;
using display_test::eventually;
using namespace std::chrono_literals;
namespace ax = platform::accessibility;

class AtspiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop = platform::x11::open_desktop_access();
    platform::install_desktop_access(desktop);
  }
  static void TearDownTestSuite() {
    platform::install_desktop_access(nullptr);
    desktop.reset();
  }
  static inline std::shared_ptr<platform::DesktopAccess> desktop;
};

TEST_F(AtspiTest, ReadsTheFrontWindowOnceAccessibilityIsOn) {
  EXPECT_TRUE(desktop->screen_capture_allowed());
  Child probe({PROBE_WINDOW});
  ASSERT_TRUE(probe.wait_line("ready"));
  const auto pid = static_cast<std::uint32_t>(probe.pid());

  // Off at first: nothing is read.
  EXPECT_FALSE(desktop->accessibility_enabled());
  EXPECT_EQ(ax::read_front_window_ax(pid), ax::AxWindowReply{});
  ASSERT_TRUE(desktop->enable_accessibility());
  ASSERT_TRUE(eventually([] { return platform::desktop_access()->accessibility_enabled(); }));

  ax::AxWindowReply reply;
  ASSERT_TRUE(eventually([&] {
    reply = ax::read_front_window_ax(pid);
    return !reply.title.empty();
  }));
  EXPECT_EQ(reply, (ax::AxWindowReply{"Probe window", "", "selected"}));

  auto ctx = ax::front_window_context(nullptr);
  EXPECT_EQ(ctx.app, "probe_window");
  EXPECT_EQ(ctx.title, "Probe window");
  EXPECT_EQ(ctx.pid, pid);
  EXPECT_EQ(ctx.selected_text, "selected");
  EXPECT_EQ(ctx.source, "accessibility");
  EXPECT_NE(ctx.window_text.find("hello selected world"), std::string::npos) << ctx.window_text;
  EXPECT_NE(ctx.window_text.find("notes in the view"), std::string::npos) << ctx.window_text;

  // The entry is no message body; the text view is.
  EXPECT_FALSE(ax::focused_is_message_body(pid));
  kill(probe.pid(), SIGUSR1);
  ASSERT_TRUE(probe.wait_line("focused"));
  EXPECT_TRUE(eventually([&] { return ax::focused_is_message_body(pid); }, 3000ms));

  EXPECT_FALSE(ax::press_button(pid, "Reply all", "Send"));
  EXPECT_TRUE(ax::press_button(pid, "reply", "Send"));
  EXPECT_TRUE(probe.wait_line("pressed"));

  // An application that stopped answering costs the read its deadline, not a hang.
  kill(probe.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ax::read_front_window_ax(pid), ax::AxWindowReply{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  kill(probe.pid(), SIGCONT);
}

TEST_F(AtspiTest, AProcessWithoutAnAccessibleTreeGivesNothing) {
  ASSERT_TRUE(desktop->enable_accessibility());
  // This test process shows no window at all.
  EXPECT_EQ(ax::read_front_window_ax(static_cast<std::uint32_t>(getpid())), ax::AxWindowReply{});
  EXPECT_FALSE(ax::press_button(static_cast<std::uint32_t>(getpid()), "Reply", "Send"));
}
