// The floor of the idle-memory benchmark: a bare GTK program with WebKitGTK views and
// nothing else. bare_views RELATED [ISOLATED]: RELATED views in one web process (related to
// the first, as the program's windows are), ISOLATED views each in a web context and process
// of its own, every one with a trivial page. The first window is shown, the rest built and
// hidden; "ready" is printed once every page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int pending = 0;

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--pending == 0) {
    std::puts("ready");
    std::fflush(stdout);
  }
}

GtkWidget* add_window(GtkWidget* view, bool show) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  ++pending;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>brisklet</p>", "about:blank");
  if (show) gtk_widget_show_all(window);
  else gtk_widget_realize(window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int related = argc > 1 ? std::atoi(argv[1]) : 1;
  const int isolated = argc > 2 ? std::atoi(argv[2]) : 0;
  WebKitWebView* first = nullptr;
  for (int i = 0; i < related; ++i) {
    GtkWidget* view = first ? webkit_web_view_new_with_related_view(first) : webkit_web_view_new();
    if (!first) first = WEBKIT_WEB_VIEW(view);
    add_window(view, i == 0);
  }
  for (int i = 0; i < isolated; ++i) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    add_window(view, false);
  }
  gtk_main();
}
