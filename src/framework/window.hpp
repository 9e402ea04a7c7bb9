#pragma once
// Window descriptions and the backend side of a window. Modules never hold a BackendWindow;
// they use framework::Window (app.hpp), which can be used from any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/geometry.hpp"

namespace framework {

struct WindowOptions {
  std::string label;
  // A key of the embedded front end ("index.html", "pill.html") or a full URL on a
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
  // Behind the page. A transparent window uses it only where nothing can show through it
  // (no compositor runs).
  std::optional<Rgba> background;
  // Own web context and process, no network: for pages that run code we did not write.
  bool isolated = false;
  // An isolated window's web process is ended once it holds more than this many MB (0:
  // no limit of ours); `on_page_gone` then says "memory limit".
  std::uint32_t memory_limit_mb = 0;
  // Told, on the main thread, when the page's web process ended without our asking
  // ("memory limit" or "crash"). The page is blank from then on.
  std::function<void(std::string_view reason)> on_page_gone;
  // False: neither the window nor its view ever takes the keyboard, whatever is clicked or
  // shown (the window manager is told so as well).
  bool focusable = true;
  // When not empty, the only addresses (compared without query or fragment) the page may
  // navigate to; every other navigation is refused.
  std::vector<std::string> navigation_allowed;
  // Told, on the main thread, of every navigation ("navigation") and every window of its
  // own ("window") the page asked for and was refused, with the address it asked for.
  std::function<void(std::string_view kind, std::string_view address)> on_refused;
  // Placed and stacked by us, not by the window manager (override-redirect). For windows
  // the pointer passes through: a window manager that frames a window (openbox does, even
  // without decorations) catches the clicks on the frame, whatever the window's own input
  // shape says.
  bool unmanaged = false;
  // Never on any screen and unknown to the window manager, while its page goes on laying
  // out and painting: for pages that are only pictured or printed.
  bool offscreen = false;
  // Escape asks the window to close, as its close button would, whatever its page does.
  bool close_on_escape = false;
  // A see-through window is drawn with accelerated compositing while it is on the screen,
  // so that nothing its page no longer draws stays behind; this one is drawn without it,
  // as an opaque window is: for a window shown at a key press, where the first frame
  // counts. Its drawing starts afresh at each show, from the page as it is then, so nothing
  // it showed before its hide comes back; while it is on the screen, where its page turns
  // clear the old pixels stay.
  bool plain_drawing = false;
  // False: no command channel (window.__BRISKLET__) is put into the page, which then runs no
  // code of ours at all: for a window whose page draws nothing and never calls, where the
  // channel's script would only cost the web process memory.
  bool command_channel = true;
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

// A picture of a page in device pixels: rows from the top, each pixel R, G, B, A, 8 bits
// each, sRGB; colours premultiplied by alpha when `premultiplied` says so.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool premultiplied = false;
};
using PixelsResult = std::expected<Pixels, std::string>;
using PdfBytesResult = std::expected<std::string, std::string>;  // one PDF document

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
  // Where the window takes pointer input, in points from its top-left corner; elsewhere the
  // pointer reaches the windows under it. None: the whole window. The last of this (with a
  // region) and set_ignore_mouse wins. A backend that cannot shape its windows' input takes
  // the mouse everywhere.
  virtual void set_input_region(std::optional<Rect> region) {
    if (region) set_ignore_mouse(false);
  }
  virtual void set_skip_taskbar(bool skip) = 0;
  // Hands an event to the page's bridge (payload is JSON text).
  virtual void deliver_event(std::string_view event, std::string_view payload_json) = 0;
  // Runs a script in the page, dropping its result and any error: for pages that take
  // calls from the native side without listening to events.
  virtual void evaluate_script(std::string_view script) { (void)script; }
  virtual void load(const std::string& url) = 0;
  virtual void snapshot(std::function<void(PngResult)> done) = 0;
  virtual void print_pdf(const std::string& path, std::function<void(DoneResult)> done) = 0;
  // The page's top-left `points` (in page points) at the window's device scale.
  virtual void snapshot_pixels(Size points, std::function<void(PixelsResult)> done) {
    (void)points;
    done(std::unexpected(std::string("no pictures here")));
  }
  // The page printed onto one PDF page of `points`.
  virtual void pdf_page(Size points, std::function<void(PdfBytesResult)> done) {
    (void)points;
    done(std::unexpected(std::string("no printing here")));
  }
  // Device pixels per point.
  virtual double scale_factor() const { return 1.0; }
  // Destroys the native window; the framework forgets it afterwards.
  virtual void destroy() = 0;
};

}  // namespace framework
