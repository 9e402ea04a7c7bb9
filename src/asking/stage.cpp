// The stage window, its page calls, the page's messages and the build of a scene.
#include "asking/stage.hpp"

#include <asio/steady_timer.hpp>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "asking/explain.hpp"
#include "base/commands.hpp"
#include "framework/log.hpp"

namespace stage {

using framework::Json;
using namespace std::chrono_literals;

namespace {

constexpr int kLoadRounds = 150;
constexpr auto kLoadRound = 100ms;
constexpr auto kPrepareLimit = 4000ms;
constexpr auto kPreparedFor = 12s;
// Between "prepared" checks while the page fetches the scene's packs: each check is one
// short round trip, so a pack that arrives is seen within a frame or so rather than after a
// long sleep.
constexpr auto kPreparedPause = 15ms;
constexpr auto kRunLimit = 15000ms;
constexpr auto kSettledLimit = 4000ms;
constexpr auto kFollowPause = 33ms;
// Before a build runs its code, the page it is given must answer at once: a page still busy
// with what the scene before left running is replaced then, so that this scene is not
// blamed for it.
constexpr auto kAwakeLimit = 2000ms;

constexpr std::string_view kRanTooLong =
    "The code ran for more than 15 seconds while building the scene, so it was stopped. It "
    "probably has a loop that never ends.";
constexpr std::string_view kStopped = "The 3D stage stopped.";
constexpr std::string_view kBusyAfter =
    "The code kept the 3D stage busy after the scene was built, so it was stopped. It probably "
    "starts a loop that never ends.";
constexpr std::string_view kTooMuchMemory =
    "The code used more memory than the 3D stage allows (1 GB), so it was stopped. It probably "
    "makes far too many or far too large objects.";
constexpr std::string_view kNoAnswer = "The 3D stage gave no answer.";
constexpr std::string_view kFailed = "The 3D stage failed.";
constexpr std::string_view kNotLoaded = "The 3D stage did not load.";
constexpr std::string_view kUnresponsive =
    "The 3D scene stopped responding, so it was closed. Try asking again.";

std::string cut(const Json& msg, std::string_view key, std::size_t chars) {
  if (!msg.is_object()) return {};
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return {};
  return panel::first_chars(it->get_ref<const std::string&>(), chars);
}

double number(const Json& msg, std::string_view key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : 0;
}

std::optional<std::uint64_t> whole(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::uint64_t(v.get<std::int64_t>());
  return std::nullopt;
}

std::int64_t signed_index(const Json& msg) {
  auto it = msg.find("index");
  if (it == msg.end()) return -1;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::int64_t(u);
  }
  return -1;
}

// The script that hands one call to the page's bridge.
std::string call_script(std::uint64_t id, std::string_view fn, const Json& args) {
  return "window.__blhqCall(" + std::to_string(id) + "," + Json(std::string(fn)).dump() + "," +
         args.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

// Lowers the build count however the build ends: a cancelled or failed build must not
// keep the idle close from closing the stage.
class BuildCount {
 public:
  explicit BuildCount(StageState& st) : st_(st) {
    std::lock_guard lock(st_.mutex);
    ++st_.builds;
  }
  ~BuildCount() {
    std::lock_guard lock(st_.mutex);
    --st_.builds;
  }
  BuildCount(const BuildCount&) = delete;
  BuildCount& operator=(const BuildCount&) = delete;

 private:
  StageState& st_;
};

// Closes the stage when `still(state)` holds, read under the state's lock in the same step
// as the close, so that nothing started meanwhile is closed for what came before it.
// `still` only reads the state: the lock is held while it runs. Tells whether the stage was
// closed and whether it showed a scene then.
struct Closed {
  bool closed = false;
  bool was_shown = false;
};
template <class Still>
Closed close_when(framework::App& app, Still&& still) {
  auto& st = lock_state_ref(app);
  Closed out;
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> taken;
  {
    std::lock_guard lock(st.mutex);
    if (!still(std::as_const(st))) return out;
    out.closed = true;
    out.was_shown = st.shown;
    st.ready = false;
    st.shown = false;
    st.region.reset();
    st.dragging = false;
    ++st.generation;
    taken.swap(st.pending);
  }
  for (auto& [id, slot] : taken) {
    {
      std::lock_guard lock(slot->mutex);
      slot->dropped = true;
    }
    slot->cv.notify_all();
  }
  if (auto w = app.window(kLabel)) w->destroy();
  return out;
}

}  // namespace

StageState& lock_state_ref(framework::App& app) { return app.state<StageState>(); }

Timings timings(framework::App& app) {
  auto& st = lock_state_ref(app);
  std::lock_guard lock(st.mutex);
  return st.timings;
}

void set_click_through(const framework::Window& window, bool on) { window.set_ignore_mouse(on); }

void ensure_window(framework::App& app) {
  if (app.window(kLabel)) return;
  auto& st = lock_state_ref(app);
  {
    std::lock_guard lock(st.mutex);
    st.ready = false;
    st.open_error.reset();
    st.stuck = false;
    st.shown = false;
    st.region.reset();
    st.dragging = false;
    st.gone.reset();
    ++st.generation;
  }
  std::uint32_t memory_limit = kMemoryLimitMb;
  {
    std::lock_guard lock(st.mutex);
    memory_limit = st.memory_limit_mb;
  }
  auto options = framework::floating_window(std::string(kLabel), std::string(kUrl),
                                            "brisklet 3D", {800, 600});
  options.focus = false;
  // The stage never takes the keyboard: keys go to the panel beside it or stay where they
  // were, and nothing on the page can be selected by typing.
  options.focusable = false;
  options.isolated = true;
  options.memory_limit_mb = memory_limit;
  options.on_page_gone = [&app](std::string_view reason) { page_gone(app, reason); };
  // The page may only ever be the stage page itself.
  options.navigation_allowed = {std::string(kUrl)};
  options.on_refused = [&app](std::string_view kind, std::string_view address) {
    note_refused(app, kind, address);
  };
  auto built = app.build_window(options);
  if (built) {
    set_click_through(*built, true);
    return;
  }
  framework::log::warn(kLogTarget, "stage: {}", built.error());
  std::lock_guard lock(st.mutex);
  st.open_error = "The 3D stage could not be made: " + built.error();
}

void send(framework::App& app, std::string_view fn, const Json& args) {
  auto& st = lock_state_ref(app);
  {
    std::lock_guard lock(st.mutex);
    if (!st.ready || st.stuck) return;
  }
  auto w = app.window(kLabel);
  if (!w) return;
  w->evaluate_script(call_script(0, fn, args));
}

std::optional<Json> call(framework::App& app, std::string_view fn, const Json& args,
                         std::chrono::milliseconds limit) {
  // The answer comes through a command on the main thread: waiting there would never end.
  if (app.is_main_thread()) return std::nullopt;
  auto w = app.window(kLabel);
  if (!w) return std::nullopt;
  auto& st = lock_state_ref(app);
  auto slot = std::make_shared<ReplySlot>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(st.mutex);
    if (!st.ready || st.stuck) return std::nullopt;
    id = ++st.last_call_id;
    st.pending[id] = slot;
  }
  w->evaluate_script(call_script(id, fn, args));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<Json> answer;
  {
    std::unique_lock lock(slot->mutex);
    slot->cv.wait_until(lock, deadline, [&] { return slot->value || slot->dropped; });
    answer = slot->value;
  }
  std::lock_guard lock(st.mutex);
  st.pending.erase(id);
  return answer;
}

