#pragma once
// The application: windows by label, managed state by type, the command bridge with its
// gate, events to windows, custom schemes, plug-ins, run events and exit.
#include <atomic>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/backend.hpp"
#include "framework/context.hpp"
#include "framework/invoke.hpp"
#include "framework/json.hpp"
#include "framework/plugin.hpp"
#include "framework/relaunch.hpp"
#include "framework/runtime.hpp"
#include "framework/scheme.hpp"
#include "framework/window.hpp"

namespace framework {

class App;

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Reopen, Exit };
  Kind kind;
  std::optional<int> code;  // ExitRequested: the code asked for, none from the framework itself
  bool exit_prevented = false;
  void prevent_exit() { exit_prevented = true; }
};

template <class R>
using MainResult = std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

// A window by label. Usable from any thread: actions are sent to the main thread and not
// waited for; queries wait for the main thread's answer. A window that no longer exists
// ignores actions and answers queries with defaults.
class Window {
 public:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  void show() const;
  void hide() const;
  void focus() const;
  void minimize() const;
  void unminimize() const;
  void set_frame(Rect frame) const;
  void set_always_on_top(bool on) const;
  void set_ignore_mouse(bool ignore) const;
  void set_input_region(std::optional<Rect> region) const;
  void set_skip_taskbar(bool skip) const;
  void load(std::string url) const;
  void destroy() const;
  bool is_visible() const;
  bool is_minimized() const;
  bool is_focused() const;
  Rect frame() const;
  void emit(std::string_view event, const Json& payload) const;
  void evaluate_script(std::string script) const;
  // Results arrive on the main thread.
  void snapshot(std::function<void(PngResult)> done) const;
  void print_pdf(std::string path, std::function<void(DoneResult)> done) const;

 private:
  App* app_;
  std::string label_;
};

using SetupFn = std::function<std::expected<void, std::string>(App&)>;
// Answers false when it does not know the command; the call then fails with
// "Command {} not found". When it answers true it owns the reply.
using InvokeHandler = std::function<bool(App&, Invoke, Reply)>;
using WindowEventFn = std::function<void(App&, const std::string& label, WindowEvent&)>;
using RunEventFn = std::function<void(App&, RunEvent&)>;

class StateRegistry {
 public:
  template <class T>
  void add(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = map_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) duplicate(typeid(T).name());
  }
  template <class T>
  T* find() const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  [[noreturn]] static void duplicate(const char* type);
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    states_->add(std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }
  Builder& scheme(std::string name, SchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupFn setup);
  Builder& on_window_event(WindowEventFn handler);
  // What App::restart runs once the loop has ended; relaunch_self unless replaced (tests).
  Builder& relauncher(Relauncher relaunch);

  std::expected<std::unique_ptr<App>, std::string> build(AppContext context,
                                                         std::unique_ptr<Backend> backend);

 private:
  friend class App;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<StateRegistry> states_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  InvokeHandler invoke_handler_;
  SetupFn setup_;
  WindowEventFn window_event_;
  Relauncher relauncher_;
};

class App final : private BackendHost {
 public:
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the main loop on the calling thread (which becomes the main thread) until exit;
  // returns the exit code. Plug-ins get on_ready, then the setup function runs; a setup
  // failure ends the loop and is returned as the error.
  std::expected<int, std::string> run(RunEventFn on_run_event);

