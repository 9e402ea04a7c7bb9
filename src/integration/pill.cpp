#include "integration/pill.hpp"

#include <atomic>
#include <cmath>
#include <thread>

#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"

namespace pill {
namespace {

using namespace std::chrono_literals;
using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::pill";

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}
PillState& state_record() {
  static PillState s;
  return s;
}

std::atomic<bool>& hover_started() {
  static std::atomic<bool> started{false};
  return started;
}
// Set only by stop_hover_loop: an app that ends before the process does takes its loop down.
std::atomic<bool> hover_stop{false};
std::atomic<bool> hover_running{false};

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

double primary_scale(const std::vector<framework::MonitorInfo>& monitors) {
  for (const auto& m : monitors)
    if (m.primary && m.scale > 0) return m.scale;
  return 1;
}

// The framework reports the pointer in the screen's pixels; windows are placed in points.
std::optional<framework::Point> cursor_point(framework::App& app) {
  auto p = app.pointer_position();
  if (!p) return std::nullopt;
  const double s = primary_scale(app.monitors());
  return framework::Point{p->x / s, p->y / s};
}

bool composited(framework::App& app) { return app.is_composited(); }

void emit_events(framework::App& app, const std::vector<std::pair<std::string, Json>>& events) {
  for (const auto& [name, payload] : events) app.emit_to("pill", name, payload);
}

// Without a compositor a transparent window cannot be see-through: it would stand as an
// opaque block over whatever lies under the notch. There the closed pill is hidden instead.
// The closed pill is hidden, composited or not: the web views draw without accelerated
// compositing, and a see-through page drawn that way keeps what it showed before, so a
// shown closed pill would leave the open panel on the screen. The zone keeps the hover.
void rest_closed(framework::App&, framework::Window& w) {
  w.set_ignore_mouse(true);
  w.hide();
}

void tell_tour(framework::App& app, bool open) {
  auto* hooks = app.try_state<shortcut::Hooks>();
  if (!hooks || !hooks->tour_open || !hooks->tour_send || !hooks->tour_open()) return;
  hooks->tour_send(app, "notch", Json::array({open}));
}

void hover_loop(framework::App& app);

}  // namespace

// ---- Sizes and the notch ---------------------------------------------------------------------

ContentSize content_size(std::string_view notch_size) {
  if (notch_size == "large") return {660, 580};
  return {520, 440};
}

std::optional<NotchGeometry> measure_notch(const std::vector<framework::MonitorInfo>& monitors) {
  if (monitors.empty()) return std::nullopt;
  const framework::MonitorInfo* chosen = &monitors.front();
  for (const auto& m : monitors)
    if (m.primary) {
      chosen = &m;
      break;
    }
  // Monitors come in the screen's pixels; the pill works in points.
  const double s = chosen->scale > 0 ? chosen->scale : 1;
  const framework::Rect f{chosen->frame.x / s, chosen->frame.y / s, chosen->frame.width / s,
                          chosen->frame.height / s};
  NotchGeometry g;
  g.kind = NotchKind::Virtual;
  g.screen_x = f.x;
  g.screen_top = f.y;
  g.screen_width = f.width;
  g.screen_height = f.height;
  g.notch_width = kVirtualNotchWidth;
  g.notch_x = f.x + f.width / 2 - kVirtualNotchWidth / 2;
  g.notch_top = f.y;
  // The top panel is the strut the work area leaves at the monitor's top edge.
  const double strut = chosen->work_area.y / s - f.y;
  g.notch_height = strut > 0 && strut < f.height / 2 ? strut : kDefaultNotchHeight;
  return g;
}

