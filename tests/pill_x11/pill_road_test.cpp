// The pill on a real display with a window manager: dwelling at the top centre opens it,
// files dragged onto the zone (XDND, from a small drag source here) make a note, and the
// closed pill lets clicks through to the window under it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "integration/pill.hpp"
#include "marking/capture.hpp"
#include "notes/notes_store.hpp"
#include "platform/linux/pill_x11.hpp"
#include "support/files.hpp"

// Xlib last: its macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Calls `done` about every 20 ms, and once more after the limit, so a condition that comes true
// during the last sleep still counts. `done` runs at least once, even with a limit of zero, and
// may store what it found, as the searches for the drop target and the note do.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// ---- A small XDND drag source ----------------------------------------------------------------

struct Atoms {
  // The False in each XInternAtom call makes the server create a name it does not know yet, so no
  // member is None merely because no other program has used the name.
  Atom aware, enter, position, status, drop, finished, selection, copy, uri_list, type_list;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)),
        type_list(XInternAtom(d, "XdndTypeList", False)) {}
};

// Only the property's existence matters, so one 32-bit unit is asked for. The call also returns
// Success for a missing property; a type of None is what tells the two apart.
bool has_property(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                                     &items, &after, &data);
  if (data) XFree(data);
  return got == Success && type != None;
}

// Whether (x, y), relative to the window, lies in its input shape.
bool takes_input_at(Display* d, Window w, int x, int y) {
  int count = 0, ordering = 0;
  // A window with an empty input shape gives no rectangles, so the answer is false and the pointer
  // passes through it. Right and bottom edges are outside: a rectangle at x 10 with width 5 covers
  // 10 to 14.
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count && !inside; ++i)
    inside = x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width &&
             y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

// The XDND-aware window a drop at the root point (x, y) reaches: the topmost viewable
// window there that takes input, then down to the one that says it takes drops.
Window drop_target_at(Display* d, int x, int y) {
  Window at = DefaultRootWindow(d);
  int ox = 0, oy = 0;
  // Goes down one level of the window tree each turn, at most eight. `ox` and `oy` hold the root
  // position of the window reached so far.
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &n)) return None;
    Window next = None;
    // XQueryTree lists children from bottom to top, so the search starts at the end to find the
    // topmost one. The cast to int matters with no children: the index becomes -1 and the loop
    // does not run.
    for (int i = static_cast<int>(n) - 1; i >= 0 && next == None; --i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      // Turns the root point into the child's own coordinates. For x 960, a first window at 860
      // gives 100; a child at 10 inside it then gives 960 - 860 - 10 = 90.
      const int cx = x - ox - a.x, cy = y - oy - a.y;
      if (cx < 0 || cy < 0 || cx >= a.width || cy >= a.height) continue;
      // Without this test the search would stop at a window that lies on top but lets input
      // through, and never reach the one below it.
      if (!takes_input_at(d, children[i], cx, cy)) continue;
      next = children[i];
      ox += a.x;
      oy += a.y;
    }
    if (children) XFree(children);
    if (next == None) return None;
    if (has_property(d, next, Atoms(d).aware)) return next;
    at = next;
  }
  return None;
}

