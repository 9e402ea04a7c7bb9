/*
 * Runs the tour as one full-screen window and answers the messages its page sends. open_window
 * builds the sheet with no clickable area and starts a wait; the page's "ready" brings it the
 * setup data, and its "card" messages then set where clicks land. A page that stays silent past
 * the wait has its window closed. The TOUR_ flags, a generation counter and the mutex-guarded
 * LockedState tie these steps together. Other parts of the program are reached through Hooks,
 * where the state or a single hook may be missing.
 */
#include "integration/tour.hpp"

#include <asio/steady_timer.hpp>

#include <cmath>
#include <memory>
#include <thread>

#include "base/commands.hpp"
#include "framework/log.hpp"

namespace tour {
namespace {

using namespace std::chrono_literals;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::tour";

// Which built window a ready wait belongs to, so that a wait of a window closed and built
// again never closes the new one.
std::atomic<std::uint64_t> g_generation{0};
std::atomic<std::int64_t> g_ready_wait_ms{kReadyWait.count()};

// Null when no Hooks state is registered, so callers test the pointer and then the single hook
// before calling it.
Hooks* hooks(framework::App& app) { return app.try_state<Hooks>(); }

void clear_flags() {
  TOUR_OPEN.store(false);
  TOUR_READY.store(false);
  TOUR_BLOCKS_GESTURE.store(false);
}

// A missing, non-numeric or non-finite field reads as 0. For place_card that means "no card": a
// message without "w" hides the window.
double number_field(const Json& msg, const char* key) {
  if (!msg.is_object()) return 0;
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : 0;
}

// The sheet covers the screen but takes the pointer only over its card: a click anywhere
// else reaches the window the user clicked. With no card on it the window goes altogether.

void place_card(framework::App& app, const Json& msg) {
  auto w = app.window("tour");
  if (!w) return;
  const framework::Rect card{number_field(msg, "x"), number_field(msg, "y"),
                             number_field(msg, "w"), number_field(msg, "h")};
  if (card.width <= 0 || card.height <= 0) {
    // The window is hidden, not destroyed, so the flags and the generation stay as they are. A
    // later card only sets the region; open_window and show_window are what show it again.
    w->set_input_region(framework::Rect{0, 0, 0, 0});
    w->hide();
    return;
  }
  // Without a compositor the sheet hides the desktop under it: a click there would reach a
  // window the user cannot see.
  if (app.is_composited()) w->set_input_region(card);
  else w->set_input_region(std::nullopt);
}

// Absent or non-string fields read as empty text, so a message without a usable "type" matches no
// branch of handle_event and is ignored.
std::string text_field(const Json& msg, const char* key) {
  if (!msg.is_object()) return {};
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

void close_if_never_ready(framework::App& app, std::uint64_t generation) {
  const std::chrono::milliseconds wait{g_ready_wait_ms.load()};
  // The handler holds its own timer. Without that copy the timer would be destroyed when this
  // function returns, which cancels the wait.
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), wait);
  timer->async_wait([&app, timer, generation, wait](const std::error_code& ec) {
    if (ec) return;
    (void)app.post([&app, generation, wait] {
      // Checked inside the posted job, so it judges the state at the time of closing. If a window
      // is built as generation 1, closed (2) and built again (3), the first wait finds 3 and
      // leaves the new window alone.
      if (g_generation.load() != generation || !TOUR_OPEN.load() || TOUR_READY.load()) return;
      framework::log::warn(kTarget, "tour: the page did not say ready in {} ms; closed",
                           wait.count());
      close_window(app);
    });
  });
}

}  // namespace

// The value is read when a wait begins, so a change affects windows built afterwards and not a
// wait already running.
void set_ready_wait(std::chrono::milliseconds wait) { g_ready_wait_ms.store(wait.count()); }

// Created on the first call and shared by all callers, who must hold its mutex while they touch
// the fields.
LockedState& lock_state() {
  static LockedState state;
  return state;
}

