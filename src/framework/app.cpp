/*
 * Runs the application on top of a window backend. Builder collects plug-ins, schemes and
 * callbacks, build() moves them into an App, and App::run drives the backend's event loop until
 * something quits it. A page's message is parsed, checked by the gate against the grants and then
 * dispatched, either to the built-in "plugin:" commands or to the application's invoke handler.
 * Windows are kept by label, and work on them from other threads is posted to the main thread or
 * waits for it. A Window is only a handle that looks its label up again on each use.
 */
#include "framework/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/gate.hpp"
#include "framework/log.hpp"

namespace framework {
namespace {

constexpr std::string_view kTarget = "framework::app";

// A success carries "ok": true and "value", a failure "ok": false and "error", so the page can
// tell them apart even when the value is null.
std::string wire_reply(const CommandResult& result) {
  Json out = Json::object();
  if (result) {
    out["ok"] = true;
    out["value"] = *result;
  } else {
    out["ok"] = false;
    out["error"] = result.error();
  }
  // Compact output. With the replace handler, invalid UTF-8 in a string becomes the replacement
  // character; the default handler would throw here and the page would get no answer.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The first key given twice in one object of a page's message. The parsed value keeps only
// one of the two, so such a call is refused rather than run on a guess: in the message
// itself as an invalid message, inside the arguments as an argument error of the argument
// it is under.
struct RepeatedKeys {
  std::vector<std::set<std::string>> open;  // the keys of each object being read
  std::string member;                       // the message's member being read ("cmd", "args")
  std::string argument;                     // the argument being read
  // Set when a key of the message itself is repeated, for example two "cmd" members.
  bool in_message = false;
  std::optional<std::pair<std::string, std::string>> in_args;  // argument, repeated key

  // The callback holds a pointer to this struct, which therefore has to stay in place until
  // parsing has ended.
  Json::parser_callback_t callback() {
    return [this](int depth, Json::parse_event_t event, Json& parsed) {
      using E = Json::parse_event_t;
      // Each object gets its own key set, so the same key in two different objects is not a
      // repeat.
      if (event == E::object_start) {
        open.emplace_back();
      } else if (event == E::object_end) {
        if (!open.empty()) open.pop_back();
      } else if (event == E::key && !open.empty()) {
        const std::string key = parsed.get<std::string>();
        // The parser reports the message's own keys at depth 1 and the keys directly inside "args"
        // at depth 2.
        if (depth == 1) member = key;
        if (depth == 2 && member == "args") argument = key;
        // insert reports false for a key already in the set. With "args" of {"note": {"a": 1, "a":
        // 2}}, the second "a" arrives at depth 3 and in_args becomes "note" and "a". With {"id":
        // 1, "id": 2} it becomes "id" and "id". Only the first repeat inside the arguments is
        // kept.
        if (!open.back().insert(key).second) {
          if (depth == 1)
            in_message = true;
          else if (member == "args" && !in_args)
            in_args = {depth == 2 || argument.empty() ? key : argument, key};
        }
      }
      // Returning false would drop the value from the parsed result; this callback only watches.
      return true;
    };
  }
};

// Returns the text before the first colon, unchanged in case, or an empty string when there is no
// colon.
std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  return url.substr(0, colon);
}

}  // namespace

std::string_view to_string(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::CloseRequested: return "close-requested";
    case WindowEventKind::Destroyed: return "destroyed";
    case WindowEventKind::Focused: return "focused";
    case WindowEventKind::Unfocused: return "unfocused";
    case WindowEventKind::Moved: return "moved";
    case WindowEventKind::Resized: return "resized";
    case WindowEventKind::ScaleFactorChanged: return "scale-factor-changed";
    case WindowEventKind::ThemeChanged: return "theme-changed";
  }
  // Reached for a value that has no case above.
  return "unknown";
}

// ---- StateRegistry ----------------------------------------------------------------------

void StateRegistry::duplicate(const char* type) {
  // Managing the same type twice is treated as a programming error, so the program ends here
  // instead of keeping either state.
  std::fprintf(stderr, "state of type %s is already managed\n", type);
  std::abort();
}

// Ends the program, so a caller that asks for a state never has to handle a missing one.
void App::missing_state(const char* type) {
  std::fprintf(stderr, "state of type %s is not managed\n", type);
  std::abort();
}

// ---- Builder ------------------------------------------------------------------------------

