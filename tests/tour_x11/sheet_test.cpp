// The tour on a real display with a window manager: its full-screen sheet takes the pointer
// only over its card, a click anywhere else reaches the window under it, the card and its
// buttons keep their place from step to step with every step whole, and a card that goes
// takes the whole window with it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "integration/tour.hpp"
#include "support/page_script.hpp"

// Xlib last: its macros (None, Bool, Status) would clash with names in the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using framework::Json;

template <class F>
bool eventually(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

std::atomic<int> clicks_below{0};

gboolean on_press(GtkWidget*, GdkEventButton*, gpointer) {
  ++clicks_below;
  return TRUE;
}

// The page's latest card rectangle (points), from its "card" messages.
std::mutex card_mutex;
std::optional<Json> last_card;
std::vector<double> card_heights;
// The page's own trials of its steps (the self-test's), once they ran.
std::optional<Json> trials;

void click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

}  // namespace

TEST(TourSheet, ClicksOutsideTheCardReachTheDesktopAndTheCardFitsEachStep) {
  tour::window_gone();
  auto commands = std::make_shared<lib::Commands>();
  tour::register_commands(*commands);
  framework::Builder b;
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    if (i.command == "tour_event" && i.args.contains("msg") &&
        i.args["msg"].value("type", "") == "card") {
      std::lock_guard lock(card_mutex);
      last_card = i.args["msg"];
      card_heights.push_back(i.args["msg"].value("h", 0.0));
    }
    if (i.command == "tour_event" && i.args.contains("msg") &&
        i.args["msg"].value("type", "") == "selftest") {
      std::lock_guard lock(card_mutex);
      trials = i.args["msg"].value("results", Json());
    }
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  tour::Hooks hooks;
  hooks.keys = [](framework::App&) {
    return Json{{"explain", "Alt+Shift+E"}, {"newNote", "Alt+Shift+N"}, {"reminder", "Alt+Shift+R"}};
  };
  hooks.permissions_status = [] {
    return Json{{"asked", {{"ax", false}, {"screen", false}}}, {"ax", false}, {"screen", true}};
  };
  b.manage<tour::Hooks>(std::move(hooks));
  b.on_window_event([](framework::App&, const std::string& label, framework::WindowEvent& e) {
    if (label == "tour" && e.kind() == framework::WindowEventKind::Destroyed) tour::window_gone();
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind != framework::RunEvent::Kind::Ready) return;
    user = std::thread([&a] {
      GtkWidget* below = nullptr;
      int scale = 1;
      (void)a.on_main([&] {
        scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
        below = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(below), "another program");
        gtk_window_move(GTK_WINDOW(below), 20, 20);
        gtk_window_set_default_size(GTK_WINDOW(below), 300, 200);
        gtk_widget_add_events(below, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(below, "button-press-event", G_CALLBACK(on_press), nullptr);
        gtk_widget_show_all(below);
      });
      EXPECT_TRUE(eventually([&] {
        bool mapped = false;
        (void)a.on_main([&] { mapped = gtk_widget_get_mapped(below); });
        return mapped;
      }, 5s));
      (void)a.on_main([&a] { tour::open_window(a); });
      ASSERT_TRUE(eventually([] { return tour::TOUR_READY.load(); }, 30s)) << "the page never said ready";
      auto card = [] {
        std::lock_guard lock(card_mutex);
        return last_card;
      };
      ASSERT_TRUE(eventually([&] { auto c = card(); return c && c->value("h", 0.0) > 100; }, 10s));
      std::this_thread::sleep_for(500ms);

      Display* d = XOpenDisplay(nullptr);
      ASSERT_TRUE(d);
      // Over the other program's window, far from the centred card: the click is its own.
      click(d, 100 * scale, 100 * scale);
      EXPECT_TRUE(eventually([] { return clicks_below.load() > 0; }, 5s))
          << "the tour's sheet took a click outside its card";
      EXPECT_TRUE(a.window("tour")->is_visible());

      // Step after step the card and each of its buttons keep their rectangles, so a second
      // click where Next was lands on Next, and nothing in a step is cut or scrolled away.
      const std::string measure = R"js(
        (() => {
          const r = (e) => { const b = e.getBoundingClientRect();
                             return [b.left, b.top, b.width, b.height].map(Math.round).join(","); };
          const card = document.querySelector(".card");
          const step = card.querySelector(".step.on") ?? card;
          const buttons = {};
          for (const b of card.querySelectorAll(".foot button"))
            buttons[b.textContent === "Done" ? "Next" : b.textContent] = r(b);
          const cut = card.scrollHeight > card.clientHeight ||
                      [...step.querySelectorAll("*")].some((e) => e.scrollWidth > e.clientWidth + 1 &&
                                                             getComputedStyle(e).overflowX !== "visible");
          return JSON.stringify({ title: step.querySelector("h1")?.textContent ?? "", card: r(card),
                                  buttons, cut });
        })()
      )js";
      auto measured = [&] {
        auto got = test_support::string_in_page(a, "/tour.html", measure);
        auto parsed = got ? Json::parse(*got, nullptr, false) : Json();
        return parsed.is_object() ? parsed : Json::object();
      };
      const char* shots = std::getenv("BRISKLET_TEST_SHOTS");
      Json first;
      std::map<std::string, std::string> places;  // each button's rectangle where first seen
      for (int step = 0; step < 6; ++step) {
        if (step > 0) {
          const auto before = measured().value("title", "");
          a.window("tour")->evaluate_script(
              "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}))");
          ASSERT_TRUE(eventually([&] { return measured().value("title", "") != before; }, 5s))
              << "step " << step << " did not come";
        }
        const auto at = measured();
        ASSERT_TRUE(at.is_object()) << "step " << step;
        std::cout << "tour step " << step << ": " << at.dump() << "\n";
        if (step == 0) first = at;
        EXPECT_EQ(at.value("card", ""), first.value("card", "")) << "step " << step << " moved the card";
        std::map<std::string, std::string> buttons;
        if (at.contains("buttons")) buttons = at["buttons"].get<std::map<std::string, std::string>>();
        for (const auto& [name, rect] : buttons) {
          const auto& place = places.emplace(name, rect).first->second;
          EXPECT_EQ(rect, place) << "step " << step << " moved " << name;
        }
        EXPECT_FALSE(at.value("cut", true)) << "step " << step << " is cut: " << at.dump();
        if (shots) {
          std::this_thread::sleep_for(500ms);  // for the eye only: the step is on the screen
          (void)std::system(fmt::format("import -window root {}/tour-step{}-scale{}.png", shots, step, scale).c_str());
        }
      }

      // The self-test's trials find each step's parts in the step that is shown.
      a.window("tour")->emit("tour-selftest", nullptr);
      ASSERT_TRUE(eventually([] { std::lock_guard lock(card_mutex); return trials.has_value(); }, 10s));
      {
        std::lock_guard lock(card_mutex);
        EXPECT_EQ(trials->size(), 6u) << trials->dump();
        for (const auto& t : *trials) EXPECT_TRUE(t.value("ok", false)) << t.dump();
      }

      // A card that goes takes the window with it.
      a.window("tour")->evaluate_script("document.querySelector('.card').style.display = 'none'");
      EXPECT_TRUE(eventually([&] { return !a.window("tour")->is_visible(); }, 5s))
          << "the sheet stayed up without its card";

      XCloseDisplay(d);
      (void)a.on_main([&a, &below] {
        tour::close_window(a);
        gtk_widget_destroy(below);
      });
      (void)a.exit(0);
    });
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}
