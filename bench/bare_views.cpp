// The floor of the idle-memory benchmark: a bare GTK program with WebKitGTK views and
// nothing else, each drawn the way the program draws its own. bare_views OPAQUE SEE_THROUGH
// [ISOLATED] [SHOWN]: OPAQUE plain views and SEE_THROUGH see-through ones (a window with the
// screen's alpha visual and a clear page, drawn with accelerated compositing while a
// compositor runs; the opaque ones without it), all in one web process (related to the
// first, as the program's windows are); ISOLATED see-through views each in a web context and
// process of its own; every one with a trivial page. The first opaque window and the first
// SHOWN - 1 see-through ones are shown, the rest built, realised and hidden; "ready" is
// printed once every page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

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

void add_window(GtkWidget* view, bool show, bool see_through) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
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
  const int opaque = argc > 1 ? std::atoi(argv[1]) : 1;
  const int see_through = argc > 2 ? std::atoi(argv[2]) : 0;
  const int isolated = argc > 3 ? std::atoi(argv[3]) : 0;
  const int shown = argc > 4 ? std::atoi(argv[4]) : 1;
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  WebKitSettings* plain = settings_with(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitSettings* clear = settings_with(composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitWebView* first = nullptr;
  auto related = [&](WebKitSettings* settings) {
    GObject* view = first ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                                  "settings", settings, nullptr))
                          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "settings", settings, nullptr));
    if (!first) first = WEBKIT_WEB_VIEW(view);
    return GTK_WIDGET(view);
  };
  for (int i = 0; i < opaque; ++i) add_window(related(plain), i == 0, false);
  for (int i = 0; i < see_through; ++i) add_window(related(clear), i < shown - 1, true);
  for (int i = 0; i < isolated; ++i) {
    WebKitWebContext* own = webkit_web_context_new_ephemeral();
    GObject* view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", own, "settings",
                                          clear, nullptr));
    add_window(GTK_WIDGET(view), false, true);
  }
  gtk_main();
}
