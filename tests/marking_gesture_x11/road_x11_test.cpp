// The whole road of a Super-drag on a real X display: a window with known text, a drag
// over it made up through XTest, the stroke reaching the mark page, the page's "mark_done",
// and at the end a cut-out, its signature, a thumbnail and the recognised words in order.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/wait.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"
#include "base/commands.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

// Runs GTK's pending work on the test's own thread, then sleeps 10 ms, once per round; the window
// under test is drawn only while this runs.
void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(10'000);
  }
}

// Pumps GTK between checks instead of merely sleeping, so the window stays alive during a wait;
// 1000 rounds make at least ten seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    pump(1);
  }
  return done();
}

// Paints a band in a colour the test can look for in a capture. Cairo takes fractions from 0 to 1,
// hence the divisions. Returning FALSE lets GTK go on with its other draw handlers.
gboolean draw_stripe(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 90 / 255.0);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), 40);
  cairo_fill(cr);
  return FALSE;
}

// The made-up input: Super, pointer motion and the left button.
class Input {
 public:
  Input() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* reply = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (reply) {
      auto* codes = xcb_get_modifier_mapping_keycodes(reply);
      // Row 6 of the modifier table is Mod4, where Super usually sits. Unused slots hold 0, so the
      // search runs on to the first real code; if there is none, super_ stays 0 and ok() is false.
      for (int i = 0; i < reply->keycodes_per_modifier && !super_; ++i)
        super_ = codes[6 * reply->keycodes_per_modifier + i];
      std::free(reply);
    }
  }
  ~Input() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_) && super_; }
  // Only motion needs the root window, which its coordinates refer to; keys and buttons act at the
  // pointer's present place. The focus query at the end is a round trip, so the server has
  // processed the input when this returns.
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, std::int16_t(x),
                        std::int16_t(y), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  void super(bool down) { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, super_); }
  void button(bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1); }
  void move(int x, int y) {
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    // A pointer frozen by a press waiting for the grab's answer moves once it is thawed.
    eventually([&] {
      auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
      bool there = r && r->root_x == x && r->root_y == y;
      std::free(r);
      return there;
    });
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_keycode_t super_ = 0;
};

