// The panel window, its payload and the page's messages.
#include "asking/panel.hpp"

#include <cmath>

#include "asking/explain.hpp"
#include "asking/overlay.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "framework/log.hpp"
#include "services/placement.hpp"

namespace panel {

using framework::Json;

namespace {

// Absent text becomes null and its key stays in the payload, so the page finds the same set of
// keys in each message and can tell "none" from an empty string.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json PanelPayload::to_json() const {
  Json steps_json = Json::array();
  for (const auto& s : steps) steps_json.push_back(Json{{"title", s.title}, {"caption", s.caption}});
  return Json{{"question", question},
              {"thumbnail", optional_text(thumbnail)},
              {"title", title},
              {"steps", std::move(steps_json)},
              {"index", index},
              {"streaming", streaming},
              {"status", status},
              {"failure", optional_text(failure)},
              {"notice", optional_text(notice)},
              {"savedAt", saved_at ? Json(*saved_at) : Json(nullptr)},
              {"canAskAgain", can_ask_again},
              {"shortcut", shortcut},
              {"focus", focus},
              {"placeholder", optional_text(placeholder)}};
}

PanelState& get_state(framework::App& app) { return app.state<PanelState>(); }

std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  if (auto w = app.window(kLabel)) return *w;
  return app.build_window(
      framework::floating_window(std::string(kLabel), "panel.html", "brisklet", {kWidth, kHeight}));
}

PanelPayload snapshot_payload(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  // Returns a copy made under the lock, so a caller can build or send JSON from it without holding
  // the mutex.
  return st.payload;
}

// Success means only that the window existed and the event was handed over; whether the page has
// reported ready is not checked here.
std::expected<void, std::string> emit_to_panel(framework::App& app, const PanelPayload& payload) {
  if (!app.window(kLabel)) return std::unexpected(std::string("the panel window is not there"));
  app.emit_to(kLabel, kEvent, payload.to_json());
  return {};
}

void set_status(framework::App& app, std::string status, std::optional<std::string> failure) {
  // The lambda captures the parameters by reference and moves out of them, so update has to run it
  // once, before this call returns. Status and failure change together: passing nullopt removes
  // the failure of an earlier status.
  update(app, [&](PanelPayload& p) {
    p.status = std::move(status);
    p.failure = std::move(failure);
  });
}

// Widens the place by 18 units on each side, times the scale, and caps the height at the widened
// place. For a place at 100,100 of 400 by 300, scale 2 and height 200, the margin is 36: the frame
// starts at 64,64 and is 472 wide, and its height is the smaller of 400 and 372.
framework::Rect fit_frame(const framework::Rect& place, double scale, double height) {
  // A zero, negative or NaN scale fails this comparison and falls back to 1, so the frame cannot
  // collapse or turn inside out.
  const double s = scale > 0 ? scale : 1;
  const double m = 18 * s;
  const double h = height > 0 && std::isfinite(height) ? height : kDefaultRequestedHeight;
  return {place.x - m, place.y - m, place.width + 2 * m, std::min(s * h, place.height + 2 * m)};
}

void fit_height(const framework::Window& window, const framework::Rect& place, double scale,
                double height) {
  mark::apply_window_frame(window, fit_frame(place, scale, height), scale);
}

void close(framework::App& app) {
  // The run is cancelled before the windows are hidden and the payload is emptied, so the clearing
  // below is not aimed at an explanation still being produced.
  explain::cancel_running(app);
  if (auto w = app.window(kLabel)) w->hide();
  if (auto w = app.window(overlay::kLabel)) w->hide();
  explain::reset_views(app);
  update(app, [](PanelPayload& p) {
    p.question.clear();
    p.steps.clear();
    p.title.clear();
    // The same "no step" value that the overlay's snapshot reader uses; 0 would be a valid step.
    p.index = -1;
    p.streaming = false;
    p.status.clear();
  });
  set_status(app, "idle", std::nullopt);
}

void step_previous(framework::App& app) {
  if (overlay::stage_showing(app)) stage::send(app, "prev", Json::array());
  else overlay::send(app, "prev");
}

// The index is passed on without a check against the number of steps, so the receiving page has to
// deal with one past the end.
void go_to_step(framework::App& app, std::uint64_t index) {
  if (overlay::stage_showing(app)) stage::send(app, "goto", Json::array({index}));
  else overlay::send(app, "goto", Json::array({index}));
}

