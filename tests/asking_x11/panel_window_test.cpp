// The panel window with its real page on a real display: it follows its page's height as the
// explanation changes, and what it showed before leaves nothing on the screen.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"

// Xlib last: its macros (None, Bool, Status) would clash with names in the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using framework::Json;

// Calls done about every 20 ms until it returns true or the limit runs out. The last call after
// the loop catches a condition that came true during the final sleep. done may keep state between
// calls, as the settled check further down does, so it has to run on one thread.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The same colour as the three fractions in paint_under (0x33, 0x66, 0x99). Change both together,
// or the window under the panel itself counts as left-over pixels.
constexpr std::uint32_t kUnder = 0x336699;  // the window under the panel

// Pixels of the screen's rectangle (physical pixels) that are not the colour under the panel.
long not_under(int x, int y, int w, int h) {
  // A strip without area holds no foreign pixels. Without this, a negative height would turn into
  // a huge unsigned one in the XGetImage call.
  if (w <= 0 || h <= 0) return 0;
  Display* d = XOpenDisplay(nullptr);
  // -1 means the screen could not be read. The tests compare with 0, so a failed look fails them
  // instead of passing as an empty strip.
  if (!d) return -1;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes,
                            ZPixmap);
  long n = 0;
  if (!image) n = -1;
  // The mask keeps the low 24 bits, since a 32-bit pixel may carry something else above its
  // colour.
  for (int j = 0; image && j < h; ++j)
    for (int i = 0; i < w; ++i) n += (XGetPixel(image, i, j) & 0xFFFFFF) != kUnder;
  if (image) XDestroyImage(image);
  XCloseDisplay(d);
  return n;
}

gboolean paint_under(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
  cairo_paint(cr);
  // TRUE ends the draw signal here, so GTK's own drawing does not go over the flat colour.
  return TRUE;
}

// parts(2, "Valve") gives "Valve 1" and "Valve 2". The number of parts is what makes the page
// taller or shorter in the test.
std::vector<panel::Step> parts(int n, const char* what) {
  std::vector<panel::Step> out;
  for (int i = 0; i < n; ++i)
    out.push_back({std::string(what) + " " + std::to_string(i + 1),
                   "The part that does its share of the work, number " + std::to_string(i + 1)});
  return out;
}

}  // namespace

TEST(PanelWindow, FollowsItsPageAndLeavesNothingOfWhatItShowedBefore) {
  auto commands = std::make_shared<lib::Commands>();
  overlay::register_commands(*commands);
  panel::register_commands(*commands);
  framework::Builder b;
  b.manage<overlay::OverlayState>();
  b.manage<panel::PanelState>();
  b.manage<explain::ExplainState>();
  b.manage<history::HistoryState>(history::Store{});
  b.manage<stage::StageState>();
  // The handler holds its own share of the command table, which therefore lives as long as the
  // handler does.
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind != framework::RunEvent::Kind::Ready) return;
    // The steps below sleep and poll, so they run beside the main loop. Done inside this callback
    // they would hold up the very layout and drawing they wait for.
    user = std::thread([&a] {
      const auto ends = [&a] { (void)a.exit(0); };
      double scale = 1;
      GtkWidget* under = nullptr;
      (void)a.on_main([&] {
        // scale and under are locals used right after this call, so the test relies on the block
        // having run by the time on_main returns.
        scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
        under = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(under), FALSE);
        // Covers 40 to 540 across and 20 to 920 down, which takes in the columns 100 to 476 that
        // are checked for left-over pixels.
        gtk_window_move(GTK_WINDOW(under), 40, 20);
        gtk_window_set_default_size(GTK_WINDOW(under), 500, 900);
        gtk_widget_set_app_paintable(under, TRUE);
        g_signal_connect(under, "draw", G_CALLBACK(paint_under), nullptr);
        gtk_widget_show_all(under);
      });
      const int s = int(scale);
      {
        // The margin is 18 points: 118 - 18 = 100, 68 - 18 = 50, and 340 + 2 * 18 = 376, the width
        // of the strips read below. The factor s turns points into physical pixels.
        auto& st = panel::get_state(a);
        std::lock_guard lock(st.mutex);
        // The panel's frame starts at (100, 50) points: its place less the margin.
        st.place = framework::Rect{118.0 * s, 68.0 * s, 340.0 * s, 820.0 * s};
        st.scale = scale;
      }
      explain::set_panel_text(a, parts(10, "Chamber"), "The heart", 0, false);
      panel::set_status(a, "idle", std::nullopt);
      a.window("panel")->show();
      auto height = [&a] { return a.window("panel")->frame().height; };
      // Settled: the same height for half a second.
      auto settled = [&](auto differs) {
        double last = -1;
        int still = 0;
        return eventually([&] {
          const double h = height();
          // The first reading meets last = -1 and counts zero; 25 equal readings after it, 20 ms
          // apart, make the half second. A steady height that fails differs, such as the old one
          // before the page has reacted, keeps the count at zero.
          still = h == last && differs(h) ? still + 1 : 0;
          last = h;
          return still >= 25;
        }, 10s);
      };
      EXPECT_TRUE(settled([](double h) { return h > 400; })) << "ten parts: " << height();
      const double tall = height();

      explain::set_panel_text(a, parts(5, "Chamber"), "The heart", 4, false);
      EXPECT_TRUE(settled([&](double h) { return h < tall; }))
          << "the window kept its height after the page got shorter: " << height();
      const double shorter = height();
      // A settled height says nothing about the pixels yet, so the screen gets time to repaint.
      // With tall 700 and shorter 450 at scale 1, the strip read next starts at y = 500 and is 250
      // high.
      std::this_thread::sleep_for(500ms);
      // Below the shorter panel, down to where the taller one ended: only the window under.
      EXPECT_EQ(not_under(100 * s, int((50 + shorter) * s), 376 * s, int((tall - shorter) * s)), 0)
          << "the freed strip keeps pixels of the ten parts";

      // Hidden, then shown with other content: again only that content.
      a.window("panel")->hide();
      std::this_thread::sleep_for(300ms);
      explain::set_panel_text(a, parts(2, "Valve"), "Valves", 0, false);
      a.window("panel")->show();
      EXPECT_TRUE(settled([&](double h) { return h < shorter; })) << height();
      const double least = height();
      std::this_thread::sleep_for(500ms);
      // The strip reaches down to where the tallest panel ended, so pixels left by either of the
      // two earlier contents are counted.
      EXPECT_EQ(not_under(100 * s, int((50 + least) * s), 376 * s, int((tall - least) * s)), 0)
          << "the freed strip keeps pixels of an earlier panel";
      (void)a.on_main([&] { gtk_widget_destroy(under); });
      ends();
    });
  });
  // Destroying a thread that is still joinable ends the process. It is not joinable when Ready
  // never came, hence the check.
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}
