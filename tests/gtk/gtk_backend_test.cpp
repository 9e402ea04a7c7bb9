// The GTK/WebKit backend on a real display, driven through framework::App so that every
// page call passes the real gate: pages served from a packed asset table under their
// policy, commands with their one reply, events, schemes answered late from other threads,
// an isolated window, close requests, frames and states, drag regions under real pointer
// input, and pictures and PDFs of pages.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/assets.hpp"
#include "framework/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/log.hpp"
#include "framework/painting.hpp"

extern "C" {
extern const unsigned char gtk_test_assets_blob_start[];
extern const unsigned char gtk_test_assets_blob_end[];
}

namespace {

using framework::App;
using framework::Json;
using framework::WindowEventKind;
using framework::WindowOptions;

// The pages of tests/gtk/fixture, packed into a table like the real front end.
std::shared_ptr<const framework::AssetProvider> fixture_assets() {
  std::span<const unsigned char> blob{
      gtk_test_assets_blob_start, reinterpret_cast<std::uintptr_t>(gtk_test_assets_blob_end) -
                                      reinterpret_cast<std::uintptr_t>(gtk_test_assets_blob_start)};
  auto bundle = std::make_shared<config::AssetBundle>(blob);
  EXPECT_TRUE(bundle->valid());
  return bundle;
}

framework::SecurityConfig test_security() {
  framework::SecurityConfig s;
  s.csp = {{"default-src", "'self'"},
           {"script-src", "'self' 'wasm-unsafe-eval'"},
           {"connect-src", "'self' blhq:"},
           {"style-src", "'self' 'unsafe-inline'"}};
  s.exempt = {"style-src"};
  return s;
}

// Pumps the main loop until `done` holds or thirty seconds pass (generous: on a loaded
// machine a new web process can take seconds to start).
bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

// The pixel at (x, y) of a PNG picture as 0xAARRGGBB (premultiplied).
std::optional<uint32_t> pixel_at(const std::string& png, int x, int y) {
  struct Reader {
    const std::string* data;
    size_t at = 0;
  } reader{&png};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  std::optional<uint32_t> out;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
      x < cairo_image_surface_get_width(image) && y < cairo_image_surface_get_height(image)) {
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    std::memcpy(&out.emplace(), row + 4 * x, 4);
  }
  cairo_surface_destroy(image);
  return out;
}

// Pixels of the screen per point of a window (GDK_SCALE).
int screen_scale() {
  GdkMonitor* m = gdk_display_get_monitor(gdk_display_get_default(), 0);
  return m ? gdk_monitor_get_scale_factor(m) : 1;
}

// The display runs a compositor unless the run was asked to leave it out (scripts/with-display).
bool compositor_expected() {
  const char* off = std::getenv("BRISKLET_COMPOSITOR");
  return !(off && std::string_view(off) == "0");
}

// Process ids of the web processes this test process started.
std::set<int> web_processes() {
  std::set<int> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z' &&
        line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0)
      out.insert(std::stoi(line.substr(0, open)));
  }
  return out;
}

struct Report {
  std::string label;
  Json args;
};

// One application on the GTK backend per test; the test body runs on the main thread
// once the loop is up, pumping the loop while it waits.
class GtkApp : public ::testing::Test {
 protected:
  std::vector<Report> reports;
  std::vector<std::string> calls;  // command names as the handler saw them
  std::vector<std::pair<std::string, WindowEventKind>> events;
  std::vector<framework::SchemeRequest> scheme_requests;
  std::function<void(App&, const std::string&, framework::WindowEvent&)> window_hook;
  std::vector<std::thread> threads;

  void TearDown() override {
    for (auto& t : threads) t.join();
  }

