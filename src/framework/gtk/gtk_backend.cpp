#include "framework/gtk/gtk_backend.hpp"

#include <algorithm>
#include <cstdlib>

#include "framework/gtk/gtk_internal.hpp"

namespace framework::gtk {

std::unique_ptr<framework::Backend> make_backend() {
  return std::make_unique<detail::GtkBackend>();
}

}  // namespace framework::gtk

namespace framework::gtk::detail {
namespace {

struct MainCall {
  std::function<void()> fn;
};

gboolean run_main_call(gpointer data) {
  static_cast<MainCall*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void delete_main_call(gpointer data) { delete static_cast<MainCall*>(data); }

// Pages only ever talk to these schemes; an isolated page has no network at all, so its
// http(s) and web socket traffic goes to a proxy address where nothing answers.
constexpr const char* kNoNetworkProxy = "http://127.0.0.1:1";

void secure_scheme(WebKitWebContext* context, const char* name) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so pages on it are a secure context; CORS-enabled, so module scripts and
  // fetch() work on it.
  webkit_security_manager_register_uri_scheme_as_secure(security, name);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_asset(request, **static_cast<std::shared_ptr<AssetScheme>*>(data));
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_app_scheme(request, **static_cast<std::shared_ptr<AppScheme>*>(data));
}

template <class T>
void delete_shared(gpointer data) {
  delete static_cast<std::shared_ptr<T>*>(data);
}

std::string user_dir(const char* base, const std::string& identifier) {
  char* path = g_build_filename(base, identifier.c_str(), "webkit", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

void on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_call, new MainCall{std::move(fn)},
                  delete_main_call);
}

std::string label_of(WebKitWebView* view) {
  if (!view) return {};
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? label : "";
}

bool scheme_allowed(const char* uri, const std::vector<std::string>& schemes) {
  if (!uri) return false;
  char* scheme = g_uri_parse_scheme(uri);
  if (!scheme) return false;
  std::string name = scheme;
  g_free(scheme);
  if (name == "about") return true;
  return std::find(schemes.begin(), schemes.end(), name) != schemes.end();
}

// ---- the backend --------------------------------------------------------------------------

struct GtkBackend::Task {
  GtkBackend* owner;
  std::uint64_t id;
  std::function<void()> fn;
};

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
  drop_pending();
  if (bridge_) webkit_user_script_unref(bridge_);
  if (isolated_bridge_) webkit_user_script_unref(isolated_bridge_);
  if (settings_) g_object_unref(settings_);
  if (accelerated_settings_) g_object_unref(accelerated_settings_);
  if (context_) g_object_unref(context_);
}

std::expected<void, std::string> GtkBackend::check() {
  // Windows are placed with absolute coordinates, which only X11 offers; under Wayland
  // the program runs through XWayland unless told otherwise.
  if (!std::getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(std::string("no display to open windows on (is DISPLAY set?)"));
  return {};
}

void GtkBackend::init(const BackendConfig& config, BackendHost& host) {
  host_ = &host;
  main_thread_ = std::this_thread::get_id();
  if (!std::getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11");
  // Both names are set once per process; a later backend (tests build several) keeps them.
  static std::once_flag named;
  std::call_once(named, [&] {
    if (!g_get_prgname() && !config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());
  });
  gtk_init(nullptr, nullptr);
  initialised_ = true;

  if (config.default_window_icon.size() == 32 * 32 * 4) {
    GBytes* bytes = g_bytes_new(config.default_window_icon.data(), config.default_window_icon.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  if (config.identifier.empty()) {
    context_ = webkit_web_context_new_ephemeral();
  } else {
    std::string data = user_dir(g_get_user_data_dir(), config.identifier);
    std::string cache = user_dir(g_get_user_cache_dir(), config.identifier);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }

  secure_scheme(context_, std::string(kAssetScheme).c_str());
  auto* assets = new std::shared_ptr<AssetScheme>(
      std::make_shared<AssetScheme>(AssetScheme{config.assets, config.security}));
  webkit_web_context_register_uri_scheme(context_, std::string(kAssetScheme).c_str(),
                                         on_asset_request, assets,
                                         delete_shared<AssetScheme>);

  // Two settings objects, alike but for the drawing. Views drawn without accelerated
  // compositing need a fraction of the memory, but WebKit paints each update of such a view
  // over what it showed before: where a see-through page turns clear (a panel that got
  // shorter, a caption that moved), the old pixels stay on the screen. A view that is
  // see-through on the screen is drawn with accelerated compositing, which composes every
  // frame anew; opaque and off-screen views keep the cheap drawing. The views of both
  // still share one web process (related views).
  auto make_settings = [](WebKitHardwareAccelerationPolicy policy) {
    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE,
                 "javascript-can-open-windows-automatically", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE,
                 "hardware-acceleration-policy", policy, nullptr);
    if (const char* console = std::getenv("BRISKLET_WEB_CONSOLE"); console && *console == '1')
      g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
    return settings;
  };
  settings_ = make_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  accelerated_settings_ = make_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);

  bridge_ = webkit_user_script_new(bridge_script(false).c_str(),
                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                   nullptr);
  isolated_bridge_ = webkit_user_script_new(bridge_script(true).c_str(),
                                            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                            nullptr, nullptr);
}

void GtkBackend::register_scheme(const std::string& name, SchemeHandler handler) {
  auto scheme = std::make_shared<AppScheme>(
      AppScheme{name, std::make_shared<SchemeHandler>(std::move(handler))});
  schemes_.push_back(scheme);
  if (!context_) return;
  secure_scheme(context_, name.c_str());
  webkit_web_context_register_uri_scheme(context_, name.c_str(), on_app_request,
                                         new std::shared_ptr<AppScheme>(scheme),
                                         delete_shared<AppScheme>);
}

void GtkBackend::register_app_schemes(WebKitWebContext* context) {
  for (const auto& scheme : schemes_) {
    secure_scheme(context, scheme->name.c_str());
    webkit_web_context_register_uri_scheme(context, scheme->name.c_str(), on_app_request,
                                           new std::shared_ptr<AppScheme>(scheme),
                                           delete_shared<AppScheme>);
  }
}

WebKitWebContext* GtkBackend::new_isolated_context(std::uint32_t memory_limit_mb) {
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* memory = nullptr;
  if (memory_limit_mb > 0) {
    // The process frees what it can from 80 % of the limit on, and is ended at the limit.
    // Its memory is looked at twenty times a second (between the page's tasks), so that a
    // page that grabs memory fast gets little past the limit, and soon after it did.
    memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, memory_limit_mb);
    // The strict threshold first: each must stay above the conservative one when set.
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.8);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.05);
  }
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  manager, "memory-pressure-settings", memory,
                                                  nullptr));
  if (memory) webkit_memory_pressure_settings_free(memory);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kNoNetworkProxy, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy);
  webkit_network_proxy_settings_free(proxy);
  g_object_unref(manager);  // the context keeps its own reference
  register_app_schemes(context);
  return context;
}

