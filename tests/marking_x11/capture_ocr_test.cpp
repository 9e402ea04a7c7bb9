// The screen and text recognition on a real X display: a window with known text is put on
// the screen, captured, and read back.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "marking/capture.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"
#include "support/wait.hpp"

namespace {

constexpr int kStripe = 40;  // a band of one known colour at the top of the window

gboolean draw_stripe(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int width = gtk_widget_get_allocated_width(widget);
  cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 90 / 255.0);
  cairo_rectangle(cr, 0, 0, width, kStripe);
  cairo_fill(cr);
  return FALSE;
}

void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(10'000);
  }
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A figure of this process's /proc status in kB, such as "RssAnon:".
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

int thread_count() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

class ScreenText : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    auto css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "window, label { background-color: #ffffff; color: #000000; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_USER);
    g_object_unref(css);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_move(GTK_WINDOW(window_), 120, 90);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 320);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* stripe = gtk_drawing_area_new();
    gtk_widget_set_size_request(stripe, -1, kStripe);
    g_signal_connect(stripe, "draw", G_CALLBACK(draw_stripe), nullptr);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label),
                         "<span font='Sans 30'>The quick brown fox\n"
                         "jumps over the lazy dog</span>");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, 30);
    gtk_widget_set_margin_top(label, 30);
    gtk_box_pack_start(GTK_BOX(box), stripe, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
    for (int i = 0; i < 300 && !gtk_widget_get_mapped(window_); ++i) pump(1);
    pump(30);  // let the window manager and the compositor put it on the screen
  }

  // The window's area on the screen, once its pixels show there: GDK gives points, the
  // screen is captured in its own pixels (GDK_SCALE of them a point).
  static platform::ScreenArea window_area() {
    gint x = 0, y = 0;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    gdk_window_get_origin(gdk, &x, &y);
    const int s = gdk_window_get_scale_factor(gdk);
    return {x * s, y * s, static_cast<std::uint32_t>(gtk_widget_get_allocated_width(window_) * s),
            static_cast<std::uint32_t>(gtk_widget_get_allocated_height(window_) * s)};
  }

  static platform::Picture capture_window(platform::Screen& screen) {
    // The compositor paints a moment after the window maps: wait until the stripe shows.
    platform::Picture picture;
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto shot = screen.capture(window_area());
      EXPECT_TRUE(shot) << shot.error();
      if (!shot) break;
      picture = std::move(*shot);
      const std::uint8_t* p = picture.rgba.data() + (10 * picture.width + 10) * 4;
      if (p[0] == 200 && p[1] == 30 && p[2] == 90) break;
      pump(5);
    }
    return picture;
  }

  static GtkWidget* window_;
};

GtkWidget* ScreenText::window_ = nullptr;

}  // namespace