Builder::Builder() : states_(std::make_unique<StateRegistry>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

// Plug-ins are kept in the order they are added, which is also the order of their on_build and
// on_ready calls.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
// Besides serving requests, a scheme named here makes pages loaded from it count as local in
// page_is_local.
Builder& Builder::scheme(std::string name, SchemeHandler handler) {
  schemes_.emplace_back(std::move(name), std::move(handler));
  return *this;
}
// Keeps one handler; a second call replaces the first. The handler returns false for a command it
// does not know.
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
// The function runs inside run(), after the plug-ins' on_ready and the Ready event. An error from
// it ends the application.
Builder& Builder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}
// The handler sees a window event before App acts on it, which is how it can prevent a close.
Builder& Builder::on_window_event(WindowEventFn handler) {
  window_event_ = std::move(handler);
  return *this;
}
// Without this call App falls back to relaunch_self.
Builder& Builder::relauncher(Relauncher relaunch) {
  relauncher_ = std::move(relaunch);
  return *this;
}

// Moves the collected parts out of the builder, so a builder serves for one App. The three checks
// come before that move.
std::expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context,
                                                                std::unique_ptr<Backend> backend) {
  if (!backend) return std::unexpected(std::string("no window backend"));
  if (!context.assets) return std::unexpected(std::string("no front end"));
  if (auto ok = backend->check(); !ok) return std::unexpected(ok.error());
  std::unique_ptr<App> app(new App(*this, std::move(context), std::move(backend)));
  // Called once the constructor is done, so a plug-in finds the backend initialised and the
  // schemes registered.
  for (auto& p : app->plugins_) p->on_build(*app);
  return app;
}

// ---- App ----------------------------------------------------------------------------------

App::App(Builder& b, AppContext context, std::unique_ptr<Backend> backend)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      plugins_(std::move(b.plugins_)),
      runtime_(std::make_unique<Runtime>()),
      states_(std::move(b.states_)),
      invoke_handler_(std::move(b.invoke_handler_)),
      setup_(std::move(b.setup_)),
      window_event_(std::move(b.window_event_)),
      relauncher_(b.relauncher_ ? std::move(b.relauncher_) : Relauncher(relaunch_self)) {
  // Reads the context_ member, since the parameter has been moved from. The other parts are
  // already in place when the backend receives a reference to this App.
  backend_->init(BackendConfig{context_.config.identifier, context_.config.product_name,
                               context_.config.security, context_.assets,
                               context_.default_window_icon},
                 *this);
  // The name is copied for page_is_local, while the handler goes to the backend.
  for (auto& [name, handler] : b.schemes_) {
    schemes_.push_back(name);
    backend_->register_scheme(name, std::move(handler));
  }
}

App::~App() {
  // Windows are cleared here, while the backend still exists; members are destroyed only after
  // this body. The runtime is stopped before them.
  runtime_->stop();
  windows_.clear();
}

// Blocks until the event loop ends. Returns the exit code, or the error text if setup failed.
std::expected<int, std::string> App::run(RunEventFn on_run_event) {
  run_event_ = std::move(on_run_event);
  // exit() and restart() refuse to work until this is set.
  running_.store(true);
  int code = backend_->run([this] {
    for (auto& p : plugins_) p->on_ready(*this);
    RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
    raise_run_event(ready);
    if (setup_) {
      // The error is kept aside because the loop can only hand back a number; after it ends, run
      // returns this text instead of the code 1.
      if (auto ok = setup_(*this); !ok) {
        setup_error_ = ok.error();
        backend_->quit(1);
      }
    }
  });
  running_.store(false);
  // Done before the Exit event is raised, so its handler no longer finds any window.
  windows_.clear();
  listeners_.clear();
  RunEvent exit_event{RunEvent::Kind::Exit, code};
  raise_run_event(exit_event);
  // Checked before the restart, so a failed setup is reported and does not start a new copy.
  if (setup_error_) return std::unexpected(*setup_error_);
  if (restarting_.load()) {
    auto started = relauncher_();
    if (started) return code;  // a relauncher that returns has started the new copy itself
    framework::log::error(kTarget, "app: {}", started.error());
    return 1;
  }
  return code;
}

// The event is passed by reference because the handler answers through it, by setting
// exit_prevented. Without a handler nothing is prevented.
void App::raise_run_event(RunEvent& event) {
  if (run_event_) run_event_(*this, event);
}

// False means that the backend did not take the task; exit() and restart() report that as the loop
// being gone.
bool App::post(std::function<void()> task) { return backend_->post(std::move(task)); }
bool App::is_main_thread() const { return backend_->is_main_thread(); }

