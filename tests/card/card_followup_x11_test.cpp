// The card's follow-up field on a real display, in the real GTK backend and web view: a saved
// answer opened on the card, the field clicked and, once the card's window has the keyboard,
// a follow-up typed with XTEST key presses as a quick typist does; every letter reaches the
// field, the first one too.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/json.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "support/page_script.hpp"
#include "support/wait.hpp"

// Xlib last: its macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

std::optional<std::string> in_card(framework::App& app, const std::string& expression) {
  return test_support::string_in_page(app, "/card.html", "String(" + expression + ")");
}

// The follow-up field's middle on the screen, in pixels of the display.
std::optional<std::pair<int, int>> field_on_screen(framework::App& app) {
  auto rect = test_support::string_in_page(app, "/card.html", R"JS((() => {
    const input = document.querySelector('form.followup input');
    if (!input || input.closest('form').hidden) return 'none';
    const r = input.getBoundingClientRect();
    return JSON.stringify({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
  })())JS");
  if (!rect || *rect == "none") return std::nullopt;
  const auto at = framework::Json::parse(*rect);
  std::optional<std::pair<int, int>> out;
  std::promise<void> done;
  (void)app.post([&] {
    if (WebKitWebView* view = test_support::view_showing("/card.html")) {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
      int x = 0, y = 0;
      gdk_window_get_origin(window, &x, &y);
      const int scale = gdk_window_get_scale_factor(window);
      out = {int((x + at["x"].get<double>()) * scale), int((y + at["y"].get<double>()) * scale)};
    }
    done.set_value();
  });
  done.get_future().wait();
  return out;
}

void click_at(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

// Whether the X server sends the keyboard to the card's window (or a window inside it): the
// window manager hands it over a moment after the press on an unfocused window.
bool card_has_keyboard(framework::App& app) {
  unsigned long card = 0;
  std::promise<void> done;
  (void)app.post([&] {
    if (WebKitWebView* view = test_support::view_showing("/card.html"))
      card = gdk_x11_window_get_xid(gdk_window_get_toplevel(gtk_widget_get_window(GTK_WIDGET(view))));
    done.set_value();
  });
  done.get_future().wait();
  if (!card) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  bool inside = false;
  for (Window w = focus; w > PointerRoot && !inside;) {
    if (w == card) inside = true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  XCloseDisplay(d);
  return inside;
}

// Lower-case letters and spaces, one key after the other as a quick typist's, 20 ms apart.
void type(const std::string& text) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (char c : text) {
    const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
    const KeyCode key = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(20ms);
  }
  XCloseDisplay(d);
}

constexpr std::string_view kAnswer =
    "{\"t\":\"card\",\"title\":\"How leaves make food\",\"w\":520,\"h\":380}\n"
    "{\"t\":\"step\",\"title\":\"Light comes in\",\"say\":\"The leaf takes in sunlight.\"}\n"
    "{\"t\":\"box\",\"id\":\"leaf\",\"x\":40,\"y\":40,\"w\":200,\"h\":80,\"text\":\"leaf\"}\n"
    "{\"t\":\"step\",\"title\":\"Sugar goes out\",\"say\":\"It makes sugar from air and water.\"}";

}  // namespace

TEST(CardFollowUp, EveryTypedLetterReachesTheFieldOfACardJustOpened) {
  auto commands = std::make_shared<lib::Commands>();
  card::register_commands(*commands);
  ask::register_commands(*commands);
  framework::Builder b;
  b.manage<card::CardState>();
  b.manage<ask::AskState>();
  b.manage<mark::MarkState>();
  b.manage<mark::Handoff>();
  b.manage<pointer::PointerState>();
  b.manage<history::HistoryState>(history::Store{});
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
    if (event.kind != framework::RunEvent::Kind::Ready) return;
    user = std::thread([&a] {
      const std::string follow_up = "and what about chlorophyll";
      for (int round = 0; round < 3; ++round) {
        // Opened as from the recent answers: the card shows and takes the keyboard.
        ASSERT_TRUE(ask::show_saved_answer(a, "How do leaves make food?", std::string(kAnswer)));
        // The card is placed once its page has said what size it needs: the field where it
        // rests, the same at two looks in a row.
        std::pair<int, int> field{-1, -1}, before{-1, -1};
        ASSERT_TRUE(test_support::wait_until(
            [&] {
              before = field;
              field = field_on_screen(a).value_or(std::pair{-1, -1});
              std::this_thread::sleep_for(100ms);
              return field.first >= 0 && field == before;
            },
            "the follow-up field at rest", 30s));
        const auto [x, y] = field;
        click_at(x, y);
        ASSERT_TRUE(test_support::wait_until(
            // The field is the page's focus as soon as the press lands, but keys reach the
            // window only once the window manager has handed it the keyboard: a key typed
            // before that goes to the window that had it.
            [&] {
              return card_has_keyboard(a) &&
                     in_card(a, "document.activeElement === "
                                "document.querySelector('form.followup input')") == "true";
            },
            "the field to take the keyboard", 10s));
        type(follow_up);
        std::string typed;
        EXPECT_TRUE(test_support::wait_until(
            [&] {
              typed = in_card(a, "document.querySelector('form.followup input').value").value_or("");
              return typed == follow_up;
            },
            "the typed follow-up", 10s))
            << "round " << round << ": the field holds \"" << typed << "\"";
        (void)in_card(a, "document.querySelector('form.followup input').value = ''");
        card::reset(a);
        a.window("card")->hide();
      }
      (void)a.exit(0);
    });
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
}
