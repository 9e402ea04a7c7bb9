// The floor of bench/mark_shortcut.sh: a bare GTK program that, when Alt+Shift+E is pressed
// anywhere (a key grab on the root window), does the work a marking cannot do without:
// captures the whole screen through XShm into a shared segment made at start, then maps a
// pre-built transparent override-redirect window covering the screen; Escape unmaps it.
// Nothing else: no web view, no reading of the front window, no picture encoding.
// "ready" is printed once the window is realised, the segment attached and the keys grabbed.
//
// bare_mark --front: instead, a plain window with some text that stays in front, for the
// benchmark's other program to find as the window the user was working in. SIGUSR1 brings
// it to the front again (a program started after it may have come up over it); "front" is
// printed each time it has the focus.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

GtkWidget* window = nullptr;
KeyCode ask_code = 0;
KeyCode escape_code = 0;
unsigned ask_mods = ShiftMask | Mod1Mask;
XImage* shot = nullptr;
XShmSegmentInfo segment{};

// NumLock (Mod2) and CapsLock would hide a grab made without them.
constexpr unsigned kLocks[] = {0, Mod2Mask, LockMask, Mod2Mask | LockMask};

void grab(Display* d, KeyCode code, unsigned mods, bool on) {
  const Window root = DefaultRootWindow(d);
  for (unsigned locks : kLocks) {
    if (on)
      XGrabKey(d, code, mods | locks, root, True, GrabModeAsync, GrabModeAsync);
    else
      XUngrabKey(d, code, mods | locks, root);
  }
}

GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress) return GDK_FILTER_CONTINUE;
  Display* d = ev->xkey.display;
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  if (ev->xkey.keycode == ask_code && (ev->xkey.state & relevant) == ask_mods &&
      !gtk_widget_get_visible(window)) {
    if (shot) XShmGetImage(d, DefaultRootWindow(d), shot, 0, 0, AllPlanes);
    gtk_widget_show(window);
    grab(d, escape_code, 0, true);
    return GDK_FILTER_REMOVE;
  }
  if (ev->xkey.keycode == escape_code && gtk_widget_get_visible(window)) {
    gtk_widget_hide(window);
    grab(d, escape_code, 0, false);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

gboolean draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
  cairo_paint(cr);
  return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("front");
  std::fflush(stdout);
  return FALSE;
}

gboolean to_front(gpointer w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  gtk_window_present_with_time(GTK_WINDOW(w), gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME);
  return G_SOURCE_CONTINUE;
}

int front() {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_unix_signal_add(SIGUSR1, to_front, w);
  gtk_window_set_title(GTK_WINDOW(w), "Notes — front");
  gtk_window_set_default_size(GTK_WINDOW(w), 640, 400);
  GtkWidget* text = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)),
                           "A window the user was working in, with a little text.", -1);
  gtk_container_add(GTK_CONTAINER(w), text);
  gtk_widget_show_all(w);
  gtk_window_present(GTK_WINDOW(w));
  std::puts("ready");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc > 1 && std::strcmp(argv[1], "--front") == 0) return front();

  GdkScreen* screen = gdk_screen_get_default();
  window = gtk_window_new(GTK_WINDOW_POPUP);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  GdkRectangle area{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  gtk_window_resize(GTK_WINDOW(window), area.width, area.height);
  g_signal_connect(window, "draw", G_CALLBACK(draw), nullptr);
  gtk_widget_realize(window);

  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  // One segment the size of the screen, as the program keeps one for its captures.
  if (XShmQueryExtension(d)) {
    const int s = DefaultScreen(d);
    shot = XShmCreateImage(d, DefaultVisual(d, s), static_cast<unsigned>(DefaultDepth(d, s)),
                           ZPixmap, nullptr, &segment, static_cast<unsigned>(DisplayWidth(d, s)),
                           static_cast<unsigned>(DisplayHeight(d, s)));
  }
  if (shot) {
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shot->bytes_per_line) * shot->height,
                           IPC_CREAT | 0600);
    segment.shmaddr = shot->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(d, &segment);
    XSync(d, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
  }
  if (!shot) {
    std::fputs("bare_mark: no XShm on this display\n", stderr);
    return 1;
  }
  ask_code = XKeysymToKeycode(d, XK_e);
  escape_code = XKeysymToKeycode(d, XK_Escape);
  gdk_window_add_filter(nullptr, on_event, nullptr);
  grab(d, ask_code, ask_mods, true);
  XSync(d, False);
  std::puts("ready");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