// With an empty event mask, XSendEvent delivers to the client that created the window. The flush
// is needed because callers may go on to poll the app's state, which sends nothing on this
// connection.
void send_client(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

// Waits for a client message of `type` to the source, answering selection requests for the
// uri list meanwhile.
bool wait_for(Display* d, const Atoms& at, Window source, Atom type, const std::string& uris,
              std::chrono::milliseconds limit, long* accepted = nullptr) {
  // Each event is taken off the queue, and client messages of another type are dropped. Callers
  // must therefore wait for the replies in the order the protocol sends them: status first,
  // finished after the drop.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // XNextEvent blocks on an empty queue, which would overrun the limit, so it is called only
    // while XPending reports something.
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest) {
        auto& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // A property of None in the reply means refusal. It stays so for any target but the uri
        // list.
        reply.xselection.property = None;
        if (r.target == at.uri_list) {
          // The data must be on the requestor's property before the notification goes out, since
          // the requestor reads it on receiving that event.
          XChangeProperty(d, r.requestor, r.property, at.uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uris.data()),
                          static_cast<int>(uris.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (e.type == ClientMessage && e.xclient.window == source &&
                 e.xclient.message_type == type) {
        // In XdndStatus, bit 0 of the second value says whether the target would accept the drop.
        if (accepted) *accepted = e.xclient.data.l[1] & 1;
        return true;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Percent-encodes the path's UTF-8 bytes, so "plan ü.txt" ends as plan%20%C3%BC.txt. A path that
// cannot be converted, such as a relative one, gives an empty string.
std::string file_uri(const fs::path& p) {
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// ---- The test ---------------------------------------------------------------------------------

std::atomic<int> clicks_below{0};

// Runs on the GTK thread while the test's thread polls the counter, which is why that is atomic.
// TRUE ends the handling of the event here.
gboolean count_click(GtkWidget*, GdkEventButton*, gpointer) {
  ++clicks_below;
  return TRUE;
}

// Plays the user on a thread of its own, over its own X connection, so that the app's main loop
// keeps running. Closing the pill and all work on GTK widgets go through on_main. A failed ASSERT
// returns from this function only; the caller still stops the hover loop and ends the app.
void road(framework::App& app, const fs::path& dir) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atoms at(d);
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  // The display's pixels are GDK_SCALE per point; the notch lies at the top centre.
  const int cx = screen_w / 2;

  ASSERT_TRUE(eventually([&] { return app.window("pill") && app.window("pill-zone") &&
                                       app.window("pill-zone")->is_visible(); }, 20s))
      << "the pill's zone never showed";
  ASSERT_FALSE(pill::is_open());

  // Dwelling on the notch opens the pill.
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, cx, 1);
  // Xlib buffers requests, and the polling that follows does not touch this connection, so an
  // unflushed warp might never reach the server.
  XFlush(d);
  ASSERT_TRUE(eventually([] { return pill::is_open(); }, 6s)) << "dwelling did not open the pill";
  // The pointer leaves the notch before the pill is closed, or it would be dwelling there still
  // and could open the pill again.
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 40, 900);
  XFlush(d);
  (void)app.on_main([&] { pill::close(app, false); });
  ASSERT_FALSE(pill::is_open());
  std::this_thread::sleep_for(300ms);

  // A drop of a picture and a text file onto the zone, through the closed pill above it.
  auto png = capture::encode_png(platform::Picture{64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 180)});
  // Four bytes a pixel: 64 * 32 * 4 = 8192 bytes, all of one value.
  ASSERT_TRUE(png);
  fs::create_directories(dir / "in");
  test_support::spit(dir / "in" / "shot.png", std::string(png->begin(), png->end()));
  test_support::spit(dir / "in" / "plan ü.txt", "plan");
  // Each entry of a text/uri-list ends with a carriage return and a line feed, the last one too.
  const std::string uris = file_uri(dir / "in" / "shot.png") + "\r\n" +
                           file_uri(dir / "in" / "plan ü.txt") + "\r\n";
  Window target = None;
  ASSERT_TRUE(eventually([&] { return (target = drop_target_at(d, cx, 2)) != None; }, 5s))
      << "no window takes drops at the top centre";
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // The target fetches the uri list through this selection, so the source must own it before the
  // drag is announced.
  XSetSelectionOwner(d, at.selection, source, CurrentTime);
  // The top byte of the second value is the protocol version, 5. Its lowest bit is clear, which
  // says that the types offered, here just one, are in the message itself and not in a type list
  // property.
  send_client(d, target, at.enter, static_cast<long>(source), 5L << 24,
              static_cast<long>(at.uri_list), 0, 0);
  // The root position is packed as x in the upper and y in the lower 16 bits: with cx 960 that is
  // 960 * 65536 + 2 = 62914562. It is the same point the target was looked up at.
  send_client(d, target, at.position, static_cast<long>(source), 0, (long(cx) << 16) | 2,
              CurrentTime, static_cast<long>(at.copy));
  long accepted = 0;
  ASSERT_TRUE(wait_for(d, at, source, at.status, uris, 5s, &accepted)) << "no XdndStatus";
  EXPECT_EQ(accepted, 1);
  ASSERT_TRUE(eventually([] { return pill::is_open(); }, 5s)) << "the drag did not open the pill";
  send_client(d, target, at.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
  ASSERT_TRUE(wait_for(d, at, source, at.finished, uris, 5s)) << "no XdndFinished";

  std::optional<notes::Note> made;
  ASSERT_TRUE(eventually([&] {
    auto store = app.state<notes::NotesState>().lock();
    // Only the text file is expected as an attachment; the picture goes into the note's content as
    // an image. The note is copied out because the store's lock ends with each try.
    for (const auto& n : store->notes)
      if (n.attachment_names == std::vector<std::string>{"plan ü.txt"}) made = n;
    return made.has_value();
  }, 10s)) << "no note was made of the drop";
  {
    auto store = app.state<notes::NotesState>().lock();
    const auto html = notes::read_note_content(*store, made->id).value_or("");
    EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"bl-file:" + made->id + "/plan%20%C3%BC.txt\""), std::string::npos) << html;
  }

  // The note made of the drop is shown in the pill once the files are copied, after the
  // note is in the store: closing before that would see the pill open again under the click.
  ASSERT_TRUE(eventually([] { return pill::lock_state()->focused; }, 5s))
      << "the pill never showed the note made of the drop";

  // Closed again, the pill lets a click through to the window under it.
  (void)app.on_main([&] { pill::close(app, false); });
  GtkWidget* below = nullptr;
  (void)app.on_main([&] {
    below = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(below), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(below), 240, 120);
    gtk_widget_add_events(below, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(below, "button-press-event", G_CALLBACK(count_click), nullptr);
    gtk_widget_show_all(below);
  });
  // An unset GDK_SCALE counts as 1, and so does text that atoi turns into 0, which keeps the
  // division below from dividing by zero.
  const int scale = std::max(1, std::atoi(std::getenv("GDK_SCALE") ? std::getenv("GDK_SCALE") : "1"));
  (void)app.on_main([&] {
    // GTK moves windows in points while cx is in pixels. With cx 960 and scale 2 this is 480 - 120
    // = 360, which centres the 240 wide window under the notch.
    gtk_window_move(GTK_WINDOW(below), cx / scale - 120, 150);
  });
  ASSERT_TRUE(eventually([&] {
    bool mapped = false;
    (void)app.on_main([&] { mapped = gtk_widget_get_mapped(below); });
    return mapped;
  }, 5s));
  std::this_thread::sleep_for(500ms);
  // Half the window's height of 120 below its top at 150, turned back into pixels: 420 with scale
  // 2.
  const int click_y = (150 + 60) * scale;  // inside the closed pill's frame, below the zone
  // Fake button events happen wherever the pointer is, so the motion has to come first. The
  // release follows at once so that no button stays held down.
  XTestFakeMotionEvent(d, -1, cx, click_y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  EXPECT_TRUE(eventually([] { return clicks_below.load() > 0; }, 5s))
      << "the click did not reach the window under the closed pill";
  EXPECT_FALSE(pill::is_open());
  (void)app.on_main([&] { gtk_widget_destroy(below); });
  XDestroyWindow(d, source);
  XCloseDisplay(d);
}

// The app runs on this thread and the user's road on a second one, started at Ready. The road
// needs a running main loop for on_main, so it could not be called from the handler directly.
TEST(PillRoad, DwellOpensDropMakesANoteClosedPillLetsClicksThrough) {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  test_support::TempDir dir;
  platform::install_pill_desktop(platform::x11::open_pill_desktop());
  auto commands = std::make_shared<lib::Commands>();
  pill::register_commands(*commands);
  framework::Builder b;
  b.manage<notes::NotesState>(notes::load(dir.path() / "Notes"));
  b.manage<pill::Options>(pill::Options{true});
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.on_window_event(pill::on_window_event);
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    pill::create_windows(app);
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a, &dir] {
        road(a, dir.path());
        EXPECT_TRUE(pill::stop_hover_loop(5s)) << "the hover thread did not end";
        (void)a.exit(0);
      });
    } else if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) {
      // Only an exit that carries a code goes through, as the exit(0) at the end of the road does.
      // Any other request would end the app while the road is still under way.
      event.prevent_exit();
    }
  });
  // The thread holds references to the app and the folder, so it must be over before the app is
  // reset. It is not joinable if Ready never came.
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
  app.reset();
  platform::install_pill_desktop(nullptr);
}

}  // namespace
