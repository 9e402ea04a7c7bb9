// The About panel of the tray menu: GTK's own about dialog, one at a time.
#include <gtk/gtk.h>

#include "platform/linux/tray_sni.hpp"

namespace platform::sni {

void show_about(const std::string& name, const std::string& version, const std::string& copyright) {
  static GtkWidget* dialog = nullptr;
  if (!dialog) {
    dialog = gtk_about_dialog_new();
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_hide), nullptr);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  }
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, name.c_str());
  gtk_about_dialog_set_version(about, version.c_str());
  gtk_about_dialog_set_copyright(about, copyright.c_str());
  gtk_about_dialog_set_logo_icon_name(about, "app.brisklet.mac");
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace platform::sni