  const Report* report(const std::string& what) const {
    for (const auto& r : reports)
      if (r.args.value("what", "") == what) return &r;
    return nullptr;
  }
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (const auto& r : reports) n += r.args.value("what", "") == what;
    return n;
  }
  bool saw(const std::string& label, WindowEventKind kind) const {
    for (const auto& [l, k] : events)
      if (l == label && k == kind) return true;
    return false;
  }

  // Answers on another thread after `ms` milliseconds.
  void later(int ms, std::function<void()> fn) {
    threads.emplace_back([ms, fn = std::move(fn)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      fn();
    });
  }

  void run(const std::function<void(App&)>& body) {
    const std::vector<std::string> labels = {"foreign", "policy", "calls", "fetch", "stage", "keep",
                                             "picture", "fixed", "min",
                                             "clear", "tinted", "drag",
                                             "hidden", "sticky", "unstuck", "under", "over", "keys",
                                             "menu", "ghost", "quiet", "talking", "dark"};
    framework::AppContext context;
    context.config.product_name = "brisklet-test";
    context.config.version = "1.2.1";
    context.config.identifier = "app.brisklet.gtktest";
    context.config.security = test_security();
    context.assets = fixture_assets();
    context.package_info.name = "brisklet-test";
    for (const char* cmd : {"report", "echo", "late", "plugin:event|listen",
                            "plugin:window|start_dragging",
                            "plugin:window|internal_toggle_maximize"})
      context.grants[cmd].push_back(framework::CommandGrant{labels, {}});

    framework::Builder builder;
    builder.invoke_handler([this](App&, framework::Invoke invoke, framework::Reply reply) {
      calls.push_back(invoke.command);
      if (invoke.command == "report") {
        reports.push_back({invoke.window_label, invoke.args});
        reply.ok(nullptr);
      } else if (invoke.command == "echo") {
        reply.ok(invoke.args);
      } else if (invoke.command == "late") {
        later(invoke.args.value("delay", 0), [reply, args = invoke.args] { reply.ok(args); });
      } else {
        reply.fail("unknown");
      }
      return true;
    });
    builder.scheme("blhq", [this](const framework::SchemeRequest& request,
                                  framework::SchemeResponder respond) {
      scheme_requests.push_back(request);
      framework::SchemeResponse response{200, "", "", {{"Access-Control-Allow-Origin", "*"}}};
      if (request.path == "/data.txt") {
        response.content_type = "text/plain";
        response.body = "from blhq " + request.query;
      } else if (request.path == "/stage.html") {
        response.content_type = "text/html";
        response.body = "<!doctype html><script type=\"module\" src=\"stage.js\"></script>";
        response.headers.emplace_back(
            "Content-Security-Policy",
            "default-src 'none'; script-src blhq:; connect-src 'self' brisklet:");
      } else if (request.path == "/stage.js") {
        response.content_type = "text/javascript";
        response.body = R"JS(
let assets = 'reachable';
try {
  await fetch('brisklet://localhost/picture.js', {mode: 'no-cors'});
} catch (e) {
  assets = 'unreachable';
}
const dropped = (await fetch('/dropped')).status;
window.__BRISKLET__.invoke('report', {what: 'stage', href: location.href, assets, dropped});
)JS";
      } else {
        return;  // dropped without an answer: the page must get not-found
      }
      // Always late and from another thread, as a responder that reads files would be.
      later(100, [respond, response] { respond(response); });
    });
    builder.on_window_event([this](App& app, const std::string& label,
                                   framework::WindowEvent& event) {
      events.emplace_back(label, event.kind());
      if (window_hook) window_hook(app, label, event);
    });
    bool body_ran = false;
    builder.setup([&](App& app) -> std::expected<void, std::string> {
      body(app);
      body_ran = true;
      (void)app.exit(0);
      return {};
    });
    auto built = builder.build(std::move(context), framework::gtk::make_backend());
    ASSERT_TRUE(built) << built.error();
    std::unique_ptr<App> app = std::move(*built);
    auto code = app->run([](App&, framework::RunEvent& event) {
      // Only the test's own exit ends the loop, not a last window closing.
      if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code)
        event.prevent_exit();
    });
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(body_ran);
  }

  static WindowOptions window(const std::string& label, const std::string& url) {
    WindowOptions o;
    o.label = label;
    o.url = url;
    o.title = "test " + label;
    o.size = {320, 200};
    o.visible = true;
    return o;
  }
};

TEST_F(GtkApp, PagePolicyLetsOnlyTheTablesScriptsRun) {
  run([&](App& app) {
    ASSERT_TRUE(app.build_window(window("policy", "policy.html")));
    ASSERT_TRUE(wait_until([&] { return report("module"); }));
    EXPECT_EQ(report("module")->label, "policy");
    EXPECT_EQ(report("module")->args["evalRan"], false);
    EXPECT_TRUE(report("inline-listed")) << "the page's own hashes reach its policy";
    EXPECT_FALSE(report("inline-made"));
  });
}

TEST_F(GtkApp, CommandsGetOneReplyAndEventsReachListeners) {
  run([&](App& app) {
    ASSERT_TRUE(app.build_window(window("calls", "calls.html")));
    ASSERT_TRUE(wait_until([&] { return report("listening"); }));
    const Json& r = report("results")->args;
    EXPECT_EQ(r["echo"]["value"], (Json{{"n", 41}, {"s", "x"}, {"list", {1, 2}}}));
    EXPECT_EQ(r["late"]["value"], (Json{{"delay", 200}}));  // answered from another thread
    EXPECT_EQ(r["refused"]["error"], "Command not_granted not allowed by ACL");
    // A message that is not text never reaches a handler.
    EXPECT_EQ(Json::parse(r["raw"].get<std::string>()),
              (Json{{"ok", false}, {"error", "invalid command message"}}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "echo"), 1);
    EXPECT_EQ(count("results"), 1u);

    app.emit_to("calls", "ping", Json{{"k", {1, 2}}});
    app.emit_to("calls", "unheard", Json{{"k", 0}});
    ASSERT_TRUE(wait_until([&] { return report("ping"); }));
    EXPECT_EQ(report("ping")->args["payload"], (Json{{"k", {1, 2}}}));
    // A page that loads anew has no listeners until it registers them again.
    app.window("calls")->load("calls.html");
    ASSERT_TRUE(wait_until([&] { return count("listening") == 2; }));
    app.emit_to("calls", "ping", Json{{"k", 2}});
    ASSERT_TRUE(wait_until([&] { return count("ping") == 2; }));
    EXPECT_EQ(count("ping"), 2u);
  });
}

// A page that is not ours (here a data: page) gets nothing, not even a command its window
// is granted: the gate knows it by the page's address.
TEST_F(GtkApp, APageThatIsNotOursIsRefused) {
  const auto log_file = std::filesystem::temp_directory_path() /
                        ("brisklet-gtk-foreign-" + std::to_string(getpid()) + ".log");
  framework::log::Config config;
  config.file = log_file;
  config.to_stderr = false;
  ASSERT_TRUE(framework::log::init(config));
  run([&](App& app) {
    ASSERT_TRUE(app.build_window(window(
        "foreign",
        "data:text/html,<script>window.__BRISKLET__.invoke('report',{what:'foreign'})"
        ".catch(function(){})</script>")));
    ASSERT_TRUE(wait_until([&] {
      framework::log::flush();
      std::ifstream in(log_file);
      std::stringstream text;
      text << in.rdbuf();
      return text.str().find("framework: refused report from foreign") != std::string::npos;
    }));
    EXPECT_FALSE(report("foreign"));
  });
  framework::log::init(framework::log::Config{});
  std::filesystem::remove(log_file);
}

