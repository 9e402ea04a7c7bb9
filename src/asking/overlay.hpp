#pragma once
// The overlay: a transparent window over the screen, deaf to the mouse, in which an
// explanation is drawn step by step while its answer streams in. The explain road decides
// what is drawn and sends it here as page calls {"fn", "args"} (the event "bl"); the page
// reports back through "overlay_event" (ready, its steps as a snapshot, its wait note).
//
// Calls made while the page is not ready wait in a queue and go out, in order, when it says
// "ready". A page that starts loading again (a reload, a crash of its web process) is no
// longer ready until it says so again: events sent to the old document are lost with it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace overlay {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::overlay";
inline constexpr std::string_view kLabel = "overlay";
inline constexpr std::string_view kEvent = "bl";

// Managed state; one mutex, held only for short updates, never while a call is emitted.
struct OverlayState {
  std::mutex mutex;
  std::vector<framework::Json> queue;  // calls owed to the page, oldest first
  std::optional<std::string> wait_info;
  std::optional<std::chrono::steady_clock::time_point> ready_at;
  std::optional<framework::Json> snapshot;  // the page's last "snapshot", whole
  // A snapshot with streaming true came since the last reset: the page took the feed.
  bool streamed = false;
  bool clear_pending = false;  // a "clear" is owed to the page ahead of the queue
  bool ready = false;
};

OverlayState& get_state(framework::App& app);

// The "overlay" window (page "overlay.html"), built hidden when it is missing, deaf to the
// mouse from the start.
std::expected<framework::Window, std::string> ensure_window(framework::App& app);

// {"fn": name, "args": args} to the page now, or queued until it is ready.
void send(framework::App& app, std::string_view name,
          framework::Json args = framework::Json::array());
void feed(framework::App& app, std::string_view text);
void waiting(framework::App& app, bool flag, std::string_view text);
// Ends the waiting notice and hides the overlay while the 3D stage shows the answer: its
// page has nothing to show over the stage. The next explanation shows the overlay again.
void step_aside(framework::App& app);
// Whether the 3D stage shows a scene (then the step buttons drive it, not the overlay).
bool stage_showing(framework::App& app);
// The next step of the explanation on show: on the 3D stage while it shows a scene, else
// on the overlay.
void next(framework::App& app);

// The page said "ready": what was queued goes out in order.
void page_ready(framework::App& app);
// The page of the window started loading: not ready until it says so again.
void page_load_started(framework::App& app);
bool is_ready(framework::App& app);
// Forgets the last snapshot (a new drawing starts).
void forget_snapshot(framework::App& app);
std::optional<framework::Json> last_snapshot(framework::App& app);

enum class Verdict { Yes, No, Undecided };
// Whether a streamed answer is a drawing script, from its first 24 characters: a "{"
// followed by "\"t\"". While more may come (final false) a proper beginning of that is
// undecided.
Verdict detect_drawing(std::string_view text, bool final);

// The body of "overlay_event".
void handle_event(framework::App& app, const framework::Json& msg);

// overlay_event.
void register_commands(lib::Commands& commands);

}  // namespace overlay
