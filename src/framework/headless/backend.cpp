/*
 * Runs a window backend without a display: window calls change fields in a record, and a task
 * queue takes the place of the system's event loop. init must come before create_window, which
 * dereferences the host pointer stored there. page_message, inject and reopen queue tasks that
 * run() executes one at a time on its own thread, where they call the host. The mutex covers the
 * queue and the quit state but not the window map, so window_state called from another thread
 * sends its read through the same queue.
 */
#include "framework/headless/backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace framework::headless {

void give_up(std::string_view what, std::chrono::milliseconds limit) {
  const std::string line = "headless: gave up after " + std::to_string(limit.count()) +
                           " ms waiting for " + std::string(what) + "\n";
  // The flush comes before abort because abort need not write out buffered streams.
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// Enters itself in the owner's map by label and leaves it on destruction, so the owner must
// outlive it. The map holds a plain pointer; ownership stays with the unique_ptr from
// create_window.
class HeadlessBackend::Window final : public BackendWindow {
 public:
  Window(HeadlessBackend& owner, BackendHost& host, const WindowOptions& options)
      : owner_(owner), host_(host) {
    state.options = options;
    state.url = options.url;
    state.visible = options.visible;
    state.always_on_top = options.always_on_top;
    state.skip_taskbar = options.skip_taskbar;
    state.all_workspaces = options.visible_on_all_workspaces;
    state.frame = Rect{options.position ? options.position->x : 0,
                       options.position ? options.position->y : 0, options.size.width,
                       options.size.height};
    owner_.windows[options.label] = this;
  }
  ~Window() override { owner_.windows.erase(state.options.label); }

  void show() override { state.visible = true; }
  void hide() override {
    state.visible = false;
    // Goes through set_focus so that hiding a focused window also sends the host Unfocused.
    set_focus(false);
  }
  void focus() override { set_focus(true); }
  void minimize() override { state.minimized = true; }
  void unminimize() override { state.minimized = false; }
  void toggle_maximize() override { state.maximized = !state.maximized; }
  void start_dragging() override { ++state.drag_starts; }
  bool is_visible() const override { return state.visible; }
  bool is_minimized() const override { return state.minimized; }
  bool is_focused() const override { return state.focused; }
  void set_frame(Rect frame) override { state.frame = frame; }
  Rect frame() const override { return state.frame; }
  void set_always_on_top(bool on) override { state.always_on_top = on; }
  // Ignoring the mouse and having an input region exclude each other. Either value here clears the
  // region, while setting a region turns ignoring off; clearing the region leaves the ignore flag
  // as it was.
  void set_ignore_mouse(bool ignore) override {
    state.ignore_mouse = ignore;
    state.input_region.reset();
  }
  void set_input_region(std::optional<Rect> region) override {
    if (region) state.ignore_mouse = false;
    state.input_region = region;
  }
  void set_skip_taskbar(bool skip) override { state.skip_taskbar = skip; }
  void deliver_event(std::string_view event, std::string_view payload_json) override {
    // A payload that does not parse is still recorded, with a discarded JSON value in its place.
    state.events.push_back({std::string(event), json::parse(payload_json).value_or(Json::value_t::discarded)});
  }
  void evaluate_script(std::string_view script) override { state.scripts.emplace_back(script); }
  void load(const std::string& url) override {
    state.url = url;
    // Only the start of the load is reported, and it is reported before load returns.
    host_.on_page_load_started(state.options.label);
  }
  void snapshot(std::function<void(PngResult)> done) override {
    done(std::unexpected(std::string("no pictures without a display")));
  }
  void print_pdf(const std::string&, std::function<void(DoneResult)> done) override {
    done(std::unexpected(std::string("no printing without a display")));
  }
  void destroy() override {
    if (destroyed_) return;
    // Set before the host is called, so a destroy made from inside the handler returns at once and
    // Destroyed is sent once. The map entry stays until the destructor runs.
    destroyed_ = true;
    state.visible = false;
    WindowEvent event(WindowEventKind::Destroyed);
    host_.on_window_event(state.options.label, event);
  }

  WindowState state;

 private:
  void set_focus(bool on) {
    // Repeating the current focus state sends no event. The state changes before the host is told,
    // so a handler that asks is_focused sees the new value.
    if (state.focused == on) return;
    state.focused = on;
    WindowEvent event(on ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    host_.on_window_event(state.options.label, event);
  }
  HeadlessBackend& owner_;
  BackendHost& host_;
  bool destroyed_ = false;
};

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::init(const BackendConfig& config, BackendHost& host) {
  config_ = config;
  host_ = &host;
}

void HeadlessBackend::register_scheme(const std::string& name, SchemeHandler handler) {
  schemes_[name] = std::move(handler);
}

std::unique_ptr<BackendWindow> HeadlessBackend::create_window(const WindowOptions& options) {
  // A label listed in refused_windows yields null, so callers must check the result.
  if (refused_windows.count(options.label)) return nullptr;
  return std::make_unique<Window>(*this, *host_, options);
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    // Goes to the front so that it runs before tasks posted ahead of run().
    queue_.push_front(std::move(on_ready));
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // Quit is tested before the queue is touched, so tasks still waiting are not run.
      if (quit_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so a task may itself call post or quit.
    task();
  }
  // Declared outside the locked block so the leftover tasks are destroyed after the mutex is
  // released. Destroying them breaks the promises they hold, which wakes window_state callers.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  return code_;
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(mutex_);
  // The first call decides the exit code: quit(3) followed by quit(0) makes run() return 3.
  if (quit_) return;
  quit_ = true;
  code_ = code;
  wake_.notify_all();
}

// False means the task was refused and will not run. True means only that it was queued, since a
// later quit can still drop it.
bool HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (ended_ || quit_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void HeadlessBackend::page_message(const std::string& label, const std::string& page_url,
                                   std::string message, std::function<void(std::string)> reply) {
  post([this, label, page_url, message = std::move(message), reply = std::move(reply)]() mutable {
    host_->on_page_message(label, page_url, std::move(message), std::move(reply));
  });
}

void HeadlessBackend::inject(const std::string& label, WindowEventKind kind) {
  post([this, label, kind] {
    // Looked up when the task runs, so a window gone by then is skipped.
    auto it = windows.find(label);
    if (it == windows.end()) return;
    Window* w = it->second;
    WindowEvent event(kind);
    if (kind == WindowEventKind::Focused || kind == WindowEventKind::Unfocused)
      w->state.focused = kind == WindowEventKind::Focused;
    host_->on_window_event(label, event);
    // What a window system does with a close nobody refused.
    if (kind == WindowEventKind::CloseRequested && !event.close_prevented()) w->destroy();
  });
}

void HeadlessBackend::reopen() {
  post([this] { host_->on_reopen(); });
}

void HeadlessBackend::fetch(const std::string& url, SchemeResponder done) {
  auto colon = url.find("://");
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  auto it = schemes_.find(scheme);
  if (it == schemes_.end()) {
    done(SchemeResponse::not_found());
    return;
  }
  SchemeRequest request;
  request.uri = url;
  std::string rest = colon == std::string::npos ? url : url.substr(colon + 3);
  auto slash = rest.find('/');
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  // The fragment is cut first because a '?' after '#' belongs to it: "/a#b?c" gives the path "/a"
  // and no query.
  if (auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
  if (auto q = path.find('?'); q != std::string::npos) {
    request.query = path.substr(q + 1);
    path.resize(q);
  }
  request.path = path;
  it->second(request, std::move(done));
}

std::optional<WindowState> HeadlessBackend::window_state(const std::string& label) {
  auto read = [&]() -> std::optional<WindowState> {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second->state;
  };
  // On the main thread the read must be direct: waiting there for a queued task would block the
  // loop that has to run it.
  if (is_main_thread()) return read();
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<std::optional<WindowState>>>();
  auto future = promise->get_future();
  // Only the task holds the promise, so a task dropped by an ended loop breaks it.
  if (!post([promise = std::move(promise), read] { promise->set_value(read()); }))
    return std::nullopt;
  constexpr std::chrono::milliseconds kLimit(30000);
  if (future.wait_for(kLimit) != std::future_status::ready)
    give_up("the main loop to read the window \"" + label + "\" (a task on the main thread "
            "does not return)", kLimit);
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the loop ended before it ran the read
  }
}

}  // namespace framework::headless
