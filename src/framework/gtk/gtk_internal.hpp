#pragma once
// Shared between the files of the GTK backend only; never included from outside it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend.hpp"

namespace framework::gtk::detail {

// Runs `fn` now when the calling thread owns the main context (the main thread while the
// loop runs), otherwise queues it there. Unlike Backend::post it never drops the work, so
// it is what releases WebKit objects that other threads held.
void on_main(std::function<void()> fn);

// The script every top frame gets before its own scripts run: window.__BRISKLET__.
// `handover`: the page's own first script may take the channel over (an isolated page that
// runs code it did not write keeps the command function to itself).
std::string bridge_script(bool handover);

// The path of a scheme request as a lookup key: starts with "/", no query, no fragment,
// percent escapes decoded.
std::string request_path(WebKitURISchemeRequest* request);
// The query of a request URI, without the "?".
std::string request_query(const std::string& uri);
// Answers a scheme request with `response`. Main thread.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response);

// What the asset scheme needs to answer, kept apart from the backend so a request that
// arrives late never reaches a backend that is gone.
struct AssetScheme {
  std::shared_ptr<const AssetProvider> assets;
  SecurityConfig security;
};
void serve_asset(WebKitURISchemeRequest* request, const AssetScheme& scheme);

struct AppScheme {
  std::string name;
  std::shared_ptr<SchemeHandler> handler;
};
void serve_app_scheme(WebKitURISchemeRequest* request, const AppScheme& scheme);

// Gives the keyboard to a mapped top-level window directly (X11 only; elsewhere nothing).
void take_input_focus(GtkWidget* window);

// Leaves in a view's context menu only the items that edit or copy (no navigation), and no
// separator at either end or twice in a row.
void keep_editing_items(WebKitContextMenu* menu);

// The window label bound to a web view.
inline constexpr const char* kLabelKey = "brisklet-window-label";
std::string label_of(WebKitWebView* view);

// True when `uri`'s scheme is one of `schemes` (or the harmless about: pages).
bool scheme_allowed(const char* uri, const std::vector<std::string>& schemes);

class GtkWindowImpl;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  std::expected<void, std::string> check() override;
  void init(const BackendConfig& config, BackendHost& host) override;
  void register_scheme(const std::string& name, SchemeHandler handler) override;
  std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<Point> pointer_position() const override;
  bool is_composited() const override;
  std::string engine_version() const override;

  // For the windows, main thread only.
  BackendHost& host() { return *host_; }
  // The settings of a view: accelerated compositing for a view that is see-through on the
  // screen, the cheaper drawing without it for every other one.
  WebKitSettings* settings(bool accelerated) const {
    return accelerated ? accelerated_settings_ : settings_;
  }
  WebKitUserScript* bridge() const { return bridge_; }
  WebKitUserScript* isolated_bridge() const { return isolated_bridge_; }
  WebKitWebContext* shared_context() const { return context_; }
  // A new context of its own for an isolated window: ephemeral, no network, only the
  // application's schemes; its web process is ended past `memory_limit_mb` (0: none).
  // The caller owns the reference.
  WebKitWebContext* new_isolated_context(std::uint32_t memory_limit_mb);
  // Schemes a window may navigate to.
  std::vector<std::string> allowed_schemes(bool isolated) const;
  // Views of the shared context, oldest first; new views are related to the first.
  WebKitWebView* related_view() const;
  void add_shared_view(WebKitWebView* view);
  void remove_shared_view(WebKitWebView* view);

 private:
  struct Task;
  static gboolean run_task(gpointer data);
  static void drop_task(gpointer data);
  bool enqueue(std::function<void()> fn);
  void drop_pending();
  void register_app_schemes(WebKitWebContext* context);

  BackendHost* host_ = nullptr;
  std::thread::id main_thread_;
  bool initialised_ = false;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitSettings* accelerated_settings_ = nullptr;
  WebKitUserScript* bridge_ = nullptr;
  WebKitUserScript* isolated_bridge_ = nullptr;
  std::vector<std::shared_ptr<AppScheme>> schemes_;
  std::vector<WebKitWebView*> shared_views_;

  std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t next_task_ = 1;
  std::map<std::uint64_t, guint> pending_;  // task id -> idle source, not yet run
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> code_{0};
};

std::unique_ptr<BackendWindow> make_window(GtkBackend& backend, const WindowOptions& options);

}  // namespace framework::gtk::detail
