// The app menu's keys: one GDK event filter in front of every window, so that the keys act
// before a page sees them, whichever window or view has the focus.
#include "framework/gtk/gtk_app_menu.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace framework::gtk {
namespace {

std::unique_ptr<AppMenu>& current() {
  static std::unique_ptr<AppMenu> menu;
  return menu;
}

GtkWindow* toplevel_of(GdkWindow* window) {
  if (!window) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
  if (!widget || !GTK_IS_WIDGET(widget)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// True when the key was one of the menu's and has been acted on.
bool menu_key(GdkEventKey* key) {
  auto& menu = current();
  if (!menu) return false;
  const auto mods = key->state & gtk_accelerator_get_default_mod_mask();
  const guint k = gdk_keyval_to_lower(key->keyval);
  GtkWindow* window = toplevel_of(key->window);
  if (mods == GDK_CONTROL_MASK && k == GDK_KEY_w) {
    if (menu->close && menu->close()) return true;
    if (window) gtk_window_close(window);
    return true;
  }
  if (mods == GDK_CONTROL_MASK && k == GDK_KEY_q) {
    if (menu->quit) menu->quit();
    return true;
  }
  if (mods == 0 && key->keyval == GDK_KEY_F11 && window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
      gtk_window_unfullscreen(window);
    else
      gtk_window_fullscreen(window);
    return true;
  }
  return false;
}

void filter(GdkEvent* event, gpointer) {
  if (event->type == GDK_KEY_PRESS && menu_key(&event->key)) return;
  gtk_main_do_event(event);
}

}  // namespace

void install_app_menu(AppMenu menu) {
  current() = std::make_unique<AppMenu>(std::move(menu));
  gdk_event_handler_set(filter, nullptr, nullptr);
}

}  // namespace framework::gtk
