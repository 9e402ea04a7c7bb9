// The About panel of the tray menu: GTK's own about dialog, one at a time.
#include <gtk/gtk.h>

#include "platform/linux/tray_sni.hpp"

extern "C" {
extern const unsigned char brisklet_logo_png_start[];
extern const unsigned char brisklet_logo_png_end[];
}

namespace platform::sni {
namespace {

constexpr const char* kIconName = "app.brisklet.mac";
constexpr int kLogoSize = 128;

// The program's own picture, for a copy that is not installed (the icon theme does not know
// its name then, and the dialog would show the theme's "image missing" picture).
GdkPixbuf* linked_logo() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const auto size = static_cast<gsize>(brisklet_logo_png_end - brisklet_logo_png_start);
  GdkPixbuf* logo = nullptr;
  if (gdk_pixbuf_loader_write(loader, brisklet_logo_png_start, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader))
      logo = gdk_pixbuf_scale_simple(full, kLogoSize, kLogoSize, GDK_INTERP_HYPER);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return logo;
}

}  // namespace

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
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
    gtk_about_dialog_set_logo_icon_name(about, kIconName);
  } else if (GdkPixbuf* logo = linked_logo()) {
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace platform::sni