std::vector<panel::Step> parse_steps(const Json& value) {
  std::vector<panel::Step> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    if (out.size() == 20) break;
    out.push_back({cut(e, "title", 120), cut(e, "caption", 400)});
  }
  return out;
}

SceneReport failed_report(std::string message, bool transient) {
  SceneReport r;
  r.error = std::move(message);
  r.transient = transient;
  return r;
}

SceneReport read_report(const Json& value) {
  SceneReport r;
  if (!value.is_object()) return r;
  if (auto it = value.find("ok"); it != value.end() && it->is_boolean()) r.ok = it->get<bool>();
  r.title = cut(value, "title", 160);
  if (auto it = value.find("steps"); it != value.end()) r.steps = parse_steps(*it);
  r.error = cut(value, "error", 800);
  if (auto it = value.find("notes"); it != value.end() && it->is_array()) {
    for (const auto& n : *it) {
      if (r.notes.size() == 12) break;
      if (n.is_string()) r.notes.push_back(panel::first_chars(n.get_ref<const std::string&>(), 300));
    }
  }
  if (auto it = value.find("parts"); it != value.end())
    if (auto n = whole(*it)) r.parts = *n;
  return r;
}

std::vector<std::string> take_notes(framework::App& app) {
  auto& st = lock_state_ref(app);
  std::lock_guard lock(st.mutex);
  std::vector<std::string> out;
  out.swap(st.notes);
  return out;
}

