// Without any accessibility bus the reads answer nothing within their deadline, and the
// accessibility library is never let near a bus it cannot reach (it would end the process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/accessibility.hpp"
#include "platform/linux/desktop_access.hpp"

using namespace std::chrono_literals;
namespace ax = platform::accessibility;

TEST(AtspiAbsent, ReadsAnswerNothingInTime) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisklet-bus", 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  auto desktop = platform::x11::open_desktop_access();
  platform::install_desktop_access(desktop);

  EXPECT_TRUE(desktop->screen_capture_allowed());  // the display is there
  EXPECT_FALSE(desktop->accessibility_enabled());
  EXPECT_FALSE(desktop->enable_accessibility());

  // Asked directly, the tree is simply missing.
  std::promise<bool> got;
  auto answer = got.get_future();
  desktop->with_application(static_cast<std::uint32_t>(getpid()), 250ms,
                            [&](platform::AxApplication* app) { got.set_value(app == nullptr); });
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(answer.get());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ax::read_front_window_ax(static_cast<std::uint32_t>(getpid())), ax::AxWindowReply{});
  EXPECT_FALSE(ax::focused_is_message_body(static_cast<std::uint32_t>(getpid())));
  auto ctx = ax::front_window_context(nullptr);
  EXPECT_TRUE(ctx.window_text.empty());
  EXPECT_EQ(ctx.source, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  platform::install_desktop_access(nullptr);
}
