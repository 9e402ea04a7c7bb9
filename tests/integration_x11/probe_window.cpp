// A small GTK window for the accessibility tests: a text entry with a selection (focused),
// a text view, and a button "Reply" that says "pressed" when it is pressed. SIGUSR1 moves
// the focus to the text view. Prints "ready" once the window is on screen.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {

GtkWidget* view = nullptr;

gboolean focus_view(gpointer) {
  gtk_widget_grab_focus(view);
  std::puts("focused");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

void pressed(GtkButton*, gpointer) {
  std::puts("pressed");
  std::fflush(stdout);
}

gboolean mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Probe window");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), "hello selected world");
  view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "notes in the view", -1);
  GtkWidget* button = gtk_button_new_with_label("Reply");
  g_signal_connect(button, "clicked", G_CALLBACK(pressed), nullptr);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  g_unix_signal_add(SIGUSR1, focus_view, nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 6, 14);
  gtk_main();
  return 0;
}