void handle_event(framework::App& app, const Json& msg) {
  if (!msg.is_object()) return;
  auto t = msg.find("type");
  if (t == msg.end() || !t->is_string()) return;
  const std::string& type = t->get_ref<const std::string&>();
  auto& st = lock_state_ref(app);
  if (type == "ready") {
    std::lock_guard lock(st.mutex);
    st.ready = true;
  } else if (type == "reply") {
    std::uint64_t id = 0;
    if (auto it = msg.find("id"); it != msg.end())
      if (auto n = whole(*it)) id = *n;
    std::shared_ptr<ReplySlot> slot;
    {
      std::lock_guard lock(st.mutex);
      auto it = st.pending.find(id);
      if (it == st.pending.end()) return;
      slot = std::move(it->second);
      st.pending.erase(it);
    }
    auto v = msg.find("value");
    {
      std::lock_guard lock(slot->mutex);
      slot->value = v == msg.end() ? Json(nullptr) : *v;
    }
    slot->cv.notify_all();
  } else if (type == "card") {
    const double x = number(msg, "x"), y = number(msg, "y");
    const double w = std::max(0.0, number(msg, "w")), h = std::max(0.0, number(msg, "h"));
    std::lock_guard lock(st.mutex);
    if (w > 0 && h > 0)
      st.region = Region{x, y, w, h};
    else
      st.region.reset();
  } else if (type == "drag") {
    auto on = msg.find("on");
    std::lock_guard lock(st.mutex);
    st.dragging = on != msg.end() && on->is_boolean() && on->get<bool>();
  } else if (type == "snapshot") {
    {
      std::lock_guard lock(st.mutex);
      if (!st.shown) return;
    }
    auto steps = parse_steps(msg.contains("steps") ? msg["steps"] : Json());
    explain::set_panel_text(app, std::move(steps), cut(msg, "title", 160), signed_index(msg),
                            false);
  } else if (type == "refused") {
    note_refused(app, cut(msg, "kind", 40), cut(msg, "address", kRefusedChars));
  } else if (type == "problem") {
    std::string message = cut(msg, "message", kNoteChars);
    framework::log::info(kLogTarget, "stage: a note from the scene");
    std::lock_guard lock(st.mutex);
    if (st.notes.size() < kNoteLimit) st.notes.push_back(std::move(message));
  }
}

void note_refused(framework::App& app, std::string_view kind, std::string_view address) {
  std::string seen = panel::first_chars(kind, 40) + " " + panel::first_chars(address, kRefusedChars);
  auto& st = lock_state_ref(app);
  std::lock_guard lock(st.mutex);
  ++st.refused;
  if (st.refused_seen.size() < kRefusedKept) st.refused_seen.push_back(std::move(seen));
}

Refusals refusals(framework::App& app) {
  auto& st = lock_state_ref(app);
  std::lock_guard lock(st.mutex);
  return Refusals{st.refused, st.refused_seen};
}

void register_commands(lib::Commands& commands) {
  commands.immediate("hq_event", [](framework::App& app, const framework::Invoke& invoke,
                                    const lib::Args& args) -> framework::CommandResult {
    // The stage's own page is the only one whose messages steer the stage.
    if (invoke.window_label != kLabel) return Json(nullptr);
    handle_event(app, args.json("msg"));
    return Json(nullptr);
  });
}