TEST_F(GtkApp, SchemesAnswerLateNotFoundAndWithPolicy) {
  run([&](App& app) {
    ASSERT_TRUE(app.build_window(window("fetch", "fetch.html")));
    ASSERT_TRUE(wait_until([&] { return report("fetched"); }));
    const Json& r = report("fetched")->args;
    EXPECT_EQ(r["missing"]["status"], 404) << r.dump();
    EXPECT_EQ(r["script"]["status"], 200);
    EXPECT_EQ(r["script"]["type"], "text/javascript; charset=utf-8");
    EXPECT_TRUE(r["script"]["policy"].is_null()) << "only pages carry a policy";
    auto assets = fixture_assets();
    EXPECT_EQ(r["page"]["policy"],
              framework::csp_header(test_security(), assets->script_hashes_for("/calls.html")));
    EXPECT_EQ(r["app"]["status"], 200) << r.dump();
    EXPECT_EQ(r["app"]["body"], "from blhq k=v");
    ASSERT_FALSE(scheme_requests.empty());
    EXPECT_EQ(scheme_requests.front().path, "/data.txt");
    EXPECT_EQ(scheme_requests.front().query, "k=v");
    EXPECT_EQ(scheme_requests.front().window_label, "fetch");

    // An isolated window: its own context has the application's schemes but not the
    // embedded front end, and still has the bridge.
    WindowOptions stage = window("stage", "blhq://localhost/stage.html");
    stage.isolated = true;
    ASSERT_TRUE(app.build_window(stage));
    ASSERT_TRUE(wait_until([&] { return report("stage"); }));
    EXPECT_EQ(report("stage")->label, "stage");
    EXPECT_EQ(report("stage")->args["href"], "blhq://localhost/stage.html");
    EXPECT_EQ(report("stage")->args["assets"], "unreachable");
    EXPECT_EQ(report("stage")->args["dropped"], 404) << "a responder dropped unanswered";
  });
}

TEST_F(GtkApp, WindowsShareOneWebProcessUnlessIsolated) {
  run([&](App& app) {
    std::set<int> before = web_processes();
    auto started = [&] {
      std::set<int> now = web_processes();
      std::erase_if(now, [&](int pid) { return before.count(pid) > 0; });
      return now.size();
    };
    for (const char* label : {"policy", "calls", "picture", "clear", "tinted"})
      ASSERT_TRUE(app.build_window(window(label, "plain.html")));
    ASSERT_TRUE(wait_until([&] { return count("plain") == 5; }));
    EXPECT_EQ(started(), 1u);

    WindowOptions stage = window("stage", "blhq://localhost/stage.html");
    stage.isolated = true;
    ASSERT_TRUE(app.build_window(stage));
    ASSERT_TRUE(wait_until([&] { return report("stage"); }));
    EXPECT_EQ(started(), 2u);
  });
}

// A window without the command channel gets a page that runs nothing of ours: neither the
// channel's script nor a handler to post to, so such a page cannot call even what its
// window is granted; a window beside it with the channel still has both.
TEST_F(GtkApp, AWindowWithoutTheCommandChannelRunsNothingOfOurs) {
  run([&](App& app) {
    WindowOptions quiet = window("quiet", "channel.html");
    quiet.command_channel = false;
    ASSERT_TRUE(app.build_window(quiet));
    ASSERT_TRUE(app.build_window(window("talking", "channel.html")));
    auto title_of = [](const char* window_title) -> std::string {
      GtkWindow* w = toplevel_titled(window_title);
      GtkWidget* view = w ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
      const char* t = view ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(view)) : nullptr;
      return t ? t : "";
    };
    ASSERT_TRUE(wait_until([&] {
      return !title_of("test quiet").empty() && !title_of("test talking").empty() &&
             report("channel");
    }));
    EXPECT_EQ(title_of("test quiet"), "bridge:undefined handler:undefined");
    EXPECT_EQ(title_of("test talking"), "bridge:object handler:object");
    EXPECT_EQ(report("channel")->label, "talking");
    EXPECT_EQ(count("channel"), 1u);
  });
}

// The dark variant is asked for after the window is built; the window ends up with it all
// the same, and the window manager is told (the variant it draws the title bar in).
TEST_F(GtkApp, ADarkWindowGetsTheThemesDarkVariant) {
  auto variant_of = [](GtkWindow* w) -> std::string {
    GdkWindow* native = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    if (!native) return "";
    GdkAtom type{};
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(native, gdk_atom_intern_static_string("_GTK_THEME_VARIANT"),
                          gdk_atom_intern_static_string("UTF8_STRING"), 0, 64, FALSE, &type,
                          &format, &length, &data))
      return "";
    std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    g_free(data);
    return text;
  };
  run([&](App& app) {
    WindowOptions dark = window("dark", "picture.html");
    dark.dark_theme = true;
    ASSERT_TRUE(app.build_window(dark));
    ASSERT_TRUE(wait_until([&] { return report("painted"); }));
    GtkWindow* native = toplevel_titled("test dark");
    ASSERT_TRUE(native);
    EXPECT_TRUE(wait_until([&] { return variant_of(native) == "dark"; }));
    gboolean on = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &on, nullptr);
    EXPECT_TRUE(on);
  });
}