TEST_F(ScreenText, CapturesTheWindowInRgba) {
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  auto bounds = (*screen)->bounds();
  ASSERT_TRUE(bounds) << bounds.error();
  EXPECT_GE(bounds->width, 1000u);

  const auto area = window_area();
  const platform::Picture picture = capture_window(**screen);
  ASSERT_EQ(picture.width, area.width);
  ASSERT_EQ(picture.height, area.height);
  const std::uint8_t* stripe = picture.rgba.data() + (10 * picture.width + 10) * 4;
  EXPECT_EQ((std::array{stripe[0], stripe[1], stripe[2], stripe[3]}),
            (std::array<std::uint8_t, 4>{200, 30, 90, 255}));
  const std::uint8_t* paper = picture.rgba.data() + ((picture.height - 5) * picture.width + 5) * 4;
  EXPECT_EQ((std::array{paper[0], paper[1], paper[2], paper[3]}),
            (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  // An area hanging over the desktop's edge is cut there; one wholly outside fails.
  auto edge = (*screen)->capture({static_cast<std::int32_t>(bounds->width) - 10, 0, 50, 20});
  ASSERT_TRUE(edge) << edge.error();
  EXPECT_EQ(edge->width, 10u);
  EXPECT_EQ(edge->height, 20u);
  EXPECT_FALSE((*screen)->capture({static_cast<std::int32_t>(bounds->width) + 5, 0, 50, 20}));
}

// A screen got ready for a display holds the memory it shares with the display, its pages
// in, and no buffer for a picture at idle (the picture is made after the window is up). The
// first copy of the screen into the prepared memory faults in none of it, and the picture
// made from it is the screen's, not what the preparation left there.
TEST_F(ScreenText, APreparedDisplayHoldsOnlyTheMemoryTheDisplayCopiesInto) {
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  (void)capture_window(**screen);  // the window is on the screen
  auto bounds = (*screen)->bounds();
  ASSERT_TRUE(bounds);
  const platform::ScreenArea whole{0, 0, bounds->width, bounds->height};
  const long bytes = static_cast<long>(std::size_t{bounds->width} * bounds->height * 4);

  auto fresh = platform::x11::open_screen();
  ASSERT_TRUE(fresh) << fresh.error();
  const long anonymous = status_kb("RssAnon:");
  const long shared = status_kb("RssShmem:");
  (*fresh)->prepare(whole);
  EXPECT_LT((status_kb("RssAnon:") - anonymous) * 1024, bytes / 4) << "a picture buffer is kept";
  EXPECT_GT((status_kb("RssShmem:") - shared) * 1024, bytes / 2) << "the segment is not in";

  const long before = minor_faults();
  auto raw = (*fresh)->capture_raw(whole);
  const long faults = minor_faults() - before;
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_LT(faults, bytes / 4096 / 4) << "of " << bytes / 4096 << " pages";
  const platform::Picture picture = (*raw)->picture();

  auto plain = (*screen)->capture(whole);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(picture.rgba == plain->rgba) << "the prepared capture differs from the screen";
}

// A whole display is converted in parts at once; strips of it small enough to be converted
// in one piece must give the same pixels. A display picture nobody holds any more gives its
// memory to the next one.
TEST_F(ScreenText, AWholeDisplayMatchesItsStripsAndItsMemoryIsUsedAgain) {
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  platform::install_screen(*screen);
  (void)capture_window(**screen);
  auto bounds = (*screen)->bounds();
  ASSERT_TRUE(bounds);
  ASSERT_GE(std::size_t{bounds->width} * bounds->height, std::size_t{1} << 20);

  auto whole = capture::capture_display({0, 0, bounds->width, bounds->height}, 1.0);
  ASSERT_TRUE(whole) << whole.error();
  const platform::Picture& picture = *whole->picture;
  const std::uint32_t rows = std::max<std::uint32_t>(1, (std::uint32_t{1} << 18) / bounds->width);
  std::vector<std::uint8_t> stitched;
  for (std::uint32_t y = 0; y < bounds->height; y += rows) {
    const std::uint32_t h = std::min(rows, bounds->height - y);
    auto strip = (*screen)->capture({0, static_cast<std::int32_t>(y), bounds->width, h});
    ASSERT_TRUE(strip) << strip.error();
    stitched.insert(stitched.end(), strip->rgba.begin(), strip->rgba.end());
  }
  EXPECT_TRUE(stitched == picture.rgba) << "the whole display differs from its strips";

  const std::uint8_t* memory = picture.rgba.data();
  whole = std::unexpected(std::string("let go"));
  auto again = capture::capture_display({0, 0, bounds->width, bounds->height}, 1.0);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->picture->rgba.data(), memory);
  EXPECT_TRUE(again->picture->rgba == stitched);
  platform::install_screen(nullptr);
}

namespace {

// Another client of the display, changing its layout as a display settings tool or a
// desktop's settings manager would.
struct LayoutTool {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  int number = 0;
  xcb_extension_t randr{"RANDR", 0};

  LayoutTool() {
    c = xcb_connect(nullptr, &number);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number; ++i) xcb_screen_next(&it);
    root = it.data->root;
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint32_t major_version, minor_version;
    } version{0, 0, 0, 1, 5};
    std::free(xcb_wait_for_reply(c, send(0, &version, sizeof version, true), nullptr));
  }
  ~LayoutTool() { xcb_disconnect(c); }

  unsigned send(std::uint8_t opcode, void* request, std::size_t size, bool reply) {
    const xcb_protocol_request_t info{1, &randr, opcode, static_cast<std::uint8_t>(reply ? 0 : 1)};
    iovec parts[3]{};
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    return xcb_send_request(c, reply ? int{XCB_REQUEST_CHECKED} : 0, parts + 2, &info);
  }
  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
  }
  // Waits until the server has done what was sent.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  // A display of `width` × `height` at the desktop's corner, named `name` (RandR's monitors).
  void add_display(xcb_atom_t name, std::uint16_t width, std::uint16_t height) {
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      xcb_window_t window;
      xcb_atom_t name;
      std::uint8_t primary, automatic;
      std::uint16_t outputs;
      std::int16_t x, y;
      std::uint16_t width, height;
      std::uint32_t width_mm, height_mm;
    } request{0, 0, 0, root, name, 0, 0, 0, 0, 0, width, height, 100, 100};
    send(43, &request, sizeof request, false);
    sync();
  }
  void remove_display(xcb_atom_t name) {
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      xcb_window_t window;
      xcb_atom_t name;
    } request{0, 0, 0, root, name};
    send(44, &request, sizeof request, false);
    sync();
  }
};

}  // namespace