SceneReport build_scene(framework::App& app, const std::string& code, Frame frame,
                        double scale) {
  ensure_window(app);
  auto& st = lock_state_ref(app);
  BuildCount counted(st);
  auto fail = [&](std::string message) {
    send(app, "reset", Json::array());
    return failed_report(std::move(message));
  };

  // Waits for the page to load; what went wrong when it does not.
  auto load = [&]() -> std::optional<SceneReport> {
    for (int round = 0;; ++round) {
      std::optional<std::string> error;
      bool ready = false;
      {
        std::lock_guard lock(st.mutex);
        ready = st.ready;
        error = st.open_error;
      }
      if (ready) return std::nullopt;
      if (error) return failed_report(*error, true);
      if (round == kLoadRounds) return failed_report(std::string(kNotLoaded), true);
      std::this_thread::sleep_for(kLoadRound);
      // A window that was closed just before this build is destroyed a moment later: the
      // build then makes the new one it waits for.
      ensure_window(app);
    }
  };
  if (auto failed = load()) return *failed;

  // A page that does not answer now is busy with what the scene before left running (a
  // timer or an event with a loop that never ends), not with this scene's code, which has
  // not been near it. It is closed, the scene it still shows (if any) has stopped
  // responding, and this scene is built in a fresh window.
  if (!call(app, "alive", Json::array(), kAwakeLimit)) {
    framework::log::warn(kLogTarget, "stage: the page did not answer before the build; a fresh one");
    const Closed closed = close_when(app, [](const StageState&) { return true; });
    if (closed.was_shown) panel::set_status(app, "failed", std::string(kUnresponsive));
    ensure_window(app);
    if (auto failed = load()) return *failed;
  }

  if (auto w = app.window(kLabel); w && scale > 0)
    w->set_frame({frame.x / scale, frame.y / scale, frame.width / scale, frame.height / scale});

  const Json code_args = Json::array({code});
  (void)call(app, "prepare", code_args, kPrepareLimit);
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < kPreparedFor) {
    auto answer = call(app, "prepared", Json::array(), kPrepareLimit);
    if (answer && *answer == Json(true)) break;
    if (!answer) {
      std::lock_guard lock(st.mutex);
      if (!st.ready || st.stuck) break;
    }
    std::this_thread::sleep_for(kPreparedPause);
  }

  // The page stopped answering or its process ended: it is closed, and the fault is the
  // scene's when the process passed its memory limit.
  auto stopped = [&](std::string_view hung, bool hung_transient) {
    bool ready = false;
    std::optional<std::string> gone;
    {
      std::lock_guard lock(st.mutex);
      ready = st.ready;
      gone = st.gone;
      st.stuck = true;
    }
    close(app);
    if (gone == "memory limit") return failed_report(std::string(kTooMuchMemory));
    if (!ready) return failed_report(std::string(kStopped), true);
    return failed_report(std::string(hung), hung_transient);
  };
  auto answer = call(app, "run", code_args, kRunLimit);
  if (!answer) return stopped(kRanTooLong, true);
  SceneReport report;
  if (answer->is_string()) {
    auto parsed = Json::parse(answer->get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) return fail(std::string(kNoAnswer));
    report = read_report(parsed);
  } else if (answer->is_object() && answer->contains("thrown")) {
    const Json& thrown = (*answer)["thrown"];
    return fail(thrown.is_string() ? thrown.get<std::string>() : std::string(kFailed));
  } else {
    return fail(std::string(kNoAnswer));
  }
  if (!report.ok) {
    send(app, "reset", Json::array());
    return report;
  }
  std::this_thread::sleep_for(kSettle);
  const bool answered = call(app, "alive", Json::array(), kSettledLimit).has_value();
  bool gone = false;
  {
    std::lock_guard lock(st.mutex);
    gone = st.gone.has_value();
  }
  // The process may have been told to end (its memory) just before it answered.
  if (!answered || gone) return stopped(kBusyAfter, false);
  std::uint64_t n = 0;
  {
    std::lock_guard lock(st.mutex);
    st.shown = true;
    n = st.generation;
  }
  if (auto w = app.window(kLabel)) {
    w->show();
    set_click_through(*w, true);
  }
  app.runtime().post_blocking([&app, n] { follow_pointer(app, n); });
  watchdog(app, n);
  return report;
}

void reset(framework::App& app) {
  auto& st = lock_state_ref(app);
  // Looked up before the lock: the lookup may wait for the main thread, which may be
  // waiting for this lock.
  const bool has_window = app.window(kLabel).has_value();
  std::uint64_t n = 0;
  {
    std::lock_guard lock(st.mutex);
    const bool was_shown = st.shown;
    st.shown = false;
    st.region.reset();
    st.dragging = false;
    n = ++st.generation;
    if (!was_shown && !has_window) return;
  }
  if (auto w = app.window(kLabel)) {
    set_click_through(*w, true);
    w->hide();
  }
  send(app, "reset", Json::array());
  close_when_idle(app, n);
}

void close(framework::App& app) {
  (void)close_when(app, [](const StageState&) { return true; });
}

