#include "platform/linux/desktop_access.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/utf8.hpp"
#include "platform/hotkeys.hpp"
#include "platform/linux/atspi_service.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/process.hpp"

namespace platform::x11 {
namespace {

template <class T>
struct Freed {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed<T>>;

// The window list, pictures and the capture probe through one display connection, opened
// on first use and again after it broke.
class Display {
 public:
  ~Display() {
    if (conn_) xcb_disconnect(conn_);
  }

  bool probe() {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    Reply<xcb_get_image_reply_t> pixel(xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, 1, 1, ~0u), nullptr));
    return pixel && xcb_get_image_data_length(pixel.get()) > 0;
  }

  std::vector<DesktopWindow> windows() {
    std::lock_guard lock(mutex_);
    std::vector<DesktopWindow> out;
    if (!connect()) return out;
    auto list = window_list("_NET_CLIENT_LIST_STACKING");
    if (list.empty()) list = window_list("_NET_CLIENT_LIST");
    // The stacking list runs bottom to top.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      auto w = describe(*it);
      if (w) out.push_back(std::move(*w));
    }
    return out;
  }

  std::optional<Picture> picture(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    const auto win = static_cast<xcb_window_t>(id);
    Reply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win), nullptr));
    if (!geo || geo->width == 0 || geo->height == 0) return std::nullopt;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, geo->width, geo->height, ~0u),
        nullptr));
    if (!image) return std::nullopt;
    const std::size_t pixels = std::size_t(geo->width) * geo->height;
    const int length = xcb_get_image_data_length(image.get());
    // 24- and 32-bit visuals arrive as four bytes a pixel: blue, green, red, unused.
    if (image->depth < 24 || length < 0 || std::size_t(length) < pixels * 4) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    Picture pic{geo->width, geo->height, std::vector<std::uint8_t>(pixels * 4)};
    for (std::size_t i = 0; i < pixels; ++i) {
      pic.rgba[i * 4 + 0] = data[i * 4 + 2];
      pic.rgba[i * 4 + 1] = data[i * 4 + 1];
      pic.rgba[i * 4 + 2] = data[i * 4 + 0];
      pic.rgba[i * 4 + 3] = 0xFF;
    }
    return pic;
  }

  std::optional<std::uint32_t> active_pid() {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    auto active = cardinals(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.empty() || active[0] == 0) return std::nullopt;
    auto pid = cardinals(active[0], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.empty() || pid[0] == 0) return std::nullopt;
    return pid[0];
  }

  // Sends _NET_ACTIVE_WINDOW for the top-most window of `pid` (as a pager would, which
  // window managers honour without a user time).
  bool activate(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    auto list = window_list("_NET_CLIENT_LIST_STACKING");
    if (list.empty()) list = window_list("_NET_CLIENT_LIST");
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      auto owner = cardinals(*it, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      if (owner.empty() || owner[0] != pid) continue;
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = *it;
      message.type = atom("_NET_ACTIVE_WINDOW");
      message.data.data32[0] = 2;  // the request comes from a pager
      message.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(conn_, 0, root_,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&message));
      std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
      return true;
    }
    return false;
  }

  std::optional<std::string> root_text(const char* name) {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    auto text = property_bytes(root_, atom(name), XCB_ATOM_STRING);
    if (text.empty()) return std::nullopt;
    return text;
  }

  // The settings window of the desktop: the largest window of the settings program, of at
  // least 300 × 200.
  std::optional<SettingsWindow> settings_window() {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    std::optional<SettingsWindow> best;
    for (auto win : window_list("_NET_CLIENT_LIST")) {
      const auto cls = property_text(win, XCB_ATOM_WM_CLASS);
      // WM_CLASS holds the instance and the class, each ended by a zero byte.
      const std::string instance = cls.substr(0, cls.find('\0'));
      if (instance != "gnome-control-center" && instance != "systemsettings") continue;
      auto frame = bounds(win);
      if (!frame || frame->width < 300 || frame->height < 200) continue;
      if (best && frame->width * frame->height <= best->bounds.width * best->bounds.height)
        continue;
      best = SettingsWindow{*frame, std::nullopt};
      auto pid = cardinals(win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      if (!pid.empty() && pid[0] != 0) best->pid = pid[0];
    }
    return best;
  }

 private:
  bool connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    atoms_.clear();
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) {
      xcb_disconnect(conn_);
      conn_ = nullptr;
      return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    return true;
  }

  xcb_atom_t atom(const char* name) {
    for (const auto& [n, a] : atoms_)
      if (n == name) return a;
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms_.emplace_back(name, a);
    return a;
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t win, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, win, prop, type, 0, 4096), nullptr));
    if (!r || r->format != 32) return out;
    auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r.get()));
    out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    return out;
  }

  // The property's bytes as they are, when it holds 8-bit data of type `type`.
  std::string property_bytes(xcb_window_t win, xcb_atom_t prop, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, win, prop, type, 0, 16384), nullptr));
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
  }

  // A text property as UTF-8, whatever type the window gave it: STRING is Latin-1 by the
  // X conventions; UTF8_STRING (and anything else) is meant to be UTF-8 but nobody checks
  // it, so bytes that are not become U+FFFD. A cut property (16 KiB are read) loses the
  // letter the cut split.
  std::string property_text(xcb_window_t win, xcb_atom_t prop) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, win, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr));
    if (!r || r->format != 8) return {};
    const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(r.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    if (r->type == XCB_ATOM_STRING) return framework::utf8::from_latin1(bytes);
    return framework::utf8::repair(bytes);
  }

  std::vector<xcb_window_t> window_list(const char* name) {
    auto ids = cardinals(root_, atom(name), XCB_ATOM_WINDOW);
    return {ids.begin(), ids.end()};
  }

  std::optional<ScreenRect> bounds(xcb_window_t win) {
    Reply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win), nullptr));
    if (!geo) return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, win, root_, 0, 0), nullptr));
    ScreenRect r{0, 0, double(geo->width), double(geo->height)};
    if (at) {
      r.x = at->dst_x;
      r.y = at->dst_y;
    }
    return r;
  }

  std::optional<DesktopWindow> describe(xcb_window_t win) {
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
        conn_, xcb_get_window_attributes(conn_, win), nullptr));
    if (!attrs) return std::nullopt;  // gone meanwhile
    DesktopWindow w;
    w.id = win;
    auto pid = cardinals(win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (!pid.empty() && pid[0] != 0) w.pid = pid[0];
    w.title = property_text(win, atom("_NET_WM_NAME"));
    if (w.title.empty()) w.title = property_text(win, XCB_ATOM_WM_NAME);
    if (w.pid) w.owner = platform::process_name(*w.pid).value_or("");
    if (w.owner.empty()) {
      const auto cls = property_text(win, XCB_ATOM_WM_CLASS);
      auto second = cls.find('\0');
      if (second != std::string::npos) w.owner = cls.substr(second + 1, cls.find('\0', second + 1) - second - 1);
    }
    if (auto frame = bounds(win)) {
      w.width = frame->width;
      w.height = frame->height;
    }
    auto states = cardinals(win, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    const auto hidden = atom("_NET_WM_STATE_HIDDEN");
    w.minimized = attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
                  std::find(states.begin(), states.end(), hidden) != states.end();
    auto types = cardinals(win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    for (auto t : types)
      if (t == atom("_NET_WM_WINDOW_TYPE_DESKTOP") || t == atom("_NET_WM_WINDOW_TYPE_DOCK"))
        w.system = true;
    return w;
  }

  std::mutex mutex_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::vector<std::pair<std::string, xcb_atom_t>> atoms_;
};

class LinuxDesktop final : public DesktopAccess {
 public:
  LinuxDesktop() : atspi_([this] { return display_.root_text("AT_SPI_BUS"); }) {}

  bool screen_capture_allowed() override { return display_.probe(); }
  bool accessibility_enabled() override { return atspi_.enabled(); }
  std::expected<void, std::string> enable_accessibility() override { return atspi_.enable(); }
  std::vector<DesktopWindow> windows() override { return display_.windows(); }
  std::optional<Picture> window_picture(std::uint64_t id) override {
    return display_.picture(id);
  }
  std::optional<std::uint32_t> active_window_pid() override { return display_.active_pid(); }
  std::optional<SettingsWindow> settings_window() override {
    return display_.settings_window();
  }
  void with_application(std::uint32_t pid, std::chrono::milliseconds timeout,
                        std::function<void(AxApplication*)> job) override {
    atspi_.submit(pid, timeout, std::move(job));
  }
  bool activate_application(std::uint32_t pid) override { return display_.activate(pid); }
  // Made-up keys go to the window with the focus: the process's window is brought forward
  // again while another took the focus meanwhile (a second at most), and nothing is sent
  // when it never gets it.
  bool paste_into(std::uint32_t pid) override {
    for (int tries = 0; tries < 10; ++tries) {
      if (display_.active_pid() == pid) return send_hotkey(HotKey{modifier::kControl, "KeyV"}).has_value();
      if (!display_.activate(pid)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  Display display_;
  atspi::Service atspi_;
};

}  // namespace

std::shared_ptr<DesktopAccess> open_desktop_access() { return std::make_shared<LinuxDesktop>(); }

}  // namespace platform::x11
