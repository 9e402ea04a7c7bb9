// A second marking in the real program shows nothing of the first: the application as the
// program builds it (GTK backend, packed pages, X11 key grabs and the Super-drag grab) on a
// display of its own. Each case draws a stroke on the mark page with the pointer, waits for
// the question box beside it, ends or leaves that marking the way the case says and begins
// the next one; the screen where the first stroke and its box were must then be as it was
// before the first marking, pixel for pixel, while the second marking's window is up.
//
// The test plays the user from a thread of its own while the main loop runs.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/json.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "platform/linux/desktop_access.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/gesture_tap.hpp"
#include "platform/screen.hpp"
#include "shell/lib.hpp"
#include "support/page_script.hpp"
#include "support/road.hpp"

using framework::Json;
using namespace std::chrono_literals;

namespace {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Made-up input through XTest, in pixels of the screen: the pointer, its left button and
// Super.
class Input {
 public:
  Input() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    if (auto* reply = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr)) {
      auto* codes = xcb_get_modifier_mapping_keycodes(reply);
      for (int i = 0; i < reply->keycodes_per_modifier && !super_; ++i)
        super_ = codes[6 * reply->keycodes_per_modifier + i];
      std::free(reply);
    }
  }
  ~Input() { xcb_disconnect(c_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_) && super_; }
  void super(bool down) { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, super_); }
  void button(bool down) {
    fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1);
    std::this_thread::sleep_for(30ms);
  }
  void move(int x, int y) {
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    // A pointer frozen by a press waiting for a grab's answer moves once it is thawed.
    eventually([&] {
      auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
      const bool there = r && r->root_x == x && r->root_y == y;
      std::free(r);
      return there;
    }, 5s);
    std::this_thread::sleep_for(15ms);
  }

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, std::int16_t(x),
                        std::int16_t(y), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_keycode_t super_ = 0;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

Box joined(const Box& a, const Box& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.width, b.x + b.width) - x,
          std::max(a.y + a.height, b.y + b.height) - y};
}

Box grown(const Box& b, int by) { return {b.x - by, b.y - by, b.width + 2 * by, b.height + 2 * by}; }

// An oval stroke inside `area`, in pixels of the screen.
std::vector<std::pair<int, int>> oval(const Box& area) {
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i <= 24; ++i) {
    const double t = i / 24.0 * 2 * 3.14159265 * 1.05;
    points.emplace_back(area.x + int(area.width * (0.5 + 0.5 * std::cos(t))),
                        area.y + int(area.height * (0.5 + 0.5 * std::sin(t))));
  }
  return points;
}

// Pixels of `now` inside `area` that are not as they were in `before` (any channel off by
// more than 8).
long changed(const platform::Picture& before, const platform::Picture& now, const Box& area) {
  long n = 0;
  const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
  const int x1 = std::min<int>(int(now.width), area.x + area.width);
  const int y1 = std::min<int>(int(now.height), area.y + area.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto at = (std::size_t(y) * now.width + std::size_t(x)) * 4;
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(now.rgba[at + c]) - int(before.rgba[at + c])) > 8) {
          ++n;
          break;
        }
    }
  return n;
}

// Whether the display's keyboard focus is on the mark window ("brisklet marking"). GTK's
// own idea of it can be left over from the window's last showing.
bool keyboard_on_mark_window() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool on = false;
  if (!xcb_connection_has_error(c)) {
    auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (focus && focus->focus != XCB_NONE) {
      auto* name = xcb_get_property_reply(
          c, xcb_get_property(c, 0, focus->focus, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
      on = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                               std::size_t(xcb_get_property_value_length(name))) ==
                       "brisklet marking";
      std::free(name);
    }
    std::free(focus);
  }
  xcb_disconnect(c);
  return on;
}

std::optional<std::string> in_mark_page(framework::App& app, const std::string& expression) {
  return test_support::string_in_page(app, "/mark.html", "String(" + expression + ")");
}

// How the first marking is left and the second begun.
enum class Second {
  ShortcutWhileUp,      // the shortcut pressed again over the first
  EscapeThenShortcut,   // Escape on the page, then the shortcut
  EscapeThenDrag,       // Escape on the page, then a Super-drag elsewhere
  HiddenThenDrag,       // hidden by the program (as the card's roads do), then a Super-drag
};

