#pragma once
// A backend without a display: windows, pages and the main loop held as data. The driver
// (driver.hpp) uses it to call commands as a page would and to watch what pages receive.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/backend.hpp"
#include "framework/json.hpp"

namespace framework::headless {

// Ends the test program with "gave up after {limit} ms waiting for {what}" on the standard
// error stream: for waits of the test support that have no result to report instead.
[[noreturn]] void give_up(std::string_view what, std::chrono::milliseconds limit);

struct DeliveredEvent {
  std::string name;
  Json payload;
};

struct WindowState {
  WindowOptions options;
  std::string url;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool maximized = false;
  bool always_on_top = false;
  bool ignore_mouse = false;
  std::optional<Rect> input_region;
  bool skip_taskbar = false;
  bool all_workspaces = false;
  int drag_starts = 0;
  Rect frame;
  std::vector<DeliveredEvent> events;
  std::vector<std::string> scripts;  // evaluated in the page, in order
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  void init(const BackendConfig& config, BackendHost& host) override;
  void register_scheme(const std::string& name, SchemeHandler handler) override;
  std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  std::vector<MonitorInfo> monitors() const override { return screens; }
  std::optional<Point> pointer_position() const override { return pointer; }
  bool is_composited() const override { return composited; }

  // What the tests make the displays and the pointer look like (main thread, or before run).
  std::vector<MonitorInfo> screens;
  std::optional<Point> pointer;
  bool composited = true;

  // Driver side, any thread. Page calls and injected events run on the main thread.
  void page_message(const std::string& label, const std::string& page_url, std::string message,
                    std::function<void(std::string)> reply);
  void inject(const std::string& label, WindowEventKind kind);
  void reopen();
  // Answers a request on a registered scheme; the responder may run on any thread.
  void fetch(const std::string& url, SchemeResponder done);
  // A copy of a window's state, read on the main thread; none when it does not exist.
  // Gives up (give_up) when the main thread does not get to the read within 30 s.
  std::optional<WindowState> window_state(const std::string& label);
  // What create_window refuses to build (set before the loop runs): a window system that
  // cannot make a window.
  std::set<std::string> refused_windows;
  const BackendConfig& config() const { return config_; }
  // Tasks waiting for the main loop (any thread).
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Main thread only.
  class Window;
  std::map<std::string, Window*> windows;

 private:
  BackendConfig config_;
  BackendHost* host_ = nullptr;
  std::map<std::string, SchemeHandler> schemes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool ended_ = false;
  int code_ = 0;
  std::thread::id main_thread_;
};

}  // namespace framework::headless
