#pragma once
// The 3D stage: a transparent window over the screen whose page plays a scene written by
// the model with the 3D engine. The native side never draws: it calls named functions of
// the page ("prepare", "run", "reset", ...) and hears back through "hq_event".
//
// The scene code is untrusted. Its page lives in a web process and context of its own with
// no network, is granted exactly "hq_event", and every field of a page message is bounded
// here before it is kept.
//
// Calls wait on a condition variable for the page's "reply"; they are made from the
// runtime's blocking pool, never from the main thread (which delivers the reply).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asking/panel.hpp"
#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/json.hpp"
#include "framework/scheme.hpp"

namespace lib {
class Commands;
}

namespace stage {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::stage";
inline constexpr std::string_view kLabel = "stage";
inline constexpr std::string_view kScheme = "blhq";
inline constexpr std::string_view kUrl = "blhq://stage/hq.html";

inline constexpr std::size_t kNoteLimit = 40;
inline constexpr std::size_t kNoteChars = 300;
inline constexpr std::size_t kRefusedKept = 40;
inline constexpr std::size_t kRefusedChars = 200;

struct Region {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Region&) const = default;
};

// One waiting call's answer: filled by the page's "reply", or dropped by a close.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<framework::Json> value;
  bool dropped = false;
};

// How long the stage's background jobs wait. Tests shorten them; nothing else changes them.
struct Timings {
  std::chrono::milliseconds watchdog_pause{6000};
  std::chrono::milliseconds alive_limit{4000};
  std::chrono::milliseconds idle_close{180000};
};

// After a run the page must still answer once a few frames have passed, so that a scene
// that leaves a loop running on the page (a timer, an event) fails rather than the next. The
// pause is also a few times the web process's memory check (every 50 ms; it runs between
// the page's tasks), so that a scene that took too much memory is charged with it.
inline constexpr std::chrono::milliseconds kSettle{200};

// The most the stage's web process may hold; past it the process is ended and the scene
// that did it fails.
inline constexpr std::uint32_t kMemoryLimitMb = 1024;

struct StageState {
  std::mutex mutex;
  Timings timings;
  // For the next window built (tests lower it).
  std::uint32_t memory_limit_mb = kMemoryLimitMb;
  // Why the page's web process ended without our asking ("memory limit", "crash"); cleared
  // when a new window is built.
  std::optional<std::string> gone;
  std::optional<Region> region;
  std::vector<std::string> notes;
  std::optional<std::string> open_error;
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> pending;
  std::uint64_t last_call_id = 0;
  std::uint64_t generation = 0;
  std::int32_t builds = 0;
  bool ready = false;
  bool stuck = false;
  bool shown = false;
  bool dragging = false;
  int followers = 0;  // pointer followers still running
  // Requests of the page that were turned down: loads its content policy blocked (as the
  // page reports them), windows it tried to open, and navigations the web view refused.
  // Never lowered, so a check can count what one scene tried.
  std::uint64_t refused = 0;
  std::vector<std::string> refused_seen;  // "kind address", the first kRefusedKept
};

// What the stage has refused so far.
struct Refusals {
  std::uint64_t count = 0;
  std::vector<std::string> seen;
};

struct SceneReport {
  bool ok = false;
  std::string title;
  std::vector<panel::Step> steps;
  std::string error;
  std::vector<std::string> notes;
  std::uint64_t parts = 0;
  // The stage itself let the build down (not made, not loaded, no answer in time, closed):
  // the scene code may well be sound.
  bool transient = false;
};

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

StageState& lock_state_ref(framework::App& app);
Timings timings(framework::App& app);

// The "stage" window, built hidden and click-through when there is none.
void ensure_window(framework::App& app);
// Page calls: `send` does not wait; `call` waits at most `limit` for the page's answer.
void send(framework::App& app, std::string_view fn, const framework::Json& args);
std::optional<framework::Json> call(framework::App& app, std::string_view fn,
                                    const framework::Json& args,
                                    std::chrono::milliseconds limit);
// Runs one scene on the page; blocks its caller (never the main thread) for up to about
// half a minute.
SceneReport build_scene(framework::App& app, const std::string& code, Frame frame,
                        double scale);
void reset(framework::App& app);
void close(framework::App& app);
// The page's web process ended by itself: every waiting call ends, and the window goes so
// that the next scene gets a fresh process. Main thread.
void page_gone(framework::App& app, std::string_view reason);

SceneReport read_report(const framework::Json& value);
std::vector<panel::Step> parse_steps(const framework::Json& value);
SceneReport failed_report(std::string message, bool transient = false);
std::vector<std::string> take_notes(framework::App& app);

// The body of "hq_event": a message of the stage page.
void handle_event(framework::App& app, const framework::Json& msg);
// Counts one refused request of the page (kind and address cut to size).
void note_refused(framework::App& app, std::string_view kind, std::string_view address);
Refusals refusals(framework::App& app);
// hq_event.
void register_commands(lib::Commands& commands);

// Background jobs of one generation of the stage.
void follow_pointer(framework::App& app, std::uint64_t generation);
void watchdog(framework::App& app, std::uint64_t generation);
void close_when_idle(framework::App& app, std::uint64_t generation);
void set_click_through(const framework::Window& window, bool on);

// ---- The scheme "blhq" ---------------------------------------------------------------------

// The stage's content security policy: scripts only from the scheme itself (and code the
// engine evaluates), no connections, no frames, no forms.
std::string policy();
framework::SchemeResponse respond(int status, std::string content_type, std::string body);
// Answers every request on "blhq" from texts the program carries: the page, its bridge,
// and the engine and model packs of the embedded front end (`assets`, under "engine/").
framework::SchemeResponse serve_hq_scheme(std::string_view path,
                                          const framework::AssetProvider* assets);
// The stage page and its bridge script.
std::string_view page_html();
std::string_view bridge_js();

// ---- The stage's picture -------------------------------------------------------------------

struct Picture {
  std::optional<std::string> jpeg;
  std::optional<std::string> problem;
};
// Checks and re-encodes what the page answered to "picture"; `ms` is how long it took.
Picture read_picture(const std::optional<framework::Json>& answer, long long ms);
std::optional<std::string> take_picture(framework::App& app);
std::optional<std::string> last_picture_problem();
// Keeps ASCII letters, digits, blanks and . , : ' - ; at most 120 of them.
std::string filter_problem(std::string_view text);

}  // namespace stage