struct Case {
  const char* name;
  Second second;
};

class Road {
 public:
  explicit Road(framework::App& app) : app_(app) {}

  void walk() {
    ASSERT_TRUE(app_.on_main([] {}));
    ASSERT_TRUE(eventually([&] { return mark::is_page_ready(app_); })) << "the mark page never loaded";
    ASSERT_TRUE(input_.ok());
    auto screen = platform::screen();
    auto bounds = screen->bounds();
    ASSERT_TRUE(bounds) << bounds.error();
    width_ = int(bounds->width);
    height_ = int(bounds->height);
    // Away from every place a stroke goes.
    input_.move(width_ - 5, height_ - 5);
    auto before = screen->capture({0, 0, bounds->width, bounds->height});
    ASSERT_TRUE(before) << before.error();
    before_ = std::move(*before);

    gesture::install_tap_runner(platform::x11::run_gesture_grab);
    gesture::apply_mark_with_drag(app_, true, false);
    ASSERT_TRUE(eventually([] { return gesture::TAP_RUNNING.load(); })) << "no Super-drag grab";

    const Case cases[] = {
        {"the shortcut pressed again while the first marking is up", Second::ShortcutWhileUp},
        {"Escape, then the shortcut", Second::EscapeThenShortcut},
        {"Escape, then a Super-drag", Second::EscapeThenDrag},
        {"hidden by the program, then a Super-drag", Second::HiddenThenDrag},
    };
    int column = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      one_case(c, column++);
      if (::testing::Test::HasFatalFailure()) return;
    }
    gesture::apply_mark_with_drag(app_, false, false);
  }

 private:
  // The first marking's stroke in column `column` of the upper half, its box beside it.
  void one_case(const Case& c, int column) {
    auto window = app_.window("mark");
    ASSERT_TRUE(window);
    const auto run_before = mark::current_run();
    ASSERT_TRUE(press_shortcut());
    ASSERT_TRUE(eventually([&] { return window->is_visible() && mark::current_run() > run_before; }))
        << "the first marking never came up";
    ASSERT_TRUE(eventually([&] { return window->is_focused() && keyboard_on_mark_window(); }))
        << "the mark window never took the keyboard";
    const Box area{int(width_ * (0.04 + 0.24 * column)), int(height_ * 0.08), int(width_ * 0.12),
                   int(height_ * 0.12)};
    const auto marks = mark::marks_done(app_);
    stroke(area, false);
    ASSERT_TRUE(eventually([&] { return mark::marks_done(app_) > marks; })) << "the stroke was not taken";
    ASSERT_TRUE(eventually([&] {
      return in_mark_page(app_, "getComputedStyle(document.querySelector('.ask')).display") == "block";
    })) << "the question box never showed";
    const Box first = grown(joined(grown(area, 12 * scale()), box_on_screen()), 40 * scale());
    std::this_thread::sleep_for(400ms);
    // What the count looks for is on the screen now.
    ASSERT_GT(changed(before_, capture(), first), 500) << "the first marking is not seen";

    const auto run_first = mark::current_run();
    const Box second_area{int(width_ * 0.55), int(height_ * 0.62), int(width_ * 0.12),
                          int(height_ * 0.12)};
    switch (c.second) {
      case Second::ShortcutWhileUp:
        ASSERT_TRUE(press_shortcut());
        break;
      case Second::EscapeThenShortcut:
        ASSERT_TRUE(escape(*window));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(press_shortcut());
        break;
      case Second::EscapeThenDrag:
        ASSERT_TRUE(escape(*window));
        std::this_thread::sleep_for(300ms);
        stroke(second_area, true);
        break;
      case Second::HiddenThenDrag:
        ASSERT_TRUE(app_.on_main([&] { mark::hide_window(app_, std::nullopt); }));
        std::this_thread::sleep_for(300ms);
        stroke(second_area, true);
        break;
    }
    ASSERT_TRUE(eventually([&] { return mark::current_run() > run_first && window->is_visible(); }))
        << "the second marking never came up";
    const bool dragged = c.second == Second::EscapeThenDrag || c.second == Second::HiddenThenDrag;
    if (dragged) {
      ASSERT_TRUE(eventually([&] { return mark::marks_done(app_) > marks + 1; }))
          << "the Super-drag's stroke was not taken";
    }
    ASSERT_TRUE(eventually([&] {
      return in_mark_page(app_, "document.querySelector('.ask').style.display") ==
             (dragged ? "block" : "none");
    })) << "the page never began the second marking";
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(window->is_visible());
    EXPECT_EQ(changed(before_, capture(), first), 0)
        << "pixels of the first marking are on the screen in the second";
    ASSERT_TRUE(app_.on_main([&] { mark::hide_window(app_, std::nullopt); }));
    std::this_thread::sleep_for(300ms);
  }

  int scale() {
    std::lock_guard lock(app_.state<mark::MarkState>().mutex);
    const auto& monitor = app_.state<mark::MarkState>().monitor;
    return monitor ? int(std::lround(monitor->scale)) : 1;
  }

  bool press_shortcut() {
    return platform::x11::send_hotkey(
               {platform::modifier::kAlt | platform::modifier::kShift, "KeyE"})
        .has_value();
  }

  // Escape on the page, which ends the marking itself (its own hide, then its clearing).
  // Dispatched in the page: in this program-in-a-test, XTest's Escape did not always reach
  // the focused page.
  bool escape(const framework::Window& window) {
    if (!eventually([&] { return window.is_focused(); })) return false;
    if (!in_mark_page(app_, "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))"))
      return false;
    return eventually([&] { return !window.is_visible(); });
  }

  // Dragged with the left button over the page, or with Super held anywhere.
  void stroke(const Box& area, bool with_super) {
    const auto points = oval(area);
    input_.move(points.front().first, points.front().second);
    if (with_super) input_.super(true);
    input_.button(true);
    for (std::size_t i = 1; i < points.size(); ++i) input_.move(points[i].first, points[i].second);
    input_.button(false);
    if (with_super) input_.super(false);
    input_.move(width_ - 5, height_ - 5);
  }

  // The question box on the screen, in pixels.
  Box box_on_screen() {
    auto rect = in_mark_page(
        app_, "JSON.stringify(document.querySelector('.ask').getBoundingClientRect())");
    EXPECT_TRUE(rect);
    if (!rect) return {};
    const auto r = Json::parse(*rect);
    const int s = scale();
    return {int(r["x"].get<double>() * s), int(r["y"].get<double>() * s),
            int(r["width"].get<double>() * s), int(r["height"].get<double>() * s)};
  }

  platform::Picture capture() {
    auto shot = platform::screen()->capture(
        {0, 0, std::uint32_t(width_), std::uint32_t(height_)});
    EXPECT_TRUE(shot) << shot.error();
    return shot ? std::move(*shot) : platform::Picture{};
  }

  framework::App& app_;
  Input input_;
  int width_ = 0, height_ = 0;
  platform::Picture before_;
};

TEST(SecondMarking, ShowsNothingOfTheFirstMarkingsStrokeOrBox) {
  // With the session's accessibility off, the tour would come back for it at the start.
  auto desktop = platform::x11::open_desktop_access();
  platform::install_desktop_access(desktop);
  ASSERT_TRUE(desktop->enable_accessibility());
  ASSERT_TRUE(eventually([&] { return desktop->accessibility_enabled(); }));
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  platform::install_screen(*screen);

  // The first start's tour would take the shortcut and Escape for its own steps.
  if (const char* data = std::getenv("XDG_DATA_HOME")) {
    const auto folder = std::filesystem::path(data) / "app.brisklet.mac";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.json") << R"({"tourShown": true})";
  }

  auto options = test_support::road_options();
  options.hotkeys = platform::x11::open_hotkeys_on_main_loop;
  options.clipboard = framework::gtk::make_clipboard;
  auto built = test_support::build_program(options);
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);

  auto code = test_support::run_with_road(*app, [](framework::App& a) { Road(a).walk(); });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);

  app.reset();
  platform::install_screen(nullptr);
  platform::install_desktop_access(nullptr);
}

}  // namespace
