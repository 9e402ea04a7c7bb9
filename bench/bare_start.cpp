// The floor of bench/startup.sh: one bare WebKitGTK view in a window, loading the program's
// own main page (index.html of the built front end, from DIST) the way the program does: from
// a secure custom scheme of the same name, in a web context with its data under fresh XDG
// folders, with a message handler and a small command bridge injected at document start.
// Like the program, the process keeps composited drawing available (the program composes its
// see-through windows) while this view, like the program's main window, is drawn without it.
// Nothing else is built. When the page's first command arrives, "first call" is printed; every
// command is answered with an empty success, so the page goes on as it likes.
//
// bare_start DIST
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string dist;
bool called = false;

const char* content_type(const std::string& path) {
  auto ends = [&](const char* tail) { return g_str_has_suffix(path.c_str(), tail); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".wasm")) return "application/wasm";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((dist + path).c_str(), &body, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (!called) {
    called = true;
    std::puts("first call");
    std::fflush(stdout);
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":null})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

constexpr const char* kBridge = R"JS((() => {
  const channel = window.webkit.messageHandlers.brisklet;
  const listeners = Object.create(null);
  const invoke = (cmd, args) =>
    Promise.resolve(channel.postMessage(JSON.stringify({ cmd, args: args ?? {} })))
      .then((text) => JSON.parse(text).value);
  const dispatch = (event, payload) => { for (const fn of listeners[event] ?? []) fn(payload); };
  Object.defineProperty(window, '__BRISKLET__', {
    value: Object.freeze({ invoke, handlers: listeners, dispatch }),
  });
})();)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bare_start DIST\n", stderr);
    return 2;
  }
  dist = argv[1];
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);

  gchar* data = g_build_filename(g_get_user_data_dir(), "bare_start", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "bare_start", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "brisklet");
  webkit_web_context_register_uri_scheme(context, "brisklet", on_request, nullptr, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", FALSE, "hardware-acceleration-policy",
               WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "brisklet", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::brisklet", G_CALLBACK(on_message),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare start");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings, "user-content-manager", content, nullptr));
  const GdkRGBA background{11 / 255.0, 11 / 255.0, 12 / 255.0, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brisklet://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