  template <class T>
  T& state() {
    T* found = states_->find<T>();
    if (!found) missing_state(typeid(T).name());
    return *found;
  }
  template <class T>
  T* try_state() {
    return states_->find<T>();
  }
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *value;
    states_->add(std::move(value));
    return ref;
  }
  template <class P>
  P* plugin() {
    for (auto& p : plugins_)
      if (auto* typed = dynamic_cast<P*>(p.get())) return typed;
    return nullptr;
  }

  const AppContext& context() const { return context_; }
  const PackageInfo& package_info() const { return context_.package_info; }
  Runtime& runtime() { return *runtime_; }

  // Windows. build_window may be called from any thread.
  std::expected<Window, std::string> build_window(const WindowOptions& options);
  std::optional<Window> window(std::string_view label);
  std::vector<std::string> window_labels();

  // The displays and the mouse pointer, read on the main thread. Any thread.
  std::vector<MonitorInfo> monitors();
  std::optional<Point> pointer_position();
  // Whether transparent windows show what is under them (a compositor runs). Any thread.
  bool is_composited();
  // The version of the web-view engine that draws the pages; empty when it cannot be read.
  // Any thread.
  std::string webview_version() const;

  // Events: delivered to pages that listen to `event`. Any thread.
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  void emit(std::string_view event, const Json& payload);

  // Runs `observer` on the main thread each time a window's page starts loading (again), with
  // the window's label: what a page was told before is gone with the old document. Any thread.
  void on_page_load(std::function<void(const std::string& label)> observer);

  // Main-thread work from any thread.
  bool post(std::function<void()> task);
  bool is_main_thread() const;
  template <class F>
  MainResult<std::invoke_result_t<F>> on_main(F&& f) {
    using R = std::invoke_result_t<F>;
    using Out = MainResult<R>;
    auto call = [&]() -> typename Out::value_type {
      if constexpr (std::is_void_v<R>) {
        f();
        return std::monostate{};
      } else {
        return f();
      }
    };
    if (is_main_thread()) return call();
    auto promise = std::make_shared<std::promise<typename Out::value_type>>();
    auto future = promise->get_future();
    // The task holds the only reference to the promise: when a loop that ended drops the
    // task, the promise goes with it and the wait below ends (a copy kept here would keep
    // the promise alive and the wait would never end).
    if (!post([promise = std::move(promise), &call] { promise->set_value(call()); }))
      return std::nullopt;
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the loop ended and dropped the task
    }
  }

  // Asks the loop to end with `code`. The request passes on_run_event as an exit request
  // carrying the code. Fails when the loop can no longer take requests.
  std::expected<void, std::string> exit(int code);
  // Ends the loop in order, without asking on_run_event (a restart is not refused), and
  // once run() has raised the Exit event, starts the program again in place with the same
  // arguments (see relaunch.hpp). When that fails, run() logs it and returns 1. Fails when
  // the loop can no longer take requests.
  std::expected<void, std::string> restart();
  bool loop_running() const { return running_.load(); }

  // For the backends' windows: main thread only.
  BackendWindow* backend_window(std::string_view label);

 private:
  friend class Builder;
  App(Builder& builder, AppContext context, std::unique_ptr<Backend> backend);

  [[noreturn]] static void missing_state(const char* type);

  void on_page_message(const std::string& window_label, const std::string& page_url,
                       std::string message, std::function<void(std::string)> reply) override;
  void on_window_event(const std::string& window_label, WindowEvent& event) override;
  void on_page_load_started(const std::string& window_label) override;
  void on_reopen() override;

  void dispatch(Invoke invoke, Reply reply);
  void core_command(const Invoke& invoke, const Reply& reply);
  bool page_is_local(const std::string& url) const;
  void deliver(std::string_view label, std::string_view event, const std::string& payload);
  void request_close(const std::string& label);
  void raise_run_event(RunEvent& event);

  AppContext context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  // Before the states: they hold timers of its io_context, which they cancel as they go,
  // so the runtime goes after them.
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<StateRegistry> states_;
  std::vector<std::string> schemes_;
  InvokeHandler invoke_handler_;
  SetupFn setup_;
  WindowEventFn window_event_;
  RunEventFn run_event_;
  std::atomic<bool> running_{false};
  std::atomic<bool> exiting_{false};
  std::atomic<bool> restarting_{false};
  Relauncher relauncher_;
  std::optional<std::string> setup_error_;
  std::mutex load_observers_mutex_;
  std::vector<std::function<void(const std::string&)>> load_observers_;

  // Main thread only.
  std::map<std::string, std::unique_ptr<BackendWindow>, std::less<>> windows_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> listeners_;
  std::set<std::string, std::less<>> first_call_seen_;
};

}  // namespace framework
