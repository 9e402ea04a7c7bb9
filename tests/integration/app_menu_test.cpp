// The app menu's "Close" as the program takes it: the main window's page when that window
// is in front, else nothing here (the desktop side closes the window in front).
#include <gtest/gtest.h>

#include "integration/app_menu.hpp"
#include "tray_harness.hpp"

namespace {

TEST(AppMenu, CloseGoesToTheMainPageOnlyWhenItIsInFront) {
  tray_test::Harness h;
  (void)h.driver->listen("main", "menu-close");
  auto choose = [&](std::string_view id) {
    bool taken = false;
    h.driver->on_main([&] { taken = lib::on_app_menu_event(h.app(), id); });
    return taken;
  };
  h.driver->inject("main", framework::WindowEventKind::Unfocused);
  EXPECT_FALSE(choose(lib::kAppCloseId));
  h.driver->inject("main", framework::WindowEventKind::Focused);
  EXPECT_FALSE(choose("app-quit"));
  EXPECT_TRUE(h.driver->events("main").empty());
  EXPECT_TRUE(choose(lib::kAppCloseId));
  ASSERT_EQ(h.driver->events("main").size(), 1u);
  EXPECT_EQ(h.driver->events("main")[0].name, "menu-close");
  EXPECT_TRUE(h.driver->events("main")[0].payload.is_null());
}

}  // namespace
