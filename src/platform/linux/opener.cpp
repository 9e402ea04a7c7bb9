// Opening links with the desktop's default handler: GIO's default application for the
// scheme, else xdg-open, started with an argument vector (never a shell).
#include <gio/gio.h>

#include "platform/opener.hpp"

namespace platform {

std::expected<void, std::string> desktop_open_url(const std::string& url) {
  if (!is_openable_link(url)) return std::unexpected(std::string("Only web and mail links can be opened."));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string first = error && error->message ? error->message : "no default application";
  if (error) g_error_free(error);
  error = nullptr;

  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &error))
    return {};
  if (error) g_error_free(error);
  return std::unexpected("Couldn't open the link: " + first);
}

std::expected<void, std::string> desktop_reveal_file(const std::filesystem::path& file,
                                                     const FolderOpener& open_folder) {
  std::string why = "no session bus";
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    GFile* g = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(g);
    g_object_unref(g);
    const gchar* uris[] = {uri, nullptr};
    // The file manager may be started for the call (bus activation): a few seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 4000, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error) {
    why = error->message ? error->message : why;
    g_error_free(error);
  }
  if (!open_folder) return std::unexpected("Couldn't show the file: " + why);
  return open_folder(file.parent_path());
}

std::expected<void, std::string> desktop_open_file(const std::filesystem::path& file) {
  GFile* g = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(g);
  g_object_unref(g);
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return {};
  std::string why = error && error->message ? error->message : "no default application";
  if (error) g_error_free(error);
  std::error_code ec;
  const char* what = std::filesystem::is_directory(file, ec) ? "folder" : "file";
  return std::unexpected(std::string("Couldn't open the ") + what + ": " + why);
}

}  // namespace platform