std::optional<NotchGeometry> notch_geometry(framework::App& app) {
  {
    auto st = lock_state();
    if (st->geometry_time && st->cached_geometry.kind != NotchKind::None &&
        Clock::now() - *st->geometry_time < 2s)
      return st->cached_geometry;
  }
  std::optional<NotchGeometry> measured;
  if (app.is_main_thread()) {
    measured = measure_notch(app.monitors());
  } else {
    // Asked of the main thread with a deadline: a loop busy elsewhere must not hold the
    // hover thread (or a command) for long.
    auto promise = std::make_shared<std::promise<std::optional<NotchGeometry>>>();
    auto future = promise->get_future();
    if (!app.post([&app, promise] { promise->set_value(measure_notch(app.monitors())); }))
      return std::nullopt;
    if (future.wait_for(800ms) != std::future_status::ready) return std::nullopt;
    try {
      measured = future.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }
  if (!measured) return std::nullopt;
  auto st = lock_state();
  st->cached_geometry = *measured;
  st->geometry_time = Clock::now();
  return measured;
}

Json geometry_json(const NotchGeometry& g, ContentSize size) {
  return Json{{"notch",
               {{"x", finite_or_null(((size.width + kPadWidth) - g.notch_width) / 2)},
                {"y", finite_or_null(g.notch_top - g.screen_top)},
                {"w", finite_or_null(g.notch_width)},
                {"h", finite_or_null(g.notch_height)}}},
              {"hasNotch", g.kind == NotchKind::Real},
              {"virtual", false},
              {"size", {{"w", size.width}, {"h", size.height}}},
              {"pad", kPadHeight}};
}

Frame pill_frame(const NotchGeometry& g, ContentSize size) {
  const double w = size.width + kPadWidth;
  const double h = size.height + kPadHeight;
  return {g.notch_x + g.notch_width / 2 - w / 2, g.screen_top, w, h};
}

Frame zone_frame(const NotchGeometry& g) {
  return {g.notch_x - 4, g.screen_top, g.notch_width + 8,
          g.notch_top + g.notch_height - g.screen_top};
}

// ---- The state -------------------------------------------------------------------------------

Locked lock_state() { return Locked(state_mutex(), state_record()); }

void reset_state() { *lock_state() = PillState{}; }

bool is_open() { return lock_state()->open; }

bool stop_hover_loop(std::chrono::milliseconds limit) {
  hover_stop = true;
  const auto deadline = Clock::now() + limit;
  while (hover_running && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  const bool stopped = !hover_running;
  if (stopped) {
    hover_stop = false;
    hover_started() = false;
  }
  return stopped;
}

// ---- The hover pass --------------------------------------------------------------------------

bool in_pill_area(const NotchGeometry& g, ContentSize size, framework::Point c) {
  const double left = g.notch_x + g.notch_width / 2 - size.width / 2 - 4;
  const double right = left + size.width + 8;
  const double top = g.screen_top - 4;
  const double bottom = g.screen_top + size.height + 8;
  return c.x >= left && c.x <= right && c.y >= top && c.y <= bottom;
}

bool in_zone(const NotchGeometry& g, framework::Point c) {
  const double left = g.notch_x - 4;
  const double right = left + g.notch_width + 8;
  const double bottom = g.notch_top + g.notch_height;
  return c.x >= left && c.x <= right && std::max(c.y, g.screen_top) <= bottom;
}

std::optional<std::chrono::milliseconds> open_delay(std::string_view mode) {
  if (mode == "clickOnly") return std::nullopt;
  if (mode == "dwellHalf") return 500ms;
  if (mode == "dwell2s") return 2000ms;
  if (mode == "instant") return 0ms;
  return 1000ms;
}

std::optional<std::chrono::milliseconds> close_delay(std::string_view mode) {
  if (mode == "clickOnly") return std::nullopt;
  if (mode == "short") return 300ms;
  return 60ms;
}

HoverOutcome hover_step(PillState& s, const HoverInput& in) {
  HoverOutcome out;
  const auto& g = in.geometry;
  const auto c = in.cursor;
  if (s.open) {
    out.next = 33ms;
    if (in_pill_area(g, in.size, c)) {
      s.entered = true;
      s.close_deadline.reset();
      return out;
    }
    const auto delay = close_delay(in.close_mode);
    if (!delay || !s.entered || s.keep_open) {
      s.close_deadline.reset();
      return out;
    }
    if (!s.close_deadline) s.close_deadline = in.now + *delay;
    if (in.now >= *s.close_deadline) out.action = HoverAction::Close;
    return out;
  }

  const double zone_left = g.notch_x - 4;
  const double zone_right = zone_left + g.notch_width + 8;
  const double zone_bottom = g.notch_top + g.notch_height;
  const bool near = c.x >= zone_left - 110 && c.x <= zone_right + 110 &&
                    c.y >= g.screen_top - 40 && c.y <= zone_bottom + 40;
  if (near != s.near) {
    s.near = near;
    out.events.emplace_back("pill-near", Json(near));
  }
  bool hovering = in_zone(g, c);
  if (s.suppressed) {
    if (!hovering) s.suppressed = false;
    hovering = false;
  }
  const auto delay = open_delay(in.open_mode);
  if (hovering && delay && in.may_open) {
    if (!s.dwell_start) {
      s.dwell_start = in.now;
      if (*delay == 0ms)
        out.action = HoverAction::Open;
      else
        out.events.emplace_back("pill-dwell",
                                Json(std::chrono::duration<double>(*delay).count()));
    } else if (in.now - *s.dwell_start >= *delay) {
      out.action = HoverAction::Open;
    }
  } else if (s.dwell_start) {
    s.dwell_start.reset();
    out.events.emplace_back("pill-dwell", Json(nullptr));
  }
  const bool close_by = c.x >= zone_left - 240 && c.x <= zone_right + 240 &&
                        c.y >= g.screen_top - 180 && c.y <= zone_bottom + 180;
  out.next = close_by ? 66ms : 333ms;
  return out;
}

// ---- The windows ---------------------------------------------------------------------------

namespace {

bool pill_wanted(framework::App& app) {
  return settings::load(app).pillOn && !shortcut::classic_holds_keys();
}

void start_hover_thread(framework::App& app) {
  if (auto* o = app.try_state<Options>(); o && !o->hover_thread) return;
  if (hover_started().exchange(true)) return;
  hover_running = true;
  try {
    app.runtime().post_blocking([&app] { hover_loop(app); });
  } catch (const std::exception& e) {
    framework::log::warn(kTarget, "notch: {}", e.what());
    hover_running = false;
    hover_started() = false;
  }
}

std::expected<void, std::string> build_windows(framework::App& app) {
  const auto size = content_size(settings::load(app).notchSize);
  auto pill = framework::floating_window("pill", "pill.html", "brisklet",
                                         {size.width + kPadWidth, size.height + kPadHeight});
  pill.focus = false;
  // Shown only where no compositor blends the window: the panel's own colour.
  pill.background = framework::Rgba{19, 19, 21, 255};
  auto built = app.build_window(pill);
  if (!built) return std::unexpected(built.error());
  built->set_ignore_mouse(true);
  // The zone only takes dragged files, which the window itself handles (accept_file_drops
  // below); its page is blank and runs nothing, not even the command channel.
  auto zone = framework::floating_window("pill-zone", "about:blank", "brisklet notch",
                                         {kVirtualNotchWidth, 8});
  zone.command_channel = false;
  zone.focus = false;
  zone.background = pill.background;
  // Its page draws nothing, so nothing of it can stay behind: composing it would only cost.
  zone.plain_drawing = true;
  auto built_zone = app.build_window(zone);
  if (!built_zone) return std::unexpected(built_zone.error());
  if (auto desktop = platform::pill_desktop()) {
    desktop->pin("pill", true);
    desktop->pin("pill-zone", false);
    auto drop = [&app](const platform::DropEvent& e) { handle_drop(app, e); };
    desktop->accept_file_drops("pill-zone", drop);
    // Once the pill opens under a drag it lies over the zone and the drag moves to it.
    desktop->accept_file_drops("pill", drop);
  }
  return {};
}

}  // namespace

void create_windows(framework::App& app) {
  if (!app.window("pill")) {
    if (auto built = build_windows(app); !built) {
      framework::log::warn(kTarget, "notch: the pill windows could not be built: {}",
                           built.error());
      return;
    }
  }
  auto pill = app.window("pill");
  auto zone = app.window("pill-zone");
  if (!pill || !zone) return;
  if (pill_wanted(app)) {
    layout_windows(app);
    const bool open_now = is_open();
    if (open_now) pill->show();
    if (!open_now) rest_closed(app, *pill);
    zone->show();
    start_hover_thread(app);
  } else {
    close(app, false);
    pill->hide();
    zone->hide();
  }
}

void layout_windows(framework::App& app) {
  auto g = notch_geometry(app);
  if (!g) return;
  const auto size = content_size(settings::load(app).notchSize);
  const auto p = pill_frame(*g, size);
  auto z = zone_frame(*g);
  // Without a compositor the zone cannot be see-through: a strip as tall as the top panel
  // would hide its middle. A thin line at the top edge still takes the drag of a file
  // pushed against the edge.
  if (!composited(app)) z.height = std::min(z.height, 3.0);
  if (auto w = app.window("pill")) w->set_frame({p.x, p.y, p.width, p.height});
  if (auto w = app.window("pill-zone")) w->set_frame({z.x, z.y, z.width, z.height});
  app.emit_to("pill", "pill-geometry", geometry_json(*g, size));
}

void open(framework::App& app) {
  if (shortcut::classic_holds_keys()) return;
  auto w = app.window("pill");
  if (!w) return;
  {
    auto st = lock_state();
    st->dwell_start.reset();
    st->close_deadline.reset();
    if (st->open) return;
    st->open = true;
    st->entered = false;
  }
  layout_windows(app);
  const auto s = settings::load(app);
  if (auto g = notch_geometry(app)) {
    if (auto c = cursor_point(app); c && in_pill_area(*g, content_size(s.notchSize), *c))
      lock_state()->entered = true;
  }
  w->set_ignore_mouse(false);
  w->show();
  app.emit_to("pill", "pill-open", Json{{"remember", s.notchRemember}});
  tell_tour(app, true);
}

void close(framework::App& app, bool hand_back) {
  const auto cursor = cursor_point(app);
  const auto g = notch_geometry(app);
  std::optional<std::uint64_t> previous;
  bool was_focused = false;
  {
    auto st = lock_state();
    st->dwell_start.reset();
    st->close_deadline.reset();
    if (!st->open) return;
    st->open = false;
    st->entered = false;
    st->keep_open = false;
    was_focused = std::exchange(st->focused, false);
    st->suppressed = cursor && g && in_zone(*g, *cursor);
    previous = std::exchange(st->previous_window, std::nullopt);
  }
  if (auto w = app.window("pill")) rest_closed(app, *w);
  app.emit_to("pill", "pill-close", nullptr);
  if (hand_back && was_focused && previous)
    if (auto desktop = platform::pill_desktop())
      (void)app.post([desktop, window = *previous] { (void)desktop->activate(window); });
  tell_tour(app, false);
}

void focus_window(framework::App& app) {
  auto w = app.window("pill");
  if (!w) return;
  bool already = false;
  {
    auto st = lock_state();
    already = std::exchange(st->focused, true);
    st->close_deadline.reset();
  }
  if (!already) {
    std::optional<std::uint64_t> front;
    if (auto desktop = platform::pill_desktop())
      if (auto asked = app.on_main([&] { return desktop->foreign_active_window(); })) front = *asked;
    lock_state()->previous_window = front;
  }
  w->focus();
}

void run_command(framework::App& app, std::string_view kind) {
  if (kind == "toggle" && is_open()) {
    close(app, true);
    return;
  }
  open(app);
  focus_window(app);
  app.emit_to("pill", "pill-command", Json{{"kind", kind == "toggle" ? "focus" : kind}});
}

void on_window_event(framework::App& app, const std::string& label,
                     framework::WindowEvent& event) {
  if (label != "pill" || event.kind() != framework::WindowEventKind::Unfocused) return;
  bool close_now = false;
  {
    auto st = lock_state();
    close_now = st->open && st->focused && !st->keep_open;
  }
  // The focus has already gone elsewhere: nothing to hand back.
  if (close_now) close(app, false);
}

namespace {

void hover_loop(framework::App& app) {
  while (!hover_stop && !app.runtime().stopping()) {
    const auto s = settings::load(app);
    if (!s.pillOn || shortcut::classic_holds_keys()) {
      app.runtime().pause(500ms);
      continue;
    }
    const auto g = notch_geometry(app);
    const auto c = g ? cursor_point(app) : std::nullopt;
    if (!g || !c) {
      app.runtime().pause(333ms);
      continue;
    }
    HoverInput in{*g, *c, content_size(s.notchSize), s.notchOpen, s.notchClose,
                  !selftest::is_active(), Clock::now()};
    HoverOutcome out;
    {
      auto st = lock_state();
      out = hover_step(*st, in);
    }
    emit_events(app, out.events);
    if (out.action == HoverAction::Open)
      (void)app.post([&app] { open(app); });
    else if (out.action == HoverAction::Close && !selftest::is_active())
      (void)app.post([&app] { close(app, true); });
    app.runtime().pause(out.next);
  }
  // A loop that ended with its app leaves the start to the next one.
  if (app.runtime().stopping()) hover_started() = false;
  hover_running = false;
}

}  // namespace

}  // namespace pill
