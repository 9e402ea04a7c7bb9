#pragma once
// Window descriptions and the backend side of a window. Modules never hold a BackendWindow;
// they use framework::Window (app.hpp), which can be used from any thread.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/geometry.hpp"

namespace framework {

struct WindowOptions {
  std::string label;
  // A key of the embedded front end ("index.html", "pill.html#zone") or a full URL on a
  // scheme the application registered ("blhq://localhost/stage").
  std::string url;
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Point> position;
  bool center = false;
  bool visible = false;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  // Shown on every workspace (virtual desktop), not only the one that was current.
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool focus = true;
  bool hidden_title = false;
  bool dark_theme = false;
  std::optional<Rgba> background;
  // Own web context and process, no network: for pages that run code we did not write.
  bool isolated = false;
};

// A window that floats over the desktop rather than being one of its own: borderless and
// transparent, fixed in size, kept above the others on every workspace, without a taskbar
// entry, and hidden until shown.
inline WindowOptions floating_window(std::string label, std::string url, std::string title,
                                     Size size) {
  WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(url);
  o.title = std::move(title);
  o.size = size;
  o.resizable = false;
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.visible_on_all_workspaces = true;
  o.skip_taskbar = true;
  return o;
}

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Focused,
  Unfocused,
  Moved,
  Resized,
  ScaleFactorChanged,
  ThemeChanged,
};

std::string_view to_string(WindowEventKind kind);

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: keeps the window alive.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

using PngResult = std::expected<std::string, std::string>;  // PNG bytes or a failure
using DoneResult = std::expected<void, std::string>;

// Implemented by each backend. Every call happens on the main thread.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_dragging() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual void set_frame(Rect frame) = 0;
  virtual Rect frame() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_ignore_mouse(bool ignore) = 0;
  virtual void set_skip_taskbar(bool skip) = 0;
  // Hands an event to the page's bridge (payload is JSON text).
  virtual void deliver_event(std::string_view event, std::string_view payload_json) = 0;
  virtual void load(const std::string& url) = 0;
  virtual void snapshot(std::function<void(PngResult)> done) = 0;
  virtual void print_pdf(const std::string& path, std::function<void(DoneResult)> done) = 0;
  // Destroys the native window; the framework forgets it afterwards.
  virtual void destroy() = 0;
};

}  // namespace framework