// The screen's layout mark moves with each change of the displays or of the settings that
// carry the desktop's scale, so that what was read of them is read again; it stays while
// nothing of the kind changes.
TEST(ScreenLayout, TheMarkMovesWithEachChangeOfTheDisplaysAndTheSettings) {
  auto opened = platform::x11::open_screen();
  ASSERT_TRUE(opened) << opened.error();
  platform::Screen& screen = **opened;
  LayoutTool tool;
  auto moved_from = [&](std::optional<std::uint64_t> before, const char* what) {
    return test_support::wait_until([&] { return screen.layout_mark() != before; }, what);
  };

  auto mark = screen.layout_mark();
  ASSERT_TRUE(mark);
  auto bounds = screen.bounds();
  ASSERT_TRUE(bounds) << bounds.error();
  ASSERT_TRUE(screen.capture({0, 0, 64, 64}));
  // Other properties of the root window are no change of the layout.
  const xcb_atom_t note = tool.atom("BRISKLET_TEST_NOTE");
  xcb_change_property(tool.c, XCB_PROP_MODE_REPLACE, tool.root, note, XCB_ATOM_STRING, 8, 2, "hi");
  tool.sync();
  EXPECT_EQ(screen.layout_mark(), mark);

  const xcb_atom_t display = tool.atom("BRISKLET_TEST_DISPLAY");
  tool.add_display(display, 640, 480);
  EXPECT_TRUE(moved_from(mark, "a display added"));
  mark = screen.layout_mark();
  tool.remove_display(display);
  EXPECT_TRUE(moved_from(mark, "a display removed"));
  mark = screen.layout_mark();
  auto again = screen.bounds();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *bounds);

  // A settings manager comes (it owns the screen's settings selection and says so on the
  // root window), changes a setting, and goes.
  const xcb_window_t manager = xcb_generate_id(tool.c);
  xcb_create_window(tool.c, 0, manager, tool.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t selection = tool.atom("_XSETTINGS_S" + std::to_string(tool.number));
  xcb_set_selection_owner(tool.c, manager, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t hello{};
  hello.response_type = XCB_CLIENT_MESSAGE;
  hello.format = 32;
  hello.window = tool.root;
  hello.type = tool.atom("MANAGER");
  hello.data.data32[0] = XCB_CURRENT_TIME;
  hello.data.data32[1] = selection;
  hello.data.data32[2] = manager;
  xcb_send_event(tool.c, 0, tool.root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&hello));
  tool.sync();
  EXPECT_TRUE(moved_from(mark, "a settings manager"));
  mark = screen.layout_mark();
  const xcb_atom_t settings = tool.atom("_XSETTINGS_SETTINGS");
  xcb_change_property(tool.c, XCB_PROP_MODE_REPLACE, manager, settings, settings, 8, 4, "\0\0\0\0");
  tool.sync();
  EXPECT_TRUE(moved_from(mark, "a changed setting"));
  mark = screen.layout_mark();
  xcb_destroy_window(tool.c, manager);
  tool.sync();
  EXPECT_TRUE(moved_from(mark, "the settings manager gone"));
}

