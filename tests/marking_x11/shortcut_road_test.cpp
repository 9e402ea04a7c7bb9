// The ask shortcut in the real program on a display of its own: the application as the
// program builds it, on the GTK backend with the packed pages and the X11 key grabs, while
// another program's window (the accessibility probe, with a selection in its focused entry)
// is the one the user works in. The combination is pressed through XTest; the mark window
// comes up over the display, and what the marking knows of the front window is that
// program's, read before the mark window took the keyboard from it.
//
// The test plays the user from a thread of its own while the main loop runs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "../integration_x11/display_support.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "marking/mark.hpp"
#include "platform/accessibility.hpp"
#include "platform/linux/desktop_access.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/screen.hpp"
#include "shell/lib.hpp"
#include "support/page_script.hpp"
#include "support/road.hpp"

using framework::Json;

namespace {

bool eventually(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The string `expression` gives in the document of `page`; none when it cannot be had.
std::optional<std::string> in_page(framework::App& app, const std::string& page,
                                   const std::string& expression) {
  return test_support::string_in_page(app, page, "String(" + expression + ")");
}

// Where the display shows the mark window ("brisklet marking"), a child of the root.
std::optional<std::pair<int, int>> mark_window_on_display() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<std::pair<int, int>> at;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree) && !at; ++i) {
        auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        if (name && attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
            std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        std::size_t(xcb_get_property_value_length(name))) == "brisklet marking")
          if (auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr)) {
            at = std::pair{int(geo->x), int(geo->y)};
            std::free(geo);
          }
        std::free(name);
        std::free(attrs);
      }
      std::free(tree);
    }
  }
  xcb_disconnect(c);
  return at;
}

void press_the_shortcut(framework::App& app, pid_t other) {
  // Setup has run once the loop takes a task.
  ASSERT_TRUE(app.on_main([] {}));
  ASSERT_TRUE(eventually([&] { return mark::is_page_ready(app); })) << "the mark page never loaded";
  auto desktop = platform::desktop_access();
  const auto pid = static_cast<std::uint32_t>(other);
  ASSERT_TRUE(eventually([&] { return desktop->active_window_pid() == pid; }))
      << "the other program's window never became the active one";
  // Its accessible tree answers, with the selection in its focused entry.
  ASSERT_TRUE(eventually([&] {
    return platform::accessibility::read_front_window_ax(pid).selected_text == "selected";
  })) << "the other program's window never answered over accessibility";
  auto mark_window = app.window("mark");
  ASSERT_TRUE(mark_window);
  ASSERT_FALSE(mark_window->is_visible());

  ASSERT_TRUE(platform::x11::send_hotkey({platform::modifier::kAlt | platform::modifier::kShift, "KeyE"}));
  ASSERT_TRUE(eventually([&] { return mark_window->is_visible(); })) << "the mark window never came";
  // Over the display.
  ASSERT_TRUE(eventually([] { return mark_window_on_display() == std::pair{0, 0}; }))
      << "the mark window is not over the display";
  // The keyboard comes to the mark window once the other program's window has been read.
  ASSERT_TRUE(eventually([&] { return mark_window->is_focused(); }))
      << "the mark window never took the keyboard";

  const auto context = mark::current_context(app);
  EXPECT_EQ(context.app, "probe_window");
  EXPECT_EQ(context.title, "Probe window");
  EXPECT_EQ(context.selection, "selected");
  EXPECT_TRUE(eventually([&] {
    return in_page(app, "/mark.html", "document.querySelector('.ask .context').textContent") ==
           "probe_window \u00B7 Probe window \u00B7 selection";
  }, std::chrono::seconds(20))) << "the page never showed the other program's line";
}

TEST(ShortcutRoad, TheMarkingKnowsTheWindowTheUserWasIn) {
  auto desktop = platform::x11::open_desktop_access();
  platform::install_desktop_access(desktop);
  ASSERT_TRUE(desktop->enable_accessibility());
  ASSERT_TRUE(eventually([&] { return desktop->accessibility_enabled(); }));
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  platform::install_screen(*screen);

  display_test::Child other({PROBE_WINDOW});
  ASSERT_TRUE(other.wait_line("ready", std::chrono::milliseconds(20000)));

  auto options = test_support::road_options();
  options.hotkeys = platform::x11::open_hotkeys_on_main_loop;
  options.clipboard = framework::gtk::make_clipboard;
  auto built = test_support::build_program(options);
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);

  auto code = test_support::run_with_road(
      *app, [pid = other.pid()](framework::App& a) { press_the_shortcut(a, pid); });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);

  app.reset();
  platform::install_screen(nullptr);
  platform::install_desktop_access(nullptr);
}

}  // namespace