framework::WindowOptions window_options(const framework::Rect& monitor_frame, double scale) {
  // Zero, negative and NaN scales all fail the test and count as 1. A frame 2880 wide at scale 2
  // gives a window 1440 wide.
  const double s = scale > 0 ? scale : 1.0;
  framework::WindowOptions o;
  o.label = "tour";
  o.url = "tour.html";
  o.title = "brisklet tour";
  o.position = framework::Point{monitor_frame.x / s, monitor_frame.y / s};
  o.size = framework::Size{monitor_frame.width / s, monitor_frame.height / s};
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.visible = true;
  o.focus = true;
  o.close_on_escape = true;
  return o;
}

// Gives the notch relative to its screen's corner, divided by the scale: notch x 1600 on a screen
// starting at 1000 with scale 2 becomes 300. Without geometry the defaults are returned.
NotchPoints notch_points(const std::optional<NotchGeometry>& geometry) {
  NotchPoints p;
  if (!geometry) return p;
  double s = geometry->scale;
  if (!(s >= 0.1)) s = 0.1;  // NaN fails every comparison
  p.x = (geometry->notch.x - geometry->screen.x) / s;
  p.y = (geometry->notch.y - geometry->screen.y) / s;
  p.w = geometry->notch.width / s;
  p.h = geometry->notch.height / s;
  p.has_notch = geometry->has_notch;
  return p;
}

Json setup_json(framework::App& app) {
  auto* h = hooks(app);
  std::optional<NotchGeometry> geometry;
  if (h && h->notch_geometry) geometry = h->notch_geometry(app);
  const auto notch = notch_points(geometry);
  std::optional<std::string> start_step;
  {
    // The step is taken out, not just read, so a second setup does not jump there again. The
    // braces release the mutex before the hooks below are called.
    auto& st = lock_state();
    std::lock_guard lock(st.mutex);
    start_step = std::exchange(st.pending_step, std::nullopt);
  }
  Json keys = Json::object();
  if (h && h->keys) keys = h->keys(app);
  // The page finds these three keys in every setup, empty when the hook gave none.
  for (const char* k : {"explain", "newNote", "reminder"})
    if (!keys.contains(k)) keys[k] = "";
  Json perms = h && h->permissions_status ? h->permissions_status() : Json(nullptr);
  Json out = Json::object();
  out["notch"] = Json{{"x", notch.x}, {"y", notch.y}, {"w", notch.w}, {"h", notch.h}};
  out["hasNotch"] = notch.has_notch;
  out["notchLive"] = h && h->pill_on ? h->pill_on(app) : false;
  out["openWord"] = "hover";
  out["status"] = nullptr;
  out["keys"] = std::move(keys);
  out["perms"] = std::move(perms);
  out["noPerms"] = false;
  out["startStep"] = start_step ? Json(*start_step) : Json(nullptr);
  out["holdToMark"] = h && h->drag_enabled ? h->drag_enabled(app) : false;
  return out;
}

void open_window(framework::App& app) {
  if (auto existing = app.window("tour")) {
    existing->show();
    existing->focus();
    return;
  }
  const auto monitors = app.monitors();
  // Points into `monitors`, which therefore has to outlive it. Without a primary monitor the first
  // one is used, and with no monitor at all no window is built.
  const framework::MonitorInfo* main = nullptr;
  for (const auto& m : monitors)
    if (m.primary) main = &m;
  if (!main && !monitors.empty()) main = &monitors.front();
  if (!main) return;
  // Cleared before the build, because clearing it afterwards could wipe out a "ready" the new page
  // had already sent.
  TOUR_READY.store(false);
  auto built = app.build_window(window_options(main->frame, main->scale));
  if (!built) {
    framework::log::warn(kTarget, "tour: {}", built.error());
    return;
  }
  // Until the page says where its card is, the sheet takes no clicks at all.
  built->set_input_region(framework::Rect{0, 0, 0, 0});
  // Set only once the window exists, so a failed build does not leave the tour marked as open.
  TOUR_OPEN.store(true);
  TOUR_BLOCKS_GESTURE.store(true);
  const auto generation = ++g_generation;
  close_if_never_ready(app, generation);
  // The pill keeps above the tour's full-screen sheet.
  if (auto pill = app.window("pill")) {
    // Turned off first so that turning it on is a real change and not a repeat of the state the
    // pill may already have.
    pill->set_always_on_top(false);
    pill->set_always_on_top(true);
  }
  if (auto* h = hooks(app); h && h->start_helper_follower) h->start_helper_follower(app);
}