std::vector<std::string> GtkBackend::allowed_schemes(bool isolated) const {
  std::vector<std::string> out;
  if (!isolated) out.emplace_back(kAssetScheme);
  for (const auto& scheme : schemes_) out.push_back(scheme->name);
  return out;
}

WebKitWebView* GtkBackend::related_view() const {
  return shared_views_.empty() ? nullptr : shared_views_.front();
}

void GtkBackend::add_shared_view(WebKitWebView* view) { shared_views_.push_back(view); }

void GtkBackend::remove_shared_view(WebKitWebView* view) {
  std::erase(shared_views_, view);
}

std::unique_ptr<BackendWindow> GtkBackend::create_window(const WindowOptions& options) {
  if (!initialised_) return nullptr;
  return make_window(*this, options);
}

// ---- the loop -----------------------------------------------------------------------------

gboolean GtkBackend::run_task(gpointer data) {
  auto* task = static_cast<Task*>(data);
  {
    std::lock_guard lock(task->owner->mutex_);
    task->owner->pending_.erase(task->id);
  }
  task->fn();
  return G_SOURCE_REMOVE;
}

void GtkBackend::drop_task(gpointer data) { delete static_cast<Task*>(data); }

bool GtkBackend::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  auto* task = new Task{this, next_task_++, std::move(fn)};
  // Default priority, as g_main_context_invoke uses: replies and posted work do not wait
  // behind redraws.
  guint source = g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task, drop_task);
  pending_.emplace(task->id, source);
  return true;
}

void GtkBackend::drop_pending() {
  std::vector<guint> sources;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (auto& [id, source] : pending_) sources.push_back(source);
    pending_.clear();
  }
  // Outside the lock: dropping a task destroys what it held, which may post again.
  for (guint source : sources) g_source_remove(source);
}

int GtkBackend::run(std::function<void()> on_ready) {
  if (!quit_requested_.load()) {
    enqueue(std::move(on_ready));
    gtk_main();
  }
  // Work that never ran is dropped, so whoever waits for it learns that it will not run.
  drop_pending();
  return code_.load();
}

void GtkBackend::quit(int code) {
  code_.store(code);
  if (quit_requested_.exchange(true)) return;
  auto stop = [] {
    if (gtk_main_level() > 0) gtk_main_quit();
  };
  if (is_main_thread() && gtk_main_level() > 0)
    stop();
  else
    enqueue(stop);
}

bool GtkBackend::post(std::function<void()> task) { return enqueue(std::move(task)); }

bool GtkBackend::is_main_thread() const {
  return initialised_ && std::this_thread::get_id() == main_thread_;
}

}  // namespace framework::gtk::detail

namespace framework::gtk::detail {

std::vector<MonitorInfo> GtkBackend::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    const double scale = gdk_monitor_get_scale_factor(m);
    // GDK speaks application pixels; the screen's own pixels are that times the scale.
    out.push_back({{g.x * scale, g.y * scale, g.width * scale, g.height * scale},
                   {w.x * scale, w.y * scale, w.width * scale, w.height * scale},
                   scale,
                   gdk_monitor_is_primary(m) != FALSE});
  }
  return out;
}

std::string GtkBackend::engine_version() const {
  // The library's own numbers, as loaded at run time (not the headers built against).
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

bool GtkBackend::is_composited() const {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

std::optional<Point> GtkBackend::pointer_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  const double scale = m ? gdk_monitor_get_scale_factor(m) : 1;
  return Point{x * scale, y * scale};
}

}  // namespace framework::gtk::detail
