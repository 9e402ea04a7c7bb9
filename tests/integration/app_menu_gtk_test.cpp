// The app menu's keys on a real GTK window: Ctrl+W, Ctrl+Q and F11 act before the window
// sees them; other keys pass.
// GoogleTest before X11, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <string>

#include "framework/gtk/gtk_app_menu.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the GTK loop until `done` holds or the limit passes.
::testing::AssertionResult spin_until(const std::function<bool()>& done, const char* what,
                                      std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return ::testing::AssertionFailure() << "gave up after " << limit.count() << " ms waiting for " << what;
    gtk_main_iteration_do(FALSE);
  }
  return ::testing::AssertionSuccess();
}

// Presses and lets go of `key` (with Control when asked) through XTest, as a keyboard would.
bool press(guint keysym, bool control) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode ctrl = XKeysymToKeycode(d, GDK_KEY_Control_L);
  const KeyCode code = XKeysymToKeycode(d, keysym);
  if (!code) return false;
  if (control) XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  XFlush(d);
  return true;
}

struct Seen {
  int closes = 0, quits = 0, deletes = 0, keys = 0;
  bool take_close = true;
};

TEST(AppMenuKeys, ActBeforeTheWindowAndLetOtherKeysThrough) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Seen seen;
  framework::gtk::install_app_menu({[&] {
                                      ++seen.closes;
                                      return seen.take_close;
                                    },
                                    [&] { ++seen.quits; }});
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
    ++static_cast<Seen*>(p)->deletes;
    return TRUE;  // kept, as the program hides instead
  }), &seen);
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer p) -> gboolean {
    if (!key->is_modifier) ++static_cast<Seen*>(p)->keys;
    return FALSE;
  }), &seen);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }, "the window to be active"));
  gtk_widget_grab_focus(entry);

  ASSERT_TRUE(press(GDK_KEY_q, true));
  ASSERT_TRUE(spin_until([&] { return seen.quits == 1; }, "Ctrl+Q"));

  ASSERT_TRUE(press(GDK_KEY_w, true));
  ASSERT_TRUE(spin_until([&] { return seen.closes == 1; }, "Ctrl+W taken by the program"));
  seen.take_close = false;
  ASSERT_TRUE(press(GDK_KEY_w, true));
  ASSERT_TRUE(spin_until([&] { return seen.deletes == 1; }, "Ctrl+W as the window's close request"));
  EXPECT_EQ(seen.keys, 0);  // none of the menu's keys reached the window

  ASSERT_TRUE(press(GDK_KEY_w, false));
  ASSERT_TRUE(spin_until([&] { return seen.keys >= 1; }, "a plain key to reach the window"));
  EXPECT_EQ(seen.closes, 2);

  auto fullscreen = [&] {
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  };
  ASSERT_TRUE(press(GDK_KEY_F11, false));
  ASSERT_TRUE(spin_until(fullscreen, "full screen"));
  ASSERT_TRUE(press(GDK_KEY_F11, false));
  ASSERT_TRUE(spin_until([&] { return !fullscreen(); }, "full screen to end"));
  gtk_widget_destroy(window);
}

}  // namespace
