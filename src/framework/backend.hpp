#pragma once
// The interface both backends implement: the GTK/WebKit one that ships, and the headless
// one the tests drive. The App (app.hpp) holds all policy; a backend only moves windows,
// pages and messages.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "framework/assets.hpp"
#include "framework/scheme.hpp"
#include "framework/security.hpp"
#include "framework/window.hpp"

namespace framework {

// One display as the window system reports it, in screen pixels.
struct MonitorInfo {
  Rect frame;
  Rect work_area;
  double scale = 1.0;
  bool primary = false;
};

// Called by the backend on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A page sent `message` (JSON text: {"cmd": …, "args": …}). `page_url` is the URL of the
  // page that sent it. `reply` takes the reply as JSON text and must be called on the main
  // thread, exactly once.
  virtual void on_page_message(const std::string& window_label, const std::string& page_url,
                               std::string message,
                               std::function<void(std::string reply_json)> reply) = 0;
  virtual void on_window_event(const std::string& window_label, WindowEvent& event) = 0;
  // A page started loading anew: listeners it had registered are gone.
  virtual void on_page_load_started(const std::string& window_label) = 0;
  // The user asked to reopen the app (nothing on Linux sends this today but the tests).
  virtual void on_reopen() = 0;
};

struct BackendConfig {
  std::string identifier;
  std::string product_name;
  SecurityConfig security;
  std::shared_ptr<const AssetProvider> assets;
  std::vector<std::uint8_t> default_window_icon;  // 32×32 RGBA; empty for none
};

// The scheme that serves the embedded front end: brisklet://localhost/<key>.
inline constexpr std::string_view kAssetScheme = "brisklet";
std::string asset_url(std::string_view key);  // "index.html" -> "brisklet://localhost/index.html"

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether the backend can run here at all (a display to open, …); asked before init.
  virtual std::expected<void, std::string> check() { return {}; }
  virtual void init(const BackendConfig& config, BackendHost& host) = 0;
  // Schemes are registered after init and before the first window.
  virtual void register_scheme(const std::string& name, SchemeHandler handler) = 0;
  virtual std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) = 0;
  // Runs the main loop on the calling thread until quit(); returns the exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  // May be called from any thread.
  virtual void quit(int code) = 0;
  // Runs `task` on the main thread soon. May be called from any thread; false once the
  // loop is gone.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // The displays and the mouse pointer, main thread only; empty where the backend has none.
  virtual std::vector<MonitorInfo> monitors() const { return {}; }
  virtual std::optional<Point> pointer_position() const { return std::nullopt; }
  // Whether a compositor blends transparent windows with what is under them; without one
  // a transparent window shows whatever its page leaves unpainted as an opaque colour.
  virtual bool is_composited() const { return true; }
  // The version of the engine that draws the pages ("2.44.3"); empty where there is none.
  // Any thread.
  virtual std::string engine_version() const { return {}; }
};

}  // namespace framework