// Success means only that the request was queued. The ExitRequested handler can still prevent the
// exit, and the caller is not told.
std::expected<void, std::string> App::exit(int code) {
  if (!running_.load()) return std::unexpected(std::string("the event loop is not running"));
  bool taken = post([this, code] {
    RunEvent request{RunEvent::Kind::ExitRequested, code};
    raise_run_event(request);
    if (!request.exit_prevented) {
      // Set before quitting so that the destruction of the last window does not raise a second
      // ExitRequested.
      exiting_.store(true);
      backend_->quit(code);
    }
  });
  if (!taken) return std::unexpected(std::string("the event loop is gone"));
  return {};
}

// Raises no ExitRequested, so a handler cannot prevent it. The new copy is started by run() after
// the loop has ended, with windows and listeners already cleared.
std::expected<void, std::string> App::restart() {
  if (!running_.load()) return std::unexpected(std::string("the event loop is not running"));
  bool taken = post([this] {
    restarting_.store(true);
    exiting_.store(true);
    backend_->quit(0);
  });
  if (!taken) return std::unexpected(std::string("the event loop is gone"));
  return {};
}

// The window stays owned by windows_, so the pointer is good only until its entry is erased. Look
// it up again instead of storing it.
BackendWindow* App::backend_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::expected<Window, std::string> App::build_window(const WindowOptions& options) {
  // Two results are nested: the outer one is empty when the task could not run on the main thread,
  // the inner one holds the error of building the window.
  auto built = on_main([&]() -> std::expected<void, std::string> {
    // The check and the insertion happen in one main-thread task, so two threads asking for the
    // same label cannot both pass.
    if (windows_.count(options.label))
      return std::unexpected("a window labelled " + options.label + " already exists");
    auto w = backend_->create_window(options);
    if (!w) return std::unexpected("the window " + options.label + " could not be built");
    // Added only after creation succeeded, so a failed window leaves no entry and its label can be
    // tried again.
    windows_.emplace(options.label, std::move(w));
    return {};
  });
  if (!built) return std::unexpected(std::string("the event loop is gone"));
  if (!*built) return std::unexpected(built->error());
  return Window(*this, options.label);
}

// The handle does not keep the window alive. Once the window is gone, its actions do nothing and
// its queries return their fallback values.
std::optional<Window> App::window(std::string_view label) {
  std::string name(label);
  auto found = on_main([&] { return windows_.count(name) > 0; });
  if (!found || !*found) return std::nullopt;
  return Window(*this, name);
}

std::vector<std::string> App::window_labels() {
  auto labels = on_main([&] {
    std::vector<std::string> out;
    for (auto& [label, w] : windows_) out.push_back(label);
    return out;
  });
  // An empty list can mean that there are no windows or that the main thread could not be asked.
  return labels.value_or(std::vector<std::string>{});
}

std::vector<MonitorInfo> App::monitors() {
  return on_main([this] { return backend_->monitors(); }).value_or(std::vector<MonitorInfo>{});
}

std::string App::webview_version() const { return backend_ ? backend_->engine_version() : std::string(); }

bool App::is_composited() {
  // Counts as composited when the main thread cannot be asked.
  return on_main([this] { return backend_->is_composited(); }).value_or(true);
}

std::optional<Point> App::pointer_position() {
  auto p = on_main([this] { return backend_->pointer_position(); });
  // The outer optional says whether the main thread answered, the inner one whether the backend
  // knows a position. Both cases end as nullopt.
  return p ? *p : std::nullopt;
}

// Takes a payload that is already JSON text. An event is dropped, not queued, when the window is
// unknown or its page has not asked for that event, so a page must listen first.
void App::deliver(std::string_view label, std::string_view event, const std::string& payload) {
  auto w = windows_.find(label);
  if (w == windows_.end()) return;
  auto l = listeners_.find(label);
  if (l == listeners_.end() || !l->second.count(event)) return;
  w->second->deliver_event(event, payload);
}

void App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  // Turned into text before any posting, so the caller's payload need not outlive this call.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (is_main_thread()) {
    deliver(label, event, text);
    return;
  }
  // Label and event are copied because the views may point at memory that is gone when the task
  // runs.
  post([this, l = std::string(label), e = std::string(event), text = std::move(text)] {
    deliver(l, e, text);
  });
}

