// The overlay window, its queue of page calls and the page's reports.
#include "asking/overlay.hpp"

#include "asking/explain.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "framework/log.hpp"

namespace overlay {

using framework::Json;

OverlayState& get_state(framework::App& app) { return app.state<OverlayState>(); }

namespace {

void emit(framework::App& app, const Json& message) {
  app.emit_to(kLabel, kEvent, message);
}

}  // namespace

std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  if (auto w = app.window(kLabel)) return *w;
  auto options = framework::floating_window(std::string(kLabel), "overlay.html",
                                            "brisklet drawing", {800, 600});
  options.focus = false;
  options.unmanaged = true;
  auto built = app.build_window(options);
  // Done right after building, as a window over the screen that took clicks would block what lies
  // under it. A window that already existed was returned above and is not set up again.
  if (built) built->set_ignore_mouse(true);
  return built;
}

void send(framework::App& app, std::string_view name, Json args) {
  // Arguments that are not an array are replaced by an empty one, so the page can rely on "args"
  // being a list. A bare 5 passed as args would arrive as [].
  Json message{{"fn", std::string(name)}, {"args", args.is_array() ? std::move(args) : Json::array()}};
  auto& st = get_state(app);
  {
    // The ready test and the push form one locked step. page_ready sets the flag and takes the
    // queue under the same mutex, so a call cannot land in the queue just after it was emptied and
    // be left there.
    std::lock_guard lock(st.mutex);
    if (!st.ready) {
      st.queue.push_back(std::move(message));
      return;
    }
  }
  emit(app, message);
}

void feed(framework::App& app, std::string_view text) {
  send(app, "feed", Json::array({std::string(text)}));
}

void waiting(framework::App& app, bool flag, std::string_view text) {
  send(app, "waiting", Json::array({flag, std::string(text)}));
}

void step_aside(framework::App& app) {
  // Goes through send, so if the page is not ready the end of the notice is queued and still
  // reaches it later, though the window is hidden by then.
  waiting(app, false, "");
  if (auto w = app.window(kLabel)) w->hide();
}

bool stage_showing(framework::App& app) {
  auto* st = app.try_state<stage::StageState>();
  // A program without stage state counts as one that shows no scene, which leaves the overlay in
  // charge of the steps.
  if (!st) return false;
  std::lock_guard lock(st->mutex);
  return st->shown;
}

// The step buttons drive the 3D stage while it shows a scene, else the overlay's drawing.
void next(framework::App& app) {
  if (stage_showing(app)) stage::send(app, "next", Json::array());
  else send(app, "next");
}

void page_ready(framework::App& app) {
  auto& st = get_state(app);
  std::vector<Json> held;
  bool clear = false;
  {
    std::lock_guard lock(st.mutex);
    st.ready = true;
    st.ready_at = std::chrono::steady_clock::now();
    // Swapping with a new vector takes the calls and empties the queue at once, so a second
    // "ready" does not replay them. The sending waits until the lock is released.
    held.swap(st.queue);
    clear = st.clear_pending;
    st.clear_pending = false;
  }
  // Goes out ahead of the held calls, since after them it would wipe what they drew. With feeds A
  // and B queued, the page gets clear, A, B.
  if (clear) emit(app, Json{{"fn", "clear"}, {"args", Json::array({true})}});
  for (const auto& message : held) emit(app, message);
}

void page_load_started(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  // The queue is left alone: calls already waiting are still owed to the page and go out at its
  // next "ready".
  st.ready = false;
}

bool is_ready(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.ready;
}

void forget_snapshot(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  st.snapshot.reset();
  // Reset together with the snapshot, because the flag speaks of the same drawing; left set, it
  // would claim that the page had taken a feed of the new one.
  st.streamed = false;
}

std::optional<Json> last_snapshot(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.snapshot;
}

Verdict detect_drawing(std::string_view text, bool final) {
  const std::string head = panel::first_chars(text, 24);
  if (head.empty()) return final ? Verdict::No : Verdict::Undecided;
  const auto brace = head.find('{');
  if (brace == std::string::npos) return Verdict::No;
  // What follows the brace decides. {"t":1 leaves "t":1 and gives Yes. {" leaves a single quote
  // mark, which begins "t" with its own quotes, so it is Undecided while streaming and No once
  // final. {"x fits neither test and is No.
  const std::string_view rest = std::string_view(head).substr(brace + 1);
  constexpr std::string_view kT = "\"t\"";
  if (rest.starts_with(kT)) return Verdict::Yes;
  if (!final && kT.starts_with(rest)) return Verdict::Undecided;
  return Verdict::No;
}

namespace {

// Gives -1 for "no index", which is also the result for text and for fractions such as 1.5.
std::int64_t read_index(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= std::uint64_t(INT64_MAX)) return std::int64_t(u);
  }
  return -1;
}

void on_snapshot(framework::App& app, const Json& msg) {
  // Only a real boolean counts; the text "true" or a missing key is read as not streaming.
  const bool streaming = msg.contains("streaming") && msg["streaming"].is_boolean() &&
                         msg["streaming"].get<bool>();
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.snapshot = msg;
    // Set but not cleared here: the closing snapshot with streaming false must not erase the fact
    // that the page took the feed. forget_snapshot resets it for the next drawing.
    if (streaming) st.streamed = true;
  }
  // The panel shows the stage's scene then; the overlay's page has nothing of it.
  if (stage_showing(app)) return;
  std::string title;
  if (auto it = msg.find("title"); it != msg.end() && it->is_string())
    title = panel::first_chars(it->get_ref<const std::string&>(), 160);
  const std::int64_t index = msg.contains("index") ? read_index(msg["index"]) : -1;
  // Missing steps are passed on as a null value, for which parse_steps returns an empty list.
  auto steps = panel::parse_steps(msg.contains("steps") ? msg["steps"] : Json());
  explain::set_panel_text(app, std::move(steps), std::move(title), index, streaming);
}

}  // namespace

void handle_event(framework::App& app, const Json& msg) {
  // Stays empty for a message that is no object or has no text type, and such a message ends in
  // the debug line. The named branches can therefore count on msg being an object.
  std::string type;
  if (msg.is_object())
    if (auto it = msg.find("type"); it != msg.end() && it->is_string()) type = it->get<std::string>();
  if (type == "ready") {
    page_ready(app);
  } else if (type == "snapshot") {
    on_snapshot(app, msg);
  } else if (type == "waitInfo") {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    if (auto it = msg.find("value"); it != msg.end() && it->is_string())
      st.wait_info = it->get<std::string>();
    else
      st.wait_info.reset();
  } else if (type == "error") {
    std::string message;
    if (auto it = msg.find("message"); it != msg.end() && it->is_string())
      message = it->get<std::string>();
    framework::log::warn(kLogTarget, "overlay page: {}", message);
  } else {
    framework::log::debug(kLogTarget, "overlay: {}", type);
  }
}

void register_commands(lib::Commands& commands) {
  commands.immediate("overlay_event", [](framework::App& app, const framework::Invoke&,
                                         const lib::Args& args) -> framework::CommandResult {
    handle_event(app, args.json("msg"));
    return Json(nullptr);
  });
}

}  // namespace overlay
