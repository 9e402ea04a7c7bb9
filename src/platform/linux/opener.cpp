// Opening links and files with the desktop's default handler: GIO's default application for
// the scheme, else (links) xdg-open, started with an argument vector (never a shell); and
// showing a file in the file manager over the session bus without waiting for its answer.
#include <gio/gio.h>

#include <memory>
#include <utility>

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

namespace {

// A reveal under way, from the bus's connection to the file manager's answer.
struct Reveal {
  std::filesystem::path file;
  FolderOpener open_folder;
  RevealDone done;
};

// The file manager did not show the file (`error`, taken): its folder opens instead, else
// the reveal ends with why.
void fall_back(std::unique_ptr<Reveal> reveal, GError* error) {
  std::string why = "no session bus";
  if (error) {
    // A file manager's own error reads as its message, without the D-Bus error's name.
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    if (error->message && *error->message) why = error->message;
    g_error_free(error);
  }
  if (!reveal->open_folder) return reveal->done(std::unexpected("Couldn't show the file: " + why));
  reveal->done(reveal->open_folder(reveal->file.parent_path()));
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) return fall_back(std::move(reveal), error);
  g_variant_unref(reply);
  reveal->done({});
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) return fall_back(std::move(reveal), error);
  GFile* g = g_file_new_for_path(reveal->file.c_str());
  gchar* uri = g_file_get_uri(g);
  g_object_unref(g);
  const gchar* uris[] = {uri, nullptr};
  // The file manager may be started for the call (bus activation): a few seconds, after
  // which the folder opens instead.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 4000, nullptr, on_shown, reveal.release());
  g_free(uri);
  g_object_unref(bus);
}

}  // namespace

void desktop_reveal_file(const std::filesystem::path& file, FolderOpener open_folder,
                         RevealDone done) {
  // Both steps answer on the calling thread's default main context: the main loop's.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus,
            new Reveal{file, std::move(open_folder), std::move(done)});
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
