// A small GTK window for the accessibility tests: a text entry with a selection (focused),
// a text view, and a button "Reply" that says "pressed" when it is pressed and then, as a
// mail page opens its reply box, empties the text view and gives it the focus. Each change
// of the view's text is printed as "text: " and the text. SIGUSR1 moves the focus to the
// text view. Prints "ready" once the window is on screen.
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
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", -1);
  gtk_widget_grab_focus(view);
}

void changed(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::printf("text: %s\n", text);
  std::fflush(stdout);
  g_free(text);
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
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(changed), nullptr);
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
