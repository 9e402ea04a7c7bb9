// The floor of the idle-memory benchmark: a bare GTK program with WebKitGTK views and
// nothing else, with the program's windows and each view drawn the way the program draws
// its own. bare_views [--isolated N] W,H,KIND,SHOWN...: one window of W×H points per
// argument; KIND "see" is a see-through view (a window with the screen's alpha visual and a
// clear page, drawn with accelerated compositing while it is on the screen and a compositor
// runs), anything else a plain view drawn without it; SHOWN 1 maps the window, 0 builds,
// realises and hides it, as the program keeps its windows. All of them share one web
// process (related to the first, as the program's windows are); N more see-through views
// each have a web context and process of their own, composed for as long as they live.
// Every page is trivial; "ready" is printed once every one has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int pending = 0;

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--pending == 0) {
    std::puts("ready");
    std::fflush(stdout);
  }
}

WebKitSettings* settings_with(WebKitHardwareAccelerationPolicy policy) {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "hardware-acceleration-policy", policy, nullptr);
  return settings;
}

void add_window(GtkWidget* view, int width, int height, bool see_through, bool show) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (see_through) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(screen));
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  ++pending;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>brisklet</p>", "about:blank");
  if (show) {
    gtk_widget_show_all(window);
  } else {
    gtk_widget_show(view);
    gtk_widget_realize(window);
    gtk_widget_realize(view);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  WebKitSettings* plain = settings_with(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitSettings* clear = settings_with(composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitWebView* first = nullptr;
  int isolated = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--isolated") == 0 && i + 1 < argc) {
      isolated = std::atoi(argv[++i]);
      continue;
    }
    int width = 0, height = 0, shown = 0;
    char kind[16] = {};
    if (std::sscanf(argv[i], "%d,%d,%15[a-z],%d", &width, &height, kind, &shown) != 4) {
      std::fprintf(stderr, "bare_views: not a window: %s\n", argv[i]);
      return 2;
    }
    const bool see_through = std::strcmp(kind, "see") == 0;
    WebKitSettings* settings = see_through && shown == 1 ? clear : plain;
    GObject* view = first ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                                  "settings", settings, nullptr))
                          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "settings", settings, nullptr));
    if (!first) first = WEBKIT_WEB_VIEW(view);
    add_window(GTK_WIDGET(view), width, height, see_through, shown == 1);
  }
  for (int i = 0; i < isolated; ++i) {
    WebKitWebContext* own = webkit_web_context_new_ephemeral();
    GObject* view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", own, "settings",
                                          clear, nullptr));
    add_window(GTK_WIDGET(view), 480, 320, true, false);
  }
  if (pending == 0) std::puts("ready");
  gtk_main();
}
