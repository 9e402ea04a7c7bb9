// The pill's desktop side on X11: its GTK windows kept above panels, files dragged onto
// them (XDND, "text/uri-list"), and the other application's window it hands the focus back
// to. Every call runs on the main thread.
#include "platform/linux/pill_x11.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "framework/log.hpp"

namespace platform::x11 {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::platform::linux";
// The key under which the framework's GTK backend binds a window's label to its web view.
constexpr const char* kLabelKey = "brisklet-window-label";

GtkWindow* window_by_label(std::string_view label) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it && !found; it = it->next) {
    if (!GTK_IS_WINDOW(it->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (!child) continue;
    const auto* bound = static_cast<const char*>(g_object_get_data(G_OBJECT(child), kLabelKey));
    if (bound && label == bound) found = GTK_WINDOW(it->data);
  }
  g_list_free(all);
  return found;
}

struct DropSite {
  DropHandler handler;
  bool inside = false;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uris(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  if (!offers_uris(context)) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!site->inside) {
    site->inside = true;
    site->handler(DropEvent{DropKind::Enter, {}});
  } else {
    site->handler(DropEvent{DropKind::Over, {}});
  }
  return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  if (!site->inside) return;
  site->inside = false;
  site->handler(DropEvent{DropKind::Leave, {}});
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!offers_uris(context)) return FALSE;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                 guint, guint time, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  DropEvent event{DropKind::Drop, {}};
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      // Only local files have a path; other addresses are left out.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        event.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  site->inside = false;
  site->handler(event);
}

class X11PillDesktop final : public PillDesktop {
 public:
  void pin(std::string_view label, bool focusable) override {
    GtkWindow* win = window_by_label(label);
    if (!win) return;
    // Utility and notification windows are kept above the ordinary ones by the usual
    // window managers; with "above" and sticky (set by the framework) they stay over the
    // top panel on every workspace.
    if (!gtk_widget_get_mapped(GTK_WIDGET(win)))
      gtk_window_set_type_hint(win, focusable ? GDK_WINDOW_TYPE_HINT_UTILITY
                                              : GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_accept_focus(win, focusable);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
  }

  void accept_file_drops(std::string_view label, DropHandler handler) override {
    GtkWindow* win = window_by_label(label);
    if (!win) {
      framework::log::warn(kTarget, "notch: no window {} to take drops", label);
      return;
    }
    // The web view takes drops for its page; here the window takes them instead, so the
    // paths of the files arrive rather than the page's copies of their contents.
    if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(win))) gtk_drag_dest_unset(view);
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(GTK_WIDGET(win), static_cast<GtkDestDefaults>(0), targets, 1,
                      GDK_ACTION_COPY);
    auto* site = new DropSite{std::move(handler)};
    g_object_set_data_full(G_OBJECT(win), "brisklet-pill-drop", site,
                           [](gpointer p) { delete static_cast<DropSite*>(p); });
    g_signal_connect(win, "drag-motion", G_CALLBACK(on_motion), site);
    g_signal_connect(win, "drag-leave", G_CALLBACK(on_leave), site);
    g_signal_connect(win, "drag-drop", G_CALLBACK(on_drop), site);
    g_signal_connect(win, "drag-data-received", G_CALLBACK(on_received), site);
  }

  std::optional<std::uint64_t> foreign_active_window() override {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !GDK_IS_X11_SCREEN(screen)) return std::nullopt;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(screen);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!active) return std::nullopt;
    const auto xid = static_cast<std::uint64_t>(gdk_x11_window_get_xid(active));
    // One of this process's own windows is none of another application's.
    GdkDisplay* display = gdk_window_get_display(active);
    const bool ours = gdk_x11_window_lookup_for_display(display, xid) != nullptr &&
                      gdk_window_get_window_type(active) != GDK_WINDOW_FOREIGN;
    g_object_unref(active);
    if (ours) return std::nullopt;
    return xid;
  }

  bool activate(std::uint64_t window) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(window));
    if (!foreign) return false;
    // Sends _NET_ACTIVE_WINDOW to the window manager.
    gdk_window_focus(foreign, gdk_x11_display_get_user_time(display));
    g_object_unref(foreign);
    return true;
  }
};

}  // namespace

std::shared_ptr<PillDesktop> open_pill_desktop() { return std::make_shared<X11PillDesktop>(); }

}  // namespace platform::x11