void App::emit(std::string_view event, const Json& payload) {
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The payload is written out once and shared by all deliveries.
  auto all = [this, e = std::string(event), text = std::move(text)] {
    // Goes over the windows that exist when this runs, which may differ from those at the time of
    // the call when it was posted.
    for (auto& [label, w] : windows_) deliver(label, e, text);
  };
  if (is_main_thread())
    all();
  else
    post(std::move(all));
}

// Compares the scheme exactly. A page loaded over https is local only if a scheme of that name was
// registered with the builder.
bool App::page_is_local(const std::string& url) const {
  std::string scheme = scheme_of(url);
  if (scheme == kAssetScheme) return true;
  for (const auto& s : schemes_)
    if (s == scheme) return true;
  return false;
}

void App::on_page_message(const std::string& window_label, const std::string& page_url,
                          std::string message, std::function<void(std::string)> reply) {
  // The sink may run on any thread; the backend wants its reply on the main thread.
  Reply once([this, reply = std::move(reply)](const CommandResult& result) {
    // The result is only a reference, so its text is made now, before the reply may be posted.
    std::string text = wire_reply(result);
    if (is_main_thread())
      reply(std::move(text));
    else
      post([reply, text = std::move(text)]() mutable { reply(std::move(text)); });
  });

  // Text nested deeper than the limit is as unreadable as text that does not parse.
  RepeatedKeys repeated;
  // A failed parse becomes a discarded value, so the single check below covers it too.
  Json parsed = json::parse(message, repeated.callback()).value_or(Json::value_t::discarded);
  // The order matters: "cmd" is looked up only once the value is known to be an object. A message
  // such as [] or {"cmd": 3} is refused here.
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string() || repeated.in_message) {
    once.fail("invalid command message");
    return;
  }
  Invoke invoke;
  invoke.command = parsed["cmd"].get<std::string>();
  // Arguments that are not an object reach the command, which reads them as an object
  // without keys.
  if (parsed.contains("args") && !parsed["args"].is_null()) invoke.args = std::move(parsed["args"]);
  // The label comes from the backend and not from the message, so a page cannot call in the name
  // of another window.
  invoke.window_label = window_label;
  invoke.page_is_ours = page_is_local(page_url);
  // insert reports true only for a new label, which keeps this to one log line per label.
  if (first_call_seen_.insert(window_label).second)
    log::info(kTarget, "framework: first call from {}", window_label);

  CallOrigin origin{window_label, window_label, invoke.page_is_ours};
  // The command text must equal a key of the grant table, such as "note_get" or
  // "plugin:window|close".
  if (!gate_allows(context_.grants, context_.denied, invoke.command, origin)) {
    log::warn(kTarget, "framework: refused {} from {}", invoke.command, window_label);
    once.fail(acl_refusal(invoke.command));
    return;
  }
  // Comes after the gate, so a command that is not granted gets the refusal even if its arguments
  // also repeat a key.
  if (repeated.in_args) {
    once.fail("invalid args `" + repeated.in_args->first + "` for command `" + invoke.command +
              "`: duplicate field `" + repeated.in_args->second + "`");
    return;
  }
  dispatch(std::move(invoke), std::move(once));
}

// The prefix alone decides the route: a "plugin:" command never reaches the application's handler.
void App::dispatch(Invoke invoke, Reply reply) {
  if (invoke.command.starts_with("plugin:")) {
    core_command(invoke, reply);
    return;
  }
  // Copied because invoke is moved into the handler, while the error text below still needs the
  // name.
  std::string name = invoke.command;
  if (!invoke_handler_ || !invoke_handler_(*this, std::move(invoke), reply))
    reply.fail("Command " + name + " not found");
}