void page_gone(framework::App& app, std::string_view reason) {
  auto& st = lock_state_ref(app);
  bool was_shown = false;
  std::uint64_t n = 0;
  {
    std::lock_guard lock(st.mutex);
    st.gone = std::string(reason);
    st.ready = false;  // nothing more is sent to the blank page
    was_shown = st.shown;
    n = st.generation;
  }
  framework::log::warn(kLogTarget, "stage: the page's process ended ({})", reason);
  // Closed from the runtime, so that the window is not destroyed inside its own view's
  // signal; unless a build that waited on the page has closed it first (and perhaps built
  // the next window since).
  const bool memory = reason == "memory limit";
  app.runtime().post_blocking([&app, n, was_shown, memory] {
    auto& st = lock_state_ref(app);
    {
      std::lock_guard lock(st.mutex);
      if (st.generation != n) return;
    }
    close(app);
    if (was_shown)
      panel::set_status(app, "failed", std::string(memory ? kTooMuchMemory : kUnresponsive));
  });
}

// ---- Background jobs -----------------------------------------------------------------------

void follow_pointer(framework::App& app, std::uint64_t n) {
  auto& st = lock_state_ref(app);
  {
    std::lock_guard lock(st.mutex);
    ++st.followers;
  }
  struct Leave {
    StageState& st;
    ~Leave() {
      std::lock_guard lock(st.mutex);
      --st.followers;
    }
  } leave{st};
  // The window takes the mouse over the card alone, so that a press there reaches the page
  // whenever it comes (also the moment the pointer arrives from beside the card), and all of
  // it while a drag that began on the card goes on, wherever the pointer goes.
  enum class Takes { Nothing, Card, Everything };
  std::optional<Takes> taken;
  std::optional<Region> card;
  for (bool first = true;; first = false) {
    if (!first && !app.runtime().pause(kFollowPause)) return;
    bool showing = false, dragging = false;
    std::optional<Region> region;
    {
      std::lock_guard lock(st.mutex);
      showing = st.generation == n && st.shown;
      region = st.region;
      dragging = st.dragging;
    }
    auto w = app.window(kLabel);
    if (!w) return;
    if (!showing) {
      set_click_through(*w, true);
      return;
    }
    const Takes wanted = dragging ? Takes::Everything : region ? Takes::Card : Takes::Nothing;
    if (taken == wanted && (wanted != Takes::Card || card == region)) continue;
    if (wanted == Takes::Nothing) set_click_through(*w, true);
    if (wanted == Takes::Everything) set_click_through(*w, false);
    if (wanted == Takes::Card)
      w->set_input_region(framework::Rect{region->x, region->y, region->width, region->height});
    taken = wanted;
    card = region;
  }
}

void watchdog(framework::App& app, std::uint64_t n) {
  struct Round {
    // Called with no lock held: the timings are read under the state's lock.
    static void schedule(framework::App& app, std::uint64_t n, int misses) {
      const auto pause = timings(app).watchdog_pause;
      auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), pause);
      timer->async_wait([&app, n, misses, timer](const std::error_code& ec) {
        if (ec) return;
        app.runtime().post_blocking([&app, n, misses] { check(app, n, misses); });
      });
    }
    static void check(framework::App& app, std::uint64_t n, int misses) {
      auto& st = lock_state_ref(app);
      {
        std::lock_guard lock(st.mutex);
        if (st.generation != n || !st.shown) return;
      }
      if (call(app, "alive", Json::array(), timings(app).alive_limit)) return schedule(app, n, 0);
      if (misses + 1 < 2) return schedule(app, n, misses + 1);
      // Two misses in a row: the scene stopped responding, when it is still the one shown.
      // A scene started since has the page now; its build checks the page before its code
      // runs, and replaces one that does not answer.
      const Closed closed = close_when(
          app, [n](const StageState& s) { return s.generation == n && s.shown; });
      if (closed.closed) panel::set_status(app, "failed", std::string(kUnresponsive));
    }
  };
  Round::schedule(app, n, 0);
}

void close_when_idle(framework::App& app, std::uint64_t n) {
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), timings(app).idle_close);
  timer->async_wait([&app, n, timer](const std::error_code& ec) {
    if (ec) return;
    (void)close_when(app, [n](const StageState& s) {
      return s.generation == n && !s.shown && s.builds == 0;
    });
  });
}

}  // namespace stage