TEST_F(GtkApp, CloseRequestsArePreventableAndOtherwiseDestroy) {
  bool keep = true;
  window_hook = [&](App& a, const std::string& label, framework::WindowEvent& event) {
    if (event.kind() == WindowEventKind::CloseRequested && keep) {
      event.prevent_close();
      a.window(label)->hide();
    }
  };
  run([&](App& app) {
    ASSERT_TRUE(app.build_window(window("keep", "picture.html")));
    ASSERT_TRUE(wait_until([&] { return report("painted"); }));
    GtkWindow* native = toplevel_titled("test keep");
    ASSERT_TRUE(native);
    gtk_window_close(native);
    ASSERT_TRUE(wait_until([&] { return saw("keep", WindowEventKind::CloseRequested); }));
    ASSERT_TRUE(app.window("keep"));
    EXPECT_FALSE(app.window("keep")->is_visible());
    EXPECT_FALSE(saw("keep", WindowEventKind::Destroyed));

    keep = false;
    app.window("keep")->show();
    ASSERT_TRUE(wait_until([&] { return app.window("keep")->is_visible(); }));
    gtk_window_close(native);
    ASSERT_TRUE(wait_until([&] { return saw("keep", WindowEventKind::Destroyed); }));
    ASSERT_TRUE(wait_until([&] { return !app.window("keep"); }));
  });
}

TEST_F(GtkApp, FramesAndStatesFollowTheCalls) {
  run([&](App& app) {
    WindowOptions fixed = window("fixed", "picture.html");
    fixed.resizable = false;
    fixed.decorations = false;
    fixed.size = {300, 180};
    fixed.position = framework::Point{10, 20};
    ASSERT_TRUE(app.build_window(fixed));
    auto w = app.window("fixed");
    ASSERT_TRUE(wait_until([&] { return w->frame() == framework::Rect{10, 20, 300, 180}; }));
    events.clear();
    w->set_frame({200, 150, 360, 240});
    ASSERT_TRUE(wait_until([&] { return w->frame() == framework::Rect{200, 150, 360, 240}; }));
    // Shorter again, though its page has filled the taller window.
    w->set_frame({200, 150, 240, 120});
    EXPECT_TRUE(wait_until([&] { return w->frame() == framework::Rect{200, 150, 240, 120}; }))
        << w->frame().width << "x" << w->frame().height;
    w->set_frame({200, 150, 360, 240});
    ASSERT_TRUE(wait_until([&] { return w->frame() == framework::Rect{200, 150, 360, 240}; }));
    ASSERT_TRUE(wait_until([&] {
      return saw("fixed", WindowEventKind::Moved) && saw("fixed", WindowEventKind::Resized);
    }));

    w->focus();
    ASSERT_TRUE(wait_until([&] { return w->is_focused(); }));
    EXPECT_TRUE(saw("fixed", WindowEventKind::Focused));

    // Clicks pass through a window that ignores the mouse: its input shape is empty.
    auto input_rects = [&] {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(toplevel_titled("test fixed")));
      Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
      int n = -1;
      int ordering = 0;
      XRectangle* rects = XShapeGetRectangles(x11, gdk_x11_window_get_xid(native), ShapeInput,
                                              &n, &ordering);
      if (rects) XFree(rects);
      return n;
    };
    w->set_ignore_mouse(true);
    EXPECT_EQ(input_rects(), 0);
    w->set_ignore_mouse(false);
    EXPECT_GE(input_rects(), 1);

    w->minimize();
    ASSERT_TRUE(wait_until([&] { return w->is_minimized(); }));
    w->unminimize();
    ASSERT_TRUE(wait_until([&] { return !w->is_minimized(); }));

    // The smallest size holds against a smaller wish.
    WindowOptions min = window("min", "picture.html");
    min.size = {200, 100};
    min.min_size = framework::Size{400, 300};
    ASSERT_TRUE(app.build_window(min));
    auto m = app.window("min");
    ASSERT_TRUE(wait_until([&] {
      auto f = m->frame();
      return f.width == 400 && f.height == 300;
    })) << m->frame().width << "x" << m->frame().height;
    m->hide();
    EXPECT_FALSE(m->is_visible());
  });
}

// The colour of the screen at (x, y) in points, as the X server shows it.
std::uint32_t screen_pixel(int x, int y) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XImage* image = XGetImage(x11, DefaultRootWindow(x11), x * screen_scale(), y * screen_scale(),
                            1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(pixel & 0xFFFFFF);
}


// Real pointer input through XTest, on the connection GTK uses, so that it is ordered
// after the requests the backend made. (x, y) are points, as window frames are; the X
// server takes its own pixels.
void pointer_to(int x, int y) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(x11, -1, x * screen_scale(), y * screen_scale(), CurrentTime);
  XSync(x11, False);
}
void button(bool down) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeButtonEvent(x11, 1, down, CurrentTime);
  XSync(x11, False);
}

// True once no client (the window manager ending a move) holds the pointer.
bool pointer_free() {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int grabbed = XGrabPointer(x11, DefaultRootWindow(x11), False, ButtonPressMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime);
  if (grabbed != GrabSuccess) return false;
  XUngrabPointer(x11, CurrentTime);
  XSync(x11, False);
  return true;
}