void show_window(framework::App& app) {
  if (auto w = app.window("tour")) {
    w->show();
    w->focus();
  }
}

void activate_app(framework::App&) {}

void send(framework::App& app, std::string_view fn, Json args) {
  Json payload = Json::object();
  payload["args"] = std::move(args);
  payload["fn"] = std::string(fn);
  app.emit_to("tour", "tour", payload);
}

void close_window(framework::App& app) {
  if (auto w = app.window("tour")) w->destroy();
  // Makes a wait still running for this window stale. The count and the flags are updated even
  // when there was no window to destroy.
  ++g_generation;
  clear_flags();
}

void window_gone() { clear_flags(); }

// A page that is ready is told to go to the step directly. Otherwise the step is stored before
// open_window runs, and setup_json hands it over when the page says "ready", also for a window
// that exists but is still loading.
void open_at_permissions(framework::App& app) {
  if (!app.window("tour") || !TOUR_READY.load()) {
    {
      auto& st = lock_state();
      std::lock_guard lock(st.mutex);
      st.pending_step = "perms";
    }
    open_window(app);
    return;
  }
  send(app, "goto", Json::array({"perms"}));
  show_window(app);
}

void handle_event(framework::App& app, const Json& msg) {
  auto* h = hooks(app);
  const std::string type = text_field(msg, "type");
  if (type == "ready") {
    // Set first, as this flag is what keeps the ready wait from closing the window.
    TOUR_READY.store(true);
    send(app, "setup", Json::array({setup_json(app)}));
  } else if (type == "card") {
    place_card(app, msg);
  } else if (type == "close") {
    close_window(app);
  } else if (type == "tryReal") {
    // The sheet goes before marking starts, and the 300 ms pause runs on the blocking pool so that
    // this handler returns at once.
    close_window(app);
    app.runtime().post_blocking([&app, h] {
      if (!app.runtime().pause(300ms)) return;
      if (h && h->spawn_marking) h->spawn_marking(app);
    });
  } else if (type == "allow") {
    // "ax" and "accessibility" both reach the hook as "ax"; other names request nothing.
    const std::string what = text_field(msg, "what");
    if (what == "screen" || what == "ax" || what == "accessibility")
      if (h && h->request_permission) h->request_permission(app, what == "screen" ? "screen" : "ax");
  } else if (type == "restart") {
    if (h && h->restart_for_permission) h->restart_for_permission(app);
  } else if (type == "copy") {
    if (h && h->copy_text)
      if (auto done = h->copy_text(app, text_field(msg, "text")); !done)
        framework::log::warn("brisklet_desktop_lib::mark", "text: not copied: {}", done.error());
  } else if (type == "error") {
    framework::log::warn(kTarget, "tour page: {}", text_field(msg, "message"));
  } else if (type == "selftest") {
    // Stays null when the message has no results; a later message replaces what was stored.
    Json results = nullptr;
    if (msg.is_object())
      if (auto it = msg.find("results"); it != msg.end()) results = *it;
    auto& st = lock_state();
    std::lock_guard lock(st.mutex);
    st.selftest_results = std::move(results);
  }
}

void register_commands(lib::Commands& commands) {
  commands.immediate("tour_show",
                     [](framework::App& app, const framework::Invoke&, const lib::Args&)
                         -> framework::CommandResult {
                       open_window(app);
                       return nullptr;
                     });
  // Answers null whatever the message held: handle_event returns nothing, and a failed copy is
  // only logged.
  commands.immediate("tour_event",
                     [](framework::App& app, const framework::Invoke&, const lib::Args& args)
                         -> framework::CommandResult {
                       handle_event(app, args.json("msg"));
                       return nullptr;
                     });
}

}  // namespace tour