// Answers the built-in commands, which have passed the gate by now. Window commands act on the
// calling page's own window; no other label is read from the arguments for them.
void App::core_command(const Invoke& invoke, const Reply& reply) {
  const std::string& cmd = invoke.command;
  const std::string& label = invoke.window_label;
  // A missing key and a value that is not a string both give nullopt. Arguments that are not an
  // object have no keys to find.
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    auto it = invoke.args.find(key);
    if (it == invoke.args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto payload_arg = [&]() -> Json {
    auto it = invoke.args.find("payload");
    // An event sent without a payload is delivered with null.
    return it == invoke.args.end() ? Json(nullptr) : *it;
  };
  // May be null. The event and app commands below do not need a window, so the check for it comes
  // after them.
  BackendWindow* w = backend_window(label);

  if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
    auto event = text_arg("event");
    // Cuts off the seven characters of "plugin:", so the page reads "event|listen".
    if (!event) return reply.fail("invalid args `event` for command `" + cmd.substr(7) + "`");
    // Keeps which events a page wants, without a count: after two listens for one event, a single
    // unlisten ends its delivery.
    if (cmd == "plugin:event|listen")
      listeners_[label].insert(*event);
    else
      listeners_[label].erase(*event);
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:event|emit") {
    auto event = text_arg("event");
    if (!event) return reply.fail("invalid args `event` for command `event|emit`");
    // Reaches each window that listens for the event, the sender included.
    emit(*event, payload_arg());
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:event|emit_to") {
    auto event = text_arg("event");
    auto target = text_arg("target");
    if (!event || !target) return reply.fail("invalid args for command `event|emit_to`");
    // A target without a window or without a listener is not an error; the page still gets a
    // success.
    emit_to(*target, *event, payload_arg());
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:app|version") return reply.ok(context_.package_info.version.to_string());
  if (cmd == "plugin:app|name") return reply.ok(context_.package_info.name);
  if (cmd == "plugin:app|identifier") return reply.ok(context_.config.identifier);

  if (!w) return reply.fail("window not found");
  if (cmd == "plugin:window|close") {
    // Goes through the close event, so the application can keep the window open. The page gets a
    // success in either case.
    request_close(label);
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:window|start_dragging") {
    w->start_dragging();
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:window|internal_toggle_maximize") {
    w->toggle_maximize();
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:window|minimize") {
    w->minimize();
    return reply.ok(nullptr);
  }
  if (cmd == "plugin:window|is_visible") return reply.ok(w->is_visible());
  if (cmd == "plugin:window|is_minimized") return reply.ok(w->is_minimized());
  if (cmd == "plugin:window|is_focused") return reply.ok(w->is_focused());
  if (cmd == "plugin:window|inner_size" || cmd == "plugin:window|outer_size") {
    Rect f = w->frame();
    return reply.ok(Json{{"width", f.width}, {"height", f.height}});
  }
  if (cmd == "plugin:window|inner_position" || cmd == "plugin:window|outer_position") {
    Rect f = w->frame();
    return reply.ok(Json{{"x", f.x}, {"y", f.y}});
  }
  // A command can be granted and still end here, if no branch above handles it.
  reply.fail("Command " + cmd + " not found");
}

void App::request_close(const std::string& label) {
  WindowEvent event(WindowEventKind::CloseRequested);
  // Runs the handler before returning, so its decision can be read from the event on the next
  // line.
  on_window_event(label, event);
  if (!event.close_prevented())
    if (auto* w = backend_window(label)) w->destroy();
}

void App::on_window_event(const std::string& window_label, WindowEvent& event) {
  if (window_event_) window_event_(*this, window_label, event);
  if (event.kind() != WindowEventKind::Destroyed) return;
  // Dropped at once, so no event is delivered between now and the posted task.
  listeners_.erase(window_label);
  // The backend is inside the window's own destruction: forget it once that has unwound.
  post([this, window_label] {
    auto it = windows_.find(window_label);
    if (it == windows_.end()) return;
    // Taken out of the map before it is destroyed, so code that runs during the destruction no
    // longer finds the label.
    auto dying = std::move(it->second);
    windows_.erase(it);
    dying.reset();
    // Losing the last window asks to exit, unless an exit or restart is already under way. This
    // request carries no code, which sets it apart from one made by exit().
    if (windows_.empty() && !exiting_.load()) {
      RunEvent request{RunEvent::Kind::ExitRequested, std::nullopt};
      raise_run_event(request);
      if (!request.exit_prevented) backend_->quit(0);
    }
  });
}

void App::on_page_load_started(const std::string& window_label) {
  // The new page has not asked for any events yet and must listen again; the old page's wishes do
  // not carry over.
  listeners_.erase(window_label);
  std::vector<std::function<void(const std::string&)>> observers;
  {
    std::lock_guard lock(load_observers_mutex_);
    // Copied under the lock and called outside it, so an observer may itself call on_page_load
    // without a deadlock. One added that way is first called at the next load.
    observers = load_observers_;
  }
  for (const auto& observer : observers) observer(window_label);
}

// Observers are called in the order they were added. The lock allows adding one from any thread.
void App::on_page_load(std::function<void(const std::string& label)> observer) {
  std::lock_guard lock(load_observers_mutex_);
  load_observers_.push_back(std::move(observer));
}

void App::on_reopen() {
  RunEvent reopen{RunEvent::Kind::Reopen, std::nullopt};
  raise_run_event(reopen);
}

// ---- Window -----------------------------------------------------------------------------

namespace {
template <class F>
void act(App& app, const std::string& label, F&& f) {
  // The label is copied and the window looked up only when the task runs, so a window destroyed in
  // between is skipped. The App is held by reference and has to outlive the task.
  auto run = [&app, label, f = std::forward<F>(f)]() mutable {
    if (auto* w = app.backend_window(label)) f(*w);
  };
  // On the main thread the action is done on return; from another thread it is only queued.
  if (app.is_main_thread())
    run();
  else
    app.post(std::move(run));
}
template <class R, class F>
R ask(App& app, const std::string& label, R fallback, F&& f) {
  // Waits for the answer, which is why capturing by reference works here. The fallback covers both
  // a missing window and a main thread that cannot be asked.
  auto r = app.on_main([&]() -> R {
    auto* w = app.backend_window(label);
    return w ? f(*w) : fallback;
  });
  return r ? *r : fallback;
}
}  // namespace

void Window::show() const { act(*app_, label_, [](BackendWindow& w) { w.show(); }); }
void Window::hide() const { act(*app_, label_, [](BackendWindow& w) { w.hide(); }); }
void Window::focus() const { act(*app_, label_, [](BackendWindow& w) { w.focus(); }); }
void Window::minimize() const { act(*app_, label_, [](BackendWindow& w) { w.minimize(); }); }
void Window::unminimize() const { act(*app_, label_, [](BackendWindow& w) { w.unminimize(); }); }
void Window::set_frame(Rect frame) const {
  act(*app_, label_, [frame](BackendWindow& w) { w.set_frame(frame); });
}
void Window::set_always_on_top(bool on) const {
  act(*app_, label_, [on](BackendWindow& w) { w.set_always_on_top(on); });
}
void Window::set_ignore_mouse(bool ignore) const {
  act(*app_, label_, [ignore](BackendWindow& w) { w.set_ignore_mouse(ignore); });
}
void Window::set_input_region(std::optional<Rect> region) const {
  act(*app_, label_, [region](BackendWindow& w) { w.set_input_region(region); });
}
void Window::set_skip_taskbar(bool skip) const {
  act(*app_, label_, [skip](BackendWindow& w) { w.set_skip_taskbar(skip); });
}
void Window::load(std::string url) const {
  act(*app_, label_, [url = std::move(url)](BackendWindow& w) { w.load(url); });
}
void Window::destroy() const { act(*app_, label_, [](BackendWindow& w) { w.destroy(); }); }
bool Window::is_visible() const {
  // False also stands for a window that no longer exists; the next two queries do the same.
  return ask(*app_, label_, false, [](BackendWindow& w) { return w.is_visible(); });
}
bool Window::is_minimized() const {
  return ask(*app_, label_, false, [](BackendWindow& w) { return w.is_minimized(); });
}
bool Window::is_focused() const {
  return ask(*app_, label_, false, [](BackendWindow& w) { return w.is_focused(); });
}
Rect Window::frame() const {
  // A window that is gone gives a default Rect, so the caller cannot tell it from a real frame
  // with those values.
  return ask(*app_, label_, Rect{}, [](BackendWindow& w) { return w.frame(); });
}
void Window::emit(std::string_view event, const Json& payload) const {
  // Subject to the listener check in deliver, unlike evaluate_script, which needs no listening
  // page.
  app_->emit_to(label_, event, payload);
}
void Window::evaluate_script(std::string script) const {
  act(*app_, label_, [script = std::move(script)](BackendWindow& w) { w.evaluate_script(script); });
}
void Window::snapshot(std::function<void(PngResult)> done) const {
  // Copies of the task share one callback through this pointer. If the label has no window, done
  // is not called.
  auto shared = std::make_shared<std::function<void(PngResult)>>(std::move(done));
  act(*app_, label_, [shared](BackendWindow& w) { w.snapshot(*shared); });
}
void Window::print_pdf(std::string path, std::function<void(DoneResult)> done) const {
  // Shares the callback as snapshot does; path is copied into the task because printing may start
  // after this call returns.
  auto shared = std::make_shared<std::function<void(DoneResult)>>(std::move(done));
  act(*app_, label_, [shared, path](BackendWindow& w) { w.print_pdf(path, *shared); });
}

}  // namespace framework