TEST_F(GtkApp, DragRegionsMoveAndMaximizeTheWindow) {
  run([&](App& app) {
    // Two presses make a double click however slow the machine is.
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 10000, nullptr);
    WindowOptions o = window("drag", "drag.html");
    o.decorations = false;
    o.position = framework::Point{100, 100};
    ASSERT_TRUE(app.build_window(o));
    auto w = app.window("drag");
    ASSERT_TRUE(wait_until([&] {
      return report("drag-ready") && w->frame() == framework::Rect{100, 100, 320, 200};
    }));

    int x = 100 + 100;
    int y = 100 + 30;  // inside the page's drag region
    // Holds the button down in the region and moves the pointer until the window has
    // followed it by (dx, dy), then lets go.
    auto drag_by = [&](int dx, int dy) {
      framework::Rect start = w->frame();
      size_t presses = count("pressed");
      pointer_to(x, y);
      button(true);
      bool pressed = wait_until([&] { return count("pressed") == presses + 1; });
      int step = 0;
      // The window manager follows motion once its move has begun: keep moving.
      bool moved = pressed && wait_until([&] {
        pointer_to(x + dx + (step++ % 2), y + dy);
        framework::Rect f = w->frame();
        return f.x - start.x >= dx && f.y - start.y >= dy;
      });
      button(false);
      x = x + dx + ((step + 1) % 2);
      y = y + dy;
      return moved;
    };

    EXPECT_TRUE(drag_by(60, 40)) << w->frame().x << "," << w->frame().y;
    EXPECT_GE(w->frame().x, 160);
    EXPECT_GE(w->frame().y, 140);

    // The next press there makes a double click with the last one: it maximizes the window.
    ASSERT_TRUE(wait_until(pointer_free));
    size_t presses = count("pressed");
    button(true);
    ASSERT_TRUE(wait_until([&] { return count("pressed") == presses + 1; }));
    button(false);
    EXPECT_EQ(reports.back().args["detail"], 2);
    // Maximized: most of the screen's width, which is 1920 pixels.
    EXPECT_TRUE(wait_until([&] { return w->frame().width > 900 / screen_scale(); }))
        << w->frame().width << "x" << w->frame().height;
  });
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l && !found; l = l->next) found = web_view_in(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

void right_click() {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeButtonEvent(x11, 3, True, CurrentTime);
  XTestFakeButtonEvent(x11, 3, False, CurrentTime);
  XSync(x11, False);
}

// A right-click shows no navigation menu on our pages (nothing at all on plain words);
// a text field keeps its cut, copy and paste.
TEST_F(GtkApp, TheViewsMenuKeepsOnlyEditing) {
  run([&](App& app) {
    WindowOptions o = window("menu", "menu.html");
    o.decorations = false;
    o.position = framework::Point{100, 100};
    ASSERT_TRUE(app.build_window(o));
    auto w = app.window("menu");
    ASSERT_TRUE(wait_until([&] {
      return report("menu-ready") && w->frame() == framework::Rect{100, 100, 320, 200};
    }));
    WebKitWebView* view = web_view_in(GTK_WIDGET(toplevel_titled("test menu")));
    ASSERT_NE(view, nullptr);
    // Menus that get past the window's own handler, as they would be shown.
    std::vector<std::vector<WebKitContextMenuAction>> menus;
    auto seen = +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                    gpointer data) -> gboolean {
      std::vector<WebKitContextMenuAction> items;
      for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        items.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
      static_cast<std::vector<std::vector<WebKitContextMenuAction>>*>(data)->push_back(items);
      return TRUE;  // shown by no one: the test only looks
    };
    g_signal_connect(view, "context-menu", G_CALLBACK(seen), &menus);

    pointer_to(100 + 150, 100 + 150);  // the plain words below the field
    right_click();
    ASSERT_TRUE(wait_until([&] { return count("contextmenu") == 1; }));
    // A round trip through the page: its menu, sent before this answer, has been handled.
    w->evaluate_script("window.__BRISKLET__.invoke('report', {what: 'after'})");
    ASSERT_TRUE(wait_until([&] { return report("after") != nullptr; }));
    pointer_to(100 + 150, 100 + 40);  // the text field
    right_click();
    ASSERT_TRUE(wait_until([&] {
      for (const auto& m : menus)
        if (std::find(m.begin(), m.end(), WEBKIT_CONTEXT_MENU_ACTION_PASTE) != m.end()) return true;
      return false;
    })) << menus.size() << " menus, " << count("contextmenu") << " right-clicks on the page";
    // The field's menu is the only one: the plain words had none to show.
    ASSERT_EQ(menus.size(), 1u);
    const auto& field = menus[0];
    for (auto wanted : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                        WEBKIT_CONTEXT_MENU_ACTION_PASTE})
      EXPECT_NE(std::find(field.begin(), field.end(), wanted), field.end()) << wanted;
    for (auto navigation : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                            WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
      EXPECT_EQ(std::find(field.begin(), field.end(), navigation), field.end()) << navigation;
  });
}

TEST_F(GtkApp, PicturesAndPdfOfAPage) {
  run([&](App& app) {
    WindowOptions o = window("picture", "picture.html");
    ASSERT_TRUE(app.build_window(o));
    WindowOptions clear = window("clear", "plain.html");
    clear.transparent = true;
    clear.decorations = false;
    ASSERT_TRUE(app.build_window(clear));
    WindowOptions tinted = window("tinted", "plain.html");
    tinted.background = framework::Rgba{11, 11, 12, 255};
    ASSERT_TRUE(app.build_window(tinted));
    ASSERT_TRUE(wait_until([&] { return report("painted") && count("plain") == 2; }));

    auto picture = [&](const std::string& label) -> std::string {
      std::optional<framework::PngResult> png;
      app.window(label)->snapshot([&](framework::PngResult r) { png = std::move(r); });
      EXPECT_TRUE(wait_until([&] { return png.has_value(); }));
      if (!png || !*png) {
        ADD_FAILURE() << label << ": " << (png ? png->error() : "no answer");
        return {};
      }
      return **png;
    };
    const std::string bytes = picture("picture");
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
      return (unsigned(uint8_t(bytes[at])) << 24) | (unsigned(uint8_t(bytes[at + 1])) << 16) |
             (unsigned(uint8_t(bytes[at + 2])) << 8) | unsigned(uint8_t(bytes[at + 3]));
    };
    // A picture of the page is in the screen's pixels.
    const unsigned s = unsigned(screen_scale());
    EXPECT_EQ(be32(16), 320u * s);  // IHDR width
    EXPECT_EQ(be32(20), 200u * s);  // IHDR height
    EXPECT_EQ(pixel_at(bytes, 300 * s, 190 * s), 0xff2050d0u);
    // A page without a background of its own shows its window's: none when transparent
    // (opaque white where no compositor could show what is under it).
    EXPECT_EQ(pixel_at(picture("clear"), 10, 10),
              compositor_expected() ? 0x00000000u : 0xffffffffu);
    EXPECT_EQ(pixel_at(picture("tinted"), 10, 10), 0xff0b0b0cu);

    // A window that was never shown (the export window) still runs its page and prints it.
    WindowOptions hidden = window("hidden", "plain.html");
    hidden.visible = false;
    ASSERT_TRUE(app.build_window(hidden));
    ASSERT_TRUE(wait_until([&] { return count("plain") == 3; }));
    std::filesystem::path pdf = std::filesystem::temp_directory_path() /
                                ("brisklet-gtk-" + std::to_string(getpid()) + ".pdf");
    std::optional<framework::DoneResult> printed;
    app.window("hidden")->print_pdf(pdf.string(),
                                    [&](framework::DoneResult r) { printed = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return printed.has_value(); }));
    ASSERT_TRUE(*printed) << printed->error();
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    std::filesystem::remove(pdf);
  });
}

