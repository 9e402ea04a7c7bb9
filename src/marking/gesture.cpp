/*
 * Turns pointer strokes from the installed TapRunner into points for the marking window.
 * apply_mark_with_drag switches the feature and starts the runner on the blocking pool, giving it
 * should_start to test a press and on_stroke to report to. Points gather in one StrokeBuffer while
 * open_marking_for_stroke opens the window in another pool task; once it is up, flush_stroke emits
 * them as "mark-stroke" events. The buffer's mutex is held while sending, so batches leave in
 * order, and it is taken before MarkState's mutex.
 */
#include "marking/gesture.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/commands.hpp"
#include "framework/log.hpp"
#include "marking/mark.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"

namespace gesture {
namespace {

// Each rectangle has its own mutex, so setting one does not wait for the other; an empty one
// stands for no area to avoid.
struct Rects {
  std::mutex mark_mutex, card_mutex;
  std::optional<framework::Rect> mark, card;
};
Rects& rects() {
  static Rects r;
  return r;
}

std::mutex& runner_mutex() {
  static std::mutex m;
  return m;
}
TapRunner& runner() {
  static TapRunner r;
  return r;
}

using BeginFn = std::function<std::expected<void, std::string>(framework::App&)>;
std::mutex& begin_mutex() {
  static std::mutex m;
  return m;
}
BeginFn& begin_fn() {
  static BeginFn f;
  return f;
}
// Hands out a copy, so the caller runs it without holding the mutex. Until one is set,
// mark::begin_marking is used.
BeginFn current_begin() {
  std::lock_guard lock(begin_mutex());
  if (begin_fn()) return begin_fn();
  return [](framework::App& app) { return mark::begin_marking(app); };
}

// All fields are guarded by `mutex`. The first `sent` points have been emitted; `stroke` numbers
// the presses, `ready` means the window can take points, and `done` that the stroke has ended.
struct StrokeBuffer {
  std::mutex mutex;
  std::vector<framework::Point> points;
  std::size_t sent = 0;
  std::uint64_t stroke = 0;
  bool ready = false;
  bool done = false;
};
StrokeBuffer& buffer() {
  static StrokeBuffer b;
  return b;
}

// Sends what is unsent; the buffer is locked by the caller.
void flush_stroke(framework::App& app, StrokeBuffer& b) {
  if (!b.ready) return;
  // An ended stroke is still sent without new points, because the window needs the "done".
  if (b.sent == b.points.size() && !b.done) return;
  std::optional<mark::MonitorFrame> monitor;
  if (auto* state = app.try_state<mark::MarkState>()) {
    std::lock_guard lock(state->mutex);
    monitor = state->monitor;
  }
  // `sent` has not moved yet, so the points wait for a later flush.
  if (!monitor) return;
  double scale = monitor->scale > 0 ? monitor->scale : 1.0;
  std::vector<framework::Point> out;
  out.reserve(b.points.size() - b.sent);
  // From desktop pixels to points of the monitor: with the monitor at x 1920 and scale 2, x 2120
  // becomes 100.
  for (std::size_t i = b.sent; i < b.points.size(); ++i)
    out.push_back({(b.points[i].x - monitor->x) / scale, (b.points[i].y - monitor->y) / scale});
  b.sent = b.points.size();
  // After the last event nothing more goes out until a new press has its window.
  if (b.done) b.ready = false;
  framework::Json payload = framework::Json::object();
  payload["points"] = points_to_json(out);
  payload["done"] = b.done;
  app.emit_to("mark", "mark-stroke", payload);
}

}  // namespace

// All four edges count as inside.
bool contains(const framework::Rect& r, double x, double y) {
  return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

void set_mark_rect(std::optional<framework::Rect> rect) {
  std::lock_guard lock(rects().mark_mutex);
  rects().mark = rect;
}
void set_card_rect(std::optional<framework::Rect> rect) {
  std::lock_guard lock(rects().card_mutex);
  rects().card = rect;
}
std::optional<framework::Rect> mark_rect() {
  std::lock_guard lock(rects().mark_mutex);
  return rects().mark;
}
std::optional<framework::Rect> card_rect() {
  std::lock_guard lock(rects().card_mutex);
  return rects().card;
}

bool should_start(double x, double y) {
  if (!ON.load()) return false;
  auto refuse = [](std::string_view why) {
    framework::log::info(kLogTarget, "gesture: a {} press was not taken ({})", "Super-drag", why);
    return false;
  };
  if (auto r = mark_rect(); r && contains(*r, x, y))
    return refuse("the marking window is open here");
  if (TOUR_OPEN.load()) return refuse("the tour is open");
  if (shortcut::classic_holds_keys()) return refuse("the Classic app has it");
  if (auto r = card_rect(); r && contains(*r, x, y)) return refuse("on brisklet's card");
  return true;
}

void install_tap_runner(TapRunner r) {
  std::lock_guard lock(runner_mutex());
  runner() = std::move(r);
}

void set_begin_marking(BeginFn begin) {
  std::lock_guard lock(begin_mutex());
  begin_fn() = std::move(begin);
}

void apply_mark_with_drag(framework::App& app, bool on, bool /*prompt*/) {
  // X11 needs no permission for a grab, so there is nothing to ask for before starting.
  ON.store(on);
  settings::update(app, [on](settings::Settings& s) { s.markWithDrag = on; });
  // Switching off does not end the runner here; should_start refuses presses while ON is false.
  if (!on) {
    framework::log::info(kLogTarget, "gesture: off");
    return;
  }
  // Only the call that flips STARTED goes on, so two runners are not started side by side.
  if (STARTED.exchange(true)) return;
  TapRunner run;
  {
    std::lock_guard lock(runner_mutex());
    run = runner();
  }
  if (!run) {
    framework::log::warn(kLogTarget, "gesture: {}", "no pointer watcher on this desktop");
    // Put back, so that a later call can try again once a runner is installed.
    STARTED.store(false);
    return;
  }
  // The callbacks keep a reference to `app`, which must outlive the runner.
  TapParts parts;
  parts.sink = [&app](const GestureStroke& s) { on_stroke(app, s); };
  parts.start_test = [](double x, double y) { return should_start(x, y); };
  parts.stopping = [&app] { return app.runtime().stopping(); };
  parts.pause = [&app](std::chrono::steady_clock::duration wait) { return app.runtime().pause(wait); };
  try {
    // On the runtime's pool, which is drained at the end: the watcher returns when it stops.
    app.runtime().post_blocking([run, parts] {
      run(parts);
      STARTED.store(false);  // ended with its app: the next one starts its own
    });
  } catch (const std::system_error& e) {
    framework::log::warn("brisklet_desktop_lib::platform::linux", "gesture: {}", e.what());
    STARTED.store(false);
  }
}

framework::Json points_to_json(const std::vector<framework::Point>& points) {
  framework::Json out = framework::Json::array();
  for (const auto& p : points) {
    framework::Json pair = framework::Json::array();
    // JSON has no NaN or infinity, so such a coordinate becomes null and the pair keeps its two
    // places.
    pair.push_back(std::isfinite(p.x) ? framework::Json(p.x) : framework::Json(nullptr));
    pair.push_back(std::isfinite(p.y) ? framework::Json(p.y) : framework::Json(nullptr));
    out.push_back(std::move(pair));
  }
  return out;
}

void on_stroke(framework::App& app, const GestureStroke& s) {
  auto& b = buffer();
  std::lock_guard lock(b.mutex);
  switch (s.kind) {
    case GestureStroke::Kind::Begin: {
      b.points.assign(1, {s.x, s.y});
      b.sent = 0;
      b.ready = false;
      b.done = false;
      // The task carries this number, so an opening that ends after a newer press can be told
      // apart.
      std::uint64_t number = ++b.stroke;
      try {
        app.runtime().post_blocking([&app, number] { open_marking_for_stroke(app, number); });
      } catch (const std::system_error&) {
        std::abort();
      }
      break;
    }
    case GestureStroke::Kind::Move:
      b.points.push_back({s.x, s.y});
      flush_stroke(app, b);
      break;
    case GestureStroke::Kind::End:
      b.points.push_back({s.x, s.y});
      b.done = true;
      // If the window is not up yet this sends nothing; `done` stays set and the opening later
      // sends the whole stroke at once.
      flush_stroke(app, b);
      break;
  }
}

void open_marking_for_stroke(framework::App& app, std::uint64_t stroke) {
  auto started_at = std::chrono::steady_clock::now();
  // Runs before the buffer is locked, so on_stroke can go on adding points while the window opens.
  auto began = current_begin()(app);
  auto& b = buffer();
  std::lock_guard lock(b.mutex);
  // A newer press owns the buffer now, and its own task will set `ready`.
  if (b.stroke != stroke) return;
  // On failure `ready` stays false: this stroke's points are not sent, and the next press replaces
  // them.
  if (!began) {
    framework::log::warn(kLogTarget, "gesture: {}", began.error());
    return;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started_at)
                .count();
  framework::log::info(kLogTarget, "gesture: marking window up in {} ms", ms);
  b.ready = true;
  flush_stroke(app, b);
}

void register_commands(lib::Commands& commands) {
  commands.immediate("set_mark_with_drag",
                     [](framework::App& app, const framework::Invoke&,
                        const lib::Args& args) -> framework::CommandResult {
                       apply_mark_with_drag(app, args.boolean("on"), true);
                       // The hooks, or the function in them, may be absent; the setting is applied
                       // all the same.
                       if (auto* h = app.try_state<shortcut::Hooks>(); h && h->request_menu_rebuild)
                         h->request_menu_rebuild();
                       return nullptr;
                     });
}

}  // namespace gesture
