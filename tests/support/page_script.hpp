#pragma once
// Scripts run in the documents of the real program's pages, for window tests on the GTK
// backend: the view that shows a page, and what a script gives there.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.hpp"

namespace test_support {

// The web view showing `page` ("/task.html"); main thread.
inline WebKitWebView* view_showing(const std::string& page) {
  WebKitWebView* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && std::string_view(uri).ends_with(page)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(all);
  return found;
}

namespace detail {
using Evaluated = std::promise<std::optional<std::string>>;

inline void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Evaluated>> done(static_cast<std::shared_ptr<Evaluated>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::optional<std::string> text;
  if (value) {
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  (*done)->set_value(std::move(text));
}
}  // namespace detail

// The string `script` gives in the document of `page`, run from the main thread and waited
// for up to 20 s; none when the page is not there, the script failed or gave no string.
inline std::optional<std::string> string_in_page(framework::App& app, const std::string& page,
                                                 const std::string& script) {
  auto done = std::make_shared<detail::Evaluated>();
  auto answer = done->get_future();
  if (!app.post([done, page, script] {
        WebKitWebView* view = view_showing(page);
        if (!view) {
          done->set_value(std::nullopt);
          return;
        }
        webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr,
                                            nullptr, nullptr, detail::on_evaluated,
                                            new std::shared_ptr<detail::Evaluated>(done));
      }))
    return std::nullopt;
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace test_support