// An X11 property of the window titled `title` as 32-bit items; empty when it is not set.
std::vector<unsigned long> window_property(const std::string& title, const char* name) {
  std::vector<unsigned long> out;
  GtkWindow* native = toplevel_titled(title);
  GdkWindow* gdk = native ? gtk_widget_get_window(GTK_WIDGET(native)) : nullptr;
  if (!gdk) return out;
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x11, gdk_x11_window_get_xid(gdk), XInternAtom(x11, name, False), 0, 64,
                         False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// A transparent window over an opaque one: with a compositor the one under it shows
// through; without one the transparent window is an opaque page-coloured sheet (white),
// never black, and the app says that nothing shows through.
TEST_F(GtkApp, TheWebViewEngineSaysItsVersion) {
  run([&](App& app) {
    // The library loaded is the one the build found: the same major and minor version.
    const std::string version = app.webview_version();
    const std::string built = BRISKLET_WEBKIT_VERSION;
    const auto minor_end = [](const std::string& v) { return v.find('.', v.find('.') + 1); };
    ASSERT_NE(minor_end(version), std::string::npos) << version;
    EXPECT_EQ(version.substr(0, minor_end(version)), built.substr(0, minor_end(built))) << version;
    EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); }))
        << version;
  });
}

TEST_F(GtkApp, ATransparentWindowShowsWhatIsUnderItOnlyWithACompositor) {
  run([&](App& app) {
    EXPECT_EQ(app.is_composited(), compositor_expected());
    WindowOptions under = window("under", "plain.html");
    under.decorations = false;
    under.position = framework::Point{400, 300};
    under.background = framework::Rgba{200, 30, 90, 255};
    ASSERT_TRUE(app.build_window(under));
    ASSERT_TRUE(wait_until([&] { return count("plain") == 1; }));
    ASSERT_TRUE(wait_until([&] { return screen_pixel(450, 350) == 0xC81E5Au; }))
        << std::hex << screen_pixel(450, 350);

    WindowOptions over = framework::floating_window("over", "plain.html", "test over", {320, 200});
    over.position = framework::Point{400, 300};
    over.visible = true;
    over.focus = false;
    ASSERT_TRUE(app.build_window(over));
    ASSERT_TRUE(wait_until([&] { return count("plain") == 2 && app.window("over")->is_visible(); }));
    const std::uint32_t expected = compositor_expected() ? 0xC81E5Au : 0xFFFFFFu;
    EXPECT_TRUE(wait_until([&] { return screen_pixel(450, 350) == expected; }))
        << std::hex << screen_pixel(450, 350);
    // Shown again (as the mark window is for each marking) it looks the same.
    app.window("over")->hide();
    app.window("over")->show();
    EXPECT_TRUE(wait_until([&] {
      return app.window("over")->is_visible() && screen_pixel(450, 350) == expected;
    })) << std::hex << screen_pixel(450, 350);
    if (compositor_expected()) return;

    // A compositor that starts later is followed at the window's next show.
    char* argv[] = {const_cast<char*>("xcompmgr"), nullptr};
    GPid compositor = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &compositor, nullptr));
    EXPECT_TRUE(wait_until([&] { return app.is_composited(); })) << "xcompmgr did not start";
    app.window("over")->hide();
    app.window("over")->show();
    EXPECT_TRUE(wait_until([&] {
      return app.window("over")->is_visible() && screen_pixel(450, 350) == 0xC81E5Au;
    })) << std::hex << screen_pixel(450, 350);
    ::kill(compositor, SIGTERM);
    g_spawn_close_pid(compositor);
  });
}

// Pixels of the screen's rectangle (points) that have exactly the colour `rgb`.
long pixels_of(std::uint32_t rgb, int x, int y, int w, int h) {
  const int s = screen_scale();
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XImage* image = XGetImage(x11, DefaultRootWindow(x11), x * s, y * s, unsigned(w * s),
                            unsigned(h * s), AllPlanes, ZPixmap);
  if (!image) return -1;
  long n = 0;
  for (int j = 0; j < h * s; ++j)
    for (int i = 0; i < w * s; ++i) n += (XGetPixel(image, i, j) & 0xFFFFFF) == rgb;
  XDestroyImage(image);
  return n;
}

