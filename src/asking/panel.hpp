#pragma once
// The panel: the small floating window that goes with an explanation on the overlay. It
// shows the question (editable), the marked region's thumbnail, the explanation's title and
// steps and the state of the answer, and lets the user step through it, ask again or ask a
// new question. The explain road fills it; every change goes to the page whole, as the
// event "panel" with a PanelPayload; the page reports through "panel_event".
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace panel {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::panel";
inline constexpr std::string_view kLabel = "panel";
inline constexpr std::string_view kEvent = "panel";
inline constexpr double kWidth = 376;
inline constexpr double kHeight = 160;
inline constexpr double kDefaultRequestedHeight = 200;
inline constexpr std::size_t kQuestionLimit = 2000;

struct Step {
  std::string title;
  std::string caption;
  bool operator==(const Step&) const = default;
};

// What the page shows; sent whole, its members in this order.
struct PanelPayload {
  std::string question;
  std::optional<std::string> thumbnail;  // data URL
  std::string title;
  std::vector<Step> steps;
  std::int64_t index = -1;
  bool streaming = false;
  std::string status = "idle";
  std::optional<std::string> failure;
  std::optional<std::string> notice;
  std::optional<std::int64_t> saved_at;  // ms since 1970
  bool can_ask_again = false;
  std::string shortcut;
  // Raised each time the panel is prepared for a new explanation: the page puts the focus
  // in its question field when it changes.
  std::int64_t focus = 0;
  std::optional<std::string> placeholder;

  framework::Json to_json() const;
  bool operator==(const PanelPayload&) const = default;
};

// Managed state; one mutex, never held while the page is told or a window is touched.
struct PanelState {
  std::mutex mutex;
  PanelPayload payload;
  std::optional<framework::Rect> place;  // physical pixels, given by the explain road
  double scale = 1;
  double requested_height = kDefaultRequestedHeight;  // points
  bool ready = false;
};

PanelState& get_state(framework::App& app);

// The "panel" window (page "panel.html"), 376 × 160, built hidden when it is missing.
std::expected<framework::Window, std::string> ensure_window(framework::App& app);

PanelPayload snapshot_payload(framework::App& app);
std::expected<void, std::string> emit_to_panel(framework::App& app, const PanelPayload& payload);
// Changes the payload under the lock, then sends the result.
template <class F>
void update(framework::App& app, F&& change) {
  PanelPayload copy;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    change(st.payload);
    copy = st.payload;
  }
  (void)emit_to_panel(app, copy);
}
void set_status(framework::App& app, std::string status, std::optional<std::string> failure);

// The window's frame for a place (x, y, w, h in physical pixels) at `scale` and a requested
// height in points: the place grown by an 18-point margin, as tall as asked (200 points
// when nothing usable was asked) but never taller than the grown place.
framework::Rect fit_frame(const framework::Rect& place, double scale, double height);
void fit_height(const framework::Window& window, const framework::Rect& place, double scale,
                double height);

// Stops the explanation, hides the panel and the overlay, clears both: the panel is idle.
void close(framework::App& app);
void step_previous(framework::App& app);
void go_to_step(framework::App& app, std::uint64_t index);

// Steps as a page reports them: an array's first 20 elements; for an object its "title"
// (120 characters) and "caption" (400 characters), each empty when not a text; any other
// element an empty step. Not an array: none.
std::vector<Step> parse_steps(const framework::Json& value);
// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// The body of "panel_event".
void handle_event(framework::App& app, const framework::Json& msg);

// panel_event.
void register_commands(lib::Commands& commands);

}  // namespace panel
