// The keyboard for windows the window manager does not manage (override-redirect): nobody
// else hands it to them, so they take the input focus themselves. Kept apart from the other
// GTK files because Xlib's header defines names (None, Status, True) as macros.
#include <gdk/gdkx.h>

#include "framework/gtk/gtk_internal.hpp"

namespace framework::gtk::detail {

void take_input_focus(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  // The map that came before went out on this connection and needs no window manager, so
  // the window is viewable when the server reaches this request; a window that went away
  // in between only costs an ignored error.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace framework::gtk::detail