// Setup goes from the outside in: the real screen and recogniser, the visible window, the
// application, then the grab. Only after that is input made, since each stage relies on the ones
// before it.
TEST(SuperDragRoad, EndsWithACutOutItsSignatureAThumbnailAndTheWords) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  auto recognizer = platform::tess::open_recognizer();
  ASSERT_TRUE(recognizer) << recognizer.error();
  platform::install_screen(*screen);
  platform::install_text_recognizer(*recognizer);
  auto bounds = (*screen)->bounds();
  ASSERT_TRUE(bounds) << bounds.error();

  // The application under the pointer.
  auto css = gtk_css_provider_new();
  // Black on white at user priority overrides the desktop theme, so the text to be recognised has
  // the same contrast everywhere.
  gtk_css_provider_load_from_data(
      css, "window, label { background-color: #ffffff; color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  // The screen keeps its own reference to the provider, so the test's can go.
  g_object_unref(css);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Without a frame drawn around it, the window's corner is also the corner of the stripe, which
  // the pixel check below counts from.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  // Only a request: a window manager may choose another place, so the real corner is read back
  // later and these numbers are not used again.
  gtk_window_move(GTK_WINDOW(window), 120, 90);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 320);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* stripe = gtk_drawing_area_new();
  gtk_widget_set_size_request(stripe, -1, 40);
  g_signal_connect(stripe, "draw", G_CALLBACK(draw_stripe), nullptr);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label),
                       "<span font='Sans 30'>The quick brown fox\njumps over the lazy dog</span>");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_start(label, 30);
  gtk_widget_set_margin_top(label, 30);
  gtk_box_pack_start(GTK_BOX(box), stripe, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  // wx, wy: the window's corner in points, as GDK gives it; px, py: in the screen's own
  // pixels, the unit of the capture, the input and the grab (s of them a point).
  gint wx = 0, wy = 0, px = 0, py = 0, s = 1;
  // Mapping alone does not prove that anything has been painted, so one pixel inside the stripe is
  // captured until it shows the stripe's colour. The corner is read again in each round because
  // the window may still be moved. With a scale of 2, a corner at (120,90) points becomes
  // (240,180) pixels.
  ASSERT_TRUE(eventually([&] {
    if (!gtk_widget_get_mapped(window)) return false;
    gdk_window_get_origin(gtk_widget_get_window(window), &wx, &wy);
    s = gdk_window_get_scale_factor(gtk_widget_get_window(window));
    px = wx * s;
    py = wy * s;
    auto shot = (*screen)->capture({px + 10, py + 10, 1, 1});
    return shot && shot->rgba[0] == 200 && shot->rgba[1] == 30 && shot->rgba[2] == 90;
  })) << "the window never showed";

  // The application, with the mark page played by the test.
  auto commands = std::make_shared<lib::Commands>();
  mark::register_commands(*commands);
  framework::Builder b;
  b.manage<mark::MarkState>();
  b.manage<mark::Handoff>();
  b.manage<pointer::PointerState>();
  // The handler holds a share of the command table, so the table lives as long as the handler
  // does.
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  // The mark window is made during setup because the calls below are addressed to it by its label,
  // "mark".
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    if (auto w = mark::ensure_window(app); !w) return std::unexpected(w.error());
    return {};
  });
  Driver d(std::move(b), lib::build_context());
  const framework::Rect desktop{0, 0, double(bounds->width), double(bounds->height)};
  // The driver's idea of the desktop is set by hand to match the real display: the same size in
  // pixels, the same scale, and the pointer over the test window.
  d.on_main([&] {
    d.backend().screens = {{desktop, desktop, double(s), true}};
    d.backend().pointer = framework::Point{double(px + 300 * s), double(py + 150 * s)};
  });
  ASSERT_TRUE(d.invoke("mark", "mark_page_ready"));
  // Listening starts before any input is made, so the first part of the stroke is not missed.
  ASSERT_TRUE(d.listen("mark", "mark-stroke"));

  gesture::ON = true;
  gesture::TapParts parts;
  parts.sink = [&app = d.app()](const gesture::GestureStroke& s) { gesture::on_stroke(app, s); };
  parts.start_test = [](double x, double y) { return gesture::should_start(x, y); };
  std::thread([parts] { platform::x11::run_gesture_grab(parts); }).detach();
  // A drag made before the grab is in place would simply reach the window.
  ASSERT_TRUE(eventually([] { return gesture::TAP_RUNNING.load(); }));

  Input input;
  ASSERT_TRUE(input.ok());
  input.move(px + 40 * s, py + 120 * s);
  input.super(true);
  input.button(true);
  // Offsets are in points and scaled to pixels. The drag starts at (40,120) from the corner, its
  // first step goes to (110,130) and the eighth ends at (600,200), so it slopes across the text
  // below the stripe.
  for (int i = 1; i <= 8; ++i) input.move(px + (40 + i * 70) * s, py + (120 + i * 10) * s);
  input.button(false);
  input.super(false);

  // The page's part: gather the stroke and hand it back when it is done.
  Json points = Json::array();
  // The list is rebuilt from all events in every round; appending to the old one would double the
  // points already seen. The stroke comes in pieces, and the last piece's flag decides whether it
  // has ended.
  ASSERT_TRUE(eventually([&] {
    points = Json::array();
    bool done = false;
    for (const auto& e : d.events("mark"))
      if (e.name == "mark-stroke") {
        for (const auto& p : e.payload["points"]) points.push_back(p);
        done = e.payload["done"].get<bool>();
      }
    return done;
  })) << "the stroke never ended on the mark page";
  ASSERT_GE(points.size(), 3u);
  // The mark page's points: the window's points, whatever the scale.
  EXPECT_EQ(points.front(), Json::array({wx + 40.0, wy + 120.0}));

  // The view is given in points, like the stroke: a desktop 1920 pixels wide at scale 2 is passed
  // as 960.
  auto done = d.invoke("mark", "mark_done",
                       {{"points", points}, {"view", {desktop.width / s, desktop.height / s}}});
  ASSERT_TRUE(done) << done.error();

  // Copied out of the handoff under its lock and waited for after the block ends, so the mutex is
  // not held while the recognition runs.
  std::shared_future<std::expected<std::string, std::string>> ocr;
  {
    auto& h = d.app().state<mark::Handoff>();
    std::lock_guard lock(h.mutex);
    ASSERT_TRUE(h.picture);
    // A PNG starts with an 8-byte signature whose second byte is the letter P, so the size check
    // also makes the next line's index valid.
    ASSERT_GT(h.picture->png.size(), 8u);
    EXPECT_EQ(h.picture->png[1], 'P');
    EXPECT_TRUE(h.signature && !h.signature->cells.empty());
    EXPECT_TRUE(h.thumbnail && !h.thumbnail->empty());
    ASSERT_TRUE(h.region);
    // The region is compared in pixels: its left edge may not lie to the right of where the drag
    // began.
    EXPECT_LE(h.region->x, px + 40.0 * s);
    ocr = h.ocr_task;
  }
  // A default-made future has no shared state, and waiting on it is undefined, so this is checked
  // first.
  ASSERT_TRUE(ocr.valid());
  ASSERT_TRUE(test_support::wait_ready(ocr, "the marking's text recognition"));
  auto text = ocr.get();
  ASSERT_TRUE(text) << text.error();
  // Each search starts behind the word found before, which checks the order as well as the
  // presence. If "The" is found at 0, "quick" is looked for from 3 on. The search minds case, so
  // "The" and "the" are told apart.
  std::size_t at = 0;
  for (std::string word : {"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"}) {
    auto found = text->find(word, at);
    ASSERT_NE(found, std::string::npos) << word << " missing in:\n" << *text;
    at = found + word.size();
  }
  // The switch, the recogniser and the screen are global, so they are put back at the end for
  // whatever runs later in this process.
  gesture::ON = false;
  platform::install_text_recognizer(nullptr);
  platform::install_screen(nullptr);
}

}  // namespace