TEST_F(ScreenText, ReadsTheWindowsTextInReadingOrder) {
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  auto recognizer = platform::tess::open_recognizer();
  ASSERT_TRUE(recognizer) << recognizer.error();
  platform::install_screen(*screen);
  platform::install_text_recognizer(*recognizer);

  // The way a marking gets it: the display, then the cut-out around a stroke over the
  // text, then its text.
  const auto area = window_area();
  (void)capture_window(**screen);
  auto bounds = (*screen)->bounds();
  ASSERT_TRUE(bounds);
  // The mark view covers the display in points, s pixels each.
  const double s = gdk_window_get_scale_factor(gtk_widget_get_window(window_));
  auto display = capture::capture_display({0, 0, bounds->width, bounds->height}, s);
  ASSERT_TRUE(display) << display.error();
  const std::vector<framework::Point> stroke{{area.x / s + 40.0, area.y / s + 120.0},
                                             {area.x / s + 600.0, area.y / s + 200.0}};
  auto marked = capture::cut_out(stroke, {bounds->width / s, bounds->height / s},
                                 *display->picture, s);
  ASSERT_TRUE(marked) << marked.error();

  const int threads = thread_count();
  auto observations = platform::recognize_observations(*marked->cut_out);
  ASSERT_TRUE(observations) << observations.error();
  // Recognition stays on the calling thread: the engine's team of four threads does not
  // appear (one stray thread of the toolkit would not fail the test).
  EXPECT_LT(thread_count(), threads + 3);
  for (const auto& o : *observations) {
    for (const auto& w : o.words) {
      EXPECT_TRUE(w.has_box);
      EXPECT_GE(w.left, o.left);
      EXPECT_LE(w.left + w.width, o.left + o.width + 1);
    }
  }

  auto text = platform::recognize_text(*marked->cut_out);
  ASSERT_TRUE(text) << text.error();
  const std::string want[] = {"The",  "quick", "brown", "fox", "jumps",
                              "over", "the",   "lazy",  "dog"};
  std::size_t at = 0;
  for (const auto& word : want) {
    const auto found = text->find(word, at);
    ASSERT_NE(found, std::string::npos) << "\"" << word << "\" missing after " << at << " in:\n"
                                        << *text;
    at = found + word.size();
  }
  EXPECT_NE(text->find("fox\njumps"), std::string::npos) << *text;

  platform::install_text_recognizer(nullptr);
  platform::install_screen(nullptr);
}

TEST(TextRecognition, APictureWithoutTextGivesNoText) {
  auto recognizer = platform::tess::open_recognizer();
  ASSERT_TRUE(recognizer) << recognizer.error();
  platform::Picture blank{300, 120, std::vector<std::uint8_t>(300 * 120 * 4, 255)};
  auto observations = (*recognizer)->recognize(blank);
  ASSERT_TRUE(observations) << observations.error();
  EXPECT_TRUE(observations->empty());
  auto none = (*recognizer)->recognize(platform::Picture{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The questions are read with English and Hindi phrase tables: the recogniser reads both
// scripts when the machine has both models (scripts/setup installs them).
TEST(TextRecognition, ReadsEnglishAndDevanagari) {
  auto languages = platform::tess::model_languages();
  ASSERT_TRUE(languages) << languages.error();
  EXPECT_EQ(*languages, (std::vector<std::string>{"eng", "hin"}));
}