// A see-through page that moves its only opaque part leaves nothing of it where it was:
// not when it moves within a window of the same size (no resize to make WebKit start
// afresh), and not when the window is hidden and shown again with the part elsewhere.
TEST_F(GtkApp, ASeeThroughPageLeavesNothingOfAnEarlierStateOnTheScreen) {
  run([&](App& app) {
    // A compositor an earlier test started and ended may still be going.
    ASSERT_TRUE(wait_until([&] { return app.is_composited() == compositor_expected(); }));
    WindowOptions under = window("under", "plain.html");
    under.decorations = false;
    under.position = framework::Point{400, 300};
    under.background = framework::Rgba{200, 30, 90, 255};
    ASSERT_TRUE(app.build_window(under));
    WindowOptions over = framework::floating_window("ghost", "ghost.html", "test ghost", {320, 200});
    over.position = framework::Point{400, 300};
    over.visible = true;
    over.focus = false;
    ASSERT_TRUE(app.build_window(over));
    ASSERT_TRUE(wait_until([&] { return report("ghost") && count("plain") == 1; }));
    constexpr std::uint32_t kRed = 0xE01010;
    int placed = 0;
    auto place = [&](int x, int y) {
      ++placed;
      app.emit_to("ghost", "place", Json{{"x", x}, {"y", y}, {"w", 120}, {"h", 120}, {"n", placed}});
      size_t want = size_t(placed);
      EXPECT_TRUE(wait_until([&] { return count("placed") == want; }));
      EXPECT_TRUE(wait_until([&] { return pixels_of(kRed, 400 + x, 300 + y, 120, 120) > 0; }))
          << "the box is not shown at " << x << ", " << y;
      const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      wait_until([&] { return std::chrono::steady_clock::now() > settle; });
    };
    place(20, 20);
    place(180, 20);
    EXPECT_EQ(pixels_of(kRed, 420, 320, 120, 120), 0) << "the box stayed where it was";
    app.window("ghost")->hide();
    const auto hidden = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    wait_until([&] { return std::chrono::steady_clock::now() > hidden; });
    app.window("ghost")->show();
    place(20, 60);
    EXPECT_EQ(pixels_of(kRed, 580, 320, 120, 120), 0) << "shown again, the box is still where it was";
  });
}

// How many threads of process `pid` go by the name `name`.
int threads_named(int pid, std::string_view name) {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "comm");
    std::string comm;
    n += std::getline(in, comm) && comm == name;
  }
  return n;
}

// Where OpenGL is drawn by the processor, a see-through page (drawn with accelerated
// compositing while a compositor runs) is painted by Skia on the processor: its web process has none of the threads
// Skia paints through OpenGL with, which llvmpipe crashes in now and then, and the page
// still shows.
TEST_F(GtkApp, WhereOpenGlIsSoftwareAPageIsPaintedOnTheProcessor) {
  if (!framework::software_gl()) GTEST_SKIP() << "OpenGL here is drawn by a GPU";
  run([&](App& app) {
    // A compositor an earlier test started and ended may still be going.
    ASSERT_TRUE(wait_until([&] { return app.is_composited() == compositor_expected(); }));
    const std::set<int> before = web_processes();
    WindowOptions over = framework::floating_window("ghost", "ghost.html", "test ghost", {320, 200});
    over.position = framework::Point{400, 300};
    over.visible = true;
    over.focus = false;
    ASSERT_TRUE(app.build_window(over));
    ASSERT_TRUE(wait_until([&] { return report("ghost"); }));
    app.emit_to("ghost", "place", Json{{"x", 20}, {"y", 20}, {"w", 120}, {"h", 120}, {"n", 1}});
    ASSERT_TRUE(wait_until([&] { return count("placed") == 1; }));
    EXPECT_TRUE(wait_until([&] { return pixels_of(0xE01010, 420, 320, 120, 120) > 0; }))
        << "the page is not shown";
    std::set<int> started = web_processes();
    std::erase_if(started, [&](int pid) { return before.count(pid) > 0; });
    ASSERT_FALSE(started.empty());
    for (int pid : started) {
      EXPECT_EQ(threads_named(pid, "SkiaGPUWorker"), 0) << "web process " << pid;
      // Without a compositor the page is drawn plainly, by neither of Skia's painters.
      if (app.is_composited()) {
        EXPECT_GT(threads_named(pid, "SkiaCPUWorker"), 0) << "web process " << pid;
      }
    }
  });
}

TEST(SoftwareGl, FollowsMesasVariablesAndTheDeviceNodes) {
  struct Case {
    const char* always_software;
    const char* gallium_driver;
    bool render_node;
    bool software;
  };
  for (const Case& c : {Case{"", "", true, false}, Case{"", "", false, true},
                        Case{"1", "", true, true}, Case{"TRUE", "", true, true},
                        Case{"yes", "", true, true}, Case{"0", "", true, false},
                        Case{"false", "", false, true}, Case{"", "llvmpipe", true, true},
                        Case{"", "softpipe", true, true}, Case{"", "radeonsi", true, false},
                        Case{"", "zink", false, true}})
    EXPECT_EQ(framework::software_gl(c.always_software, c.gallium_driver, c.render_node),
              c.software)
        << '"' << c.always_software << "\" \"" << c.gallium_driver << "\" " << c.render_node;
}