// Counts UTF-8 code points, not bytes, so a cut does not fall inside a character. For "aé€",
// stored in 1, 2 and 3 bytes, a count of 2 stops after 3 bytes and gives "aé". Shorter text comes
// back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    // The first byte is taken without a test and the continuation bytes (10xxxxxx) follow it. Even
    // malformed text therefore moves forward on each round.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Bounds what a page message can put into the panel: 20 steps, with titles of 120 and captions of
// 400 characters. Anything but an array gives no steps.
std::vector<Step> parse_steps(const Json& value) {
  std::vector<Step> out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    if (out.size() == 20) break;
    Step step;
    if (element.is_object()) {
      if (auto it = element.find("title"); it != element.end() && it->is_string())
        step.title = first_chars(it->get_ref<const std::string&>(), 120);
      if (auto it = element.find("caption"); it != element.end() && it->is_string())
        step.caption = first_chars(it->get_ref<const std::string&>(), 400);
    }
    // An element that is no object is still added, as an empty step, because the step index counts
    // positions. In [A, 5, C], C keeps index 2; dropping the 5 would shift it to 1.
    out.push_back(std::move(step));
  }
  return out;
}

namespace {

std::string text_of(const Json& msg, std::string_view key) {
  if (auto it = msg.find(key); it != msg.end() && it->is_string()) return it->get<std::string>();
  return {};
}

void on_size(framework::App& app, const Json& msg) {
  // Stays in force when the message has no usable height: a missing key, text, zero or a negative
  // number.
  double height = kDefaultRequestedHeight;
  if (auto it = msg.find("height"); it != msg.end() && it->is_number()) {
    const double h = it->get<double>();
    if (std::isfinite(h) && h > 0) height = h;
  }
  std::optional<framework::Rect> place;
  double scale = 1;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Stored even when there is no place yet, so the page's wish is on record once one is set.
    // Place and scale are read under the same lock so that they belong together, and the window is
    // resized after it is released.
    st.requested_height = height;
    place = st.place;
    scale = st.scale;
  }
  if (!place) return;
  if (auto w = app.window(kLabel)) fit_height(*w, *place, scale, height);
}

}  // namespace

void handle_event(framework::App& app, const Json& msg) {
  if (!msg.is_object()) return;
  const auto type_it = msg.find("type");
  if (type_it == msg.end() || !type_it->is_string()) return;
  const std::string type = type_it->get<std::string>();
  if (type == "ask") {
    explain::ask(app, text_of(msg, "question"));
  } else if (type == "askAgain") {
    explain::start(app, true);
  } else if (type == "question") {
    const std::string question = first_chars(text_of(msg, "question"), kQuestionLimit);
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Written straight into the payload, with nothing sent from here: the page that reported the
    // text already has it. The next full payload then carries the text instead of an older one.
    st.payload.question = question;
  } else if (type == "size") {
    on_size(app, msg);
  } else if (type == "goto") {
    // A whole number may be held as unsigned or signed, so both kinds are accepted. -1, 2.0 and
    // text match neither branch and are ignored.
    if (auto it = msg.find("index"); it != msg.end() && it->is_number_unsigned())
      go_to_step(app, it->get<std::uint64_t>());
    else if (it != msg.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      go_to_step(app, std::uint64_t(it->get<std::int64_t>()));
  } else if (type == "next") {
    overlay::next(app);
  } else if (type == "prev") {
    step_previous(app);
  } else if (type == "ready") {
    PanelPayload copy;
    {
      auto& st = get_state(app);
      std::lock_guard lock(st.mutex);
      st.ready = true;
      // Copied in the same locked step that marks the page ready, then sent without the lock. A
      // page that was loaded again gets the whole current state this way, not just later changes.
      copy = st.payload;
    }
    (void)emit_to_panel(app, copy);
  } else if (type == "close") {
    close(app);
  } else if (type == "error") {
    framework::log::warn(kLogTarget, "panel page: {}", text_of(msg, "message"));
  }
}

void register_commands(lib::Commands& commands) {
  commands.immediate("panel_event", [](framework::App& app, const framework::Invoke&,
                                       const lib::Args& args) -> framework::CommandResult {
    handle_event(app, args.json("msg"));
    return Json(nullptr);
  });
}

}  // namespace panel