// A see-through window drawn plainly (as the mark window is) and hidden shows nothing of
// what it showed before its hide when shown again soon after: not when its page changed
// while it was hidden, nor when the change comes just after the show.
TEST_F(GtkApp, APlainlyDrawnSeeThroughPageShowsNothingOfItsStateBeforeAHide) {
  run([&](App& app) {
    ASSERT_TRUE(wait_until([&] { return app.is_composited() == compositor_expected(); }));
    WindowOptions under = window("under", "plain.html");
    under.decorations = false;
    under.position = framework::Point{400, 300};
    under.background = framework::Rgba{200, 30, 90, 255};
    ASSERT_TRUE(app.build_window(under));
    WindowOptions over = framework::floating_window("ghost", "ghost.html", "test ghost", {320, 200});
    over.position = framework::Point{400, 300};
    over.visible = true;
    over.focus = false;
    over.unmanaged = true;
    over.plain_drawing = true;
    ASSERT_TRUE(app.build_window(over));
    ASSERT_TRUE(wait_until([&] { return report("ghost") && count("plain") == 1; }));
    constexpr std::uint32_t kRed = 0xE01010;
    auto pause = [&](int ms) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      wait_until([&] { return std::chrono::steady_clock::now() > until; });
    };
    int placed = 0;
    // Placed at once: a hidden page draws no frames to wait for.
    auto place = [&](int x, int y) {
      app.emit_to("ghost", "place",
                  Json{{"x", x}, {"y", y}, {"w", 120}, {"h", 120}, {"n", ++placed}, {"now", true}});
    };
    auto shown_at = [&](int x, int y) { return pixels_of(kRed, 400 + x, 300 + y, 120, 120); };
    const long whole = 14400L * screen_scale() * screen_scale();
    place(20, 20);
    ASSERT_TRUE(wait_until([&] { return shown_at(20, 20) == whole; }));
    pause(300);

    auto w = app.window("ghost");
    w->hide();
    pause(300);
    place(180, 20);
    ASSERT_TRUE(wait_until([&] { return count("placed") == std::size_t(placed); }));
    w->show();
    ASSERT_TRUE(wait_until([&] { return shown_at(180, 20) == whole; }));
    pause(400);
    EXPECT_EQ(shown_at(20, 20), 0) << "the box is still where it was before the hide";

    w->hide();
    pause(300);
    w->show();
    place(20, 60);
    ASSERT_TRUE(wait_until([&] { return shown_at(20, 60) == whole; }));
    pause(400);
    EXPECT_EQ(pixels_of(kRed, 580, 320, 120, 120), 0)
        << "moved just after the show, the box is still where it was before the hide";
  });
}

TEST_F(GtkApp, AWindowForEveryWorkspaceStaysOnAllOfThemWhenShownAgain) {
  run([&](App& app) {
    Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const unsigned long sticky_state = XInternAtom(x11, "_NET_WM_STATE_STICKY", False);
    // Told by the window manager, once it manages the window: on every desktop, in its
    // desktop number or its state.
    auto on_every_desktop = [&](const std::string& title) {
      auto desktop = window_property(title, "_NET_WM_DESKTOP");
      auto state = window_property(title, "_NET_WM_STATE");
      // Xlib hands 32-bit items over as longs, sign-extended.
      return (desktop.size() == 1 && std::uint32_t(desktop[0]) == 0xFFFFFFFFu) ||
             std::ranges::find(state, sticky_state) != state.end();
    };
    // The window manager marks a window it manages as normal (ICCCM WM_STATE).
    auto managed = [&](const std::string& title) {
      auto state = window_property(title, "WM_STATE");
      return !state.empty() && state[0] == 1;
    };

    WindowOptions sticky = window("sticky", "plain.html");
    sticky.visible_on_all_workspaces = true;
    sticky.decorations = false;
    ASSERT_TRUE(app.build_window(sticky));
    ASSERT_TRUE(app.build_window(window("unstuck", "plain.html")));
    ASSERT_TRUE(wait_until([&] { return managed("test sticky") && managed("test unstuck"); }));
    EXPECT_TRUE(wait_until([&] { return on_every_desktop("test sticky"); }));
    EXPECT_FALSE(on_every_desktop("test unstuck"));

    // Hidden and shown again (as the mark window is for every marking), still everywhere.
    auto w = app.window("sticky");
    w->hide();
    ASSERT_TRUE(wait_until([&] { return !managed("test sticky"); }));
    w->show();
    ASSERT_TRUE(wait_until([&] { return managed("test sticky"); }));
    EXPECT_TRUE(wait_until([&] { return on_every_desktop("test sticky"); }));
  });
}

TEST_F(GtkApp, AnUnmanagedWindowIsReadyWhileHiddenAndTakesTheKeyboardWhenFocused) {
  run([&](App& app) {
    WindowOptions keys = window("keys", "keys.html");
    keys.visible = false;
    keys.unmanaged = true;
    keys.decorations = false;
    keys.transparent = true;
    ASSERT_TRUE(app.build_window(keys));
    // Its X window is made with it, so that its first show only maps it.
    GtkWidget* top = GTK_WIDGET(toplevel_titled("test keys"));
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(gtk_widget_get_realized(top));
    ASSERT_TRUE(wait_until([&] { return report("keys ready") != nullptr; }));

    // No window manager hands it the keyboard: it takes it when focused.
    auto w = app.window("keys");
    w->show();
    w->focus();
    Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const ::Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(top));
    EXPECT_TRUE(wait_until([&] {
      ::Window focused = 0;
      int revert = 0;
      XGetInputFocus(x11, &focused, &revert);
      return focused == xid;
    }));
    EXPECT_TRUE(wait_until([&] { return w->is_focused(); }));
    const KeyCode a = XKeysymToKeycode(x11, XK_a);
    XTestFakeKeyEvent(x11, a, True, CurrentTime);
    XTestFakeKeyEvent(x11, a, False, CurrentTime);
    XFlush(x11);
    EXPECT_TRUE(wait_until([&] {
      const Report* key = report("key");
      return key && key->args.value("key", "") == "a";
    }));
    w->hide();
  });
}

}  // namespace
