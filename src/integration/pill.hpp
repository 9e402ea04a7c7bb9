#pragma once
// The pill: a panel that drops out of the top edge of the screen for a quick ask, a
// marking, notes, reminders and saved answers. Two windows carry its page: "pill" (the
// panel, click-through while closed) and "pill-zone" (a thin strip over the notch that takes
// dragged files). Linux screens have no notch: a virtual one, 190 points wide, is centred at
// the top of the monitor, as high as the top panel.
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/json.hpp"
#include "platform/pill_desktop.hpp"

namespace lib {
class Commands;
}

namespace pill {

using Clock = std::chrono::steady_clock;

inline constexpr double kVirtualNotchWidth = 190;
inline constexpr double kDefaultNotchHeight = 24;
inline constexpr double kPadWidth = 72;
inline constexpr double kPadHeight = 36;

enum class NotchKind { None, Real, Virtual };

// All in logical points, origin at the top left of the whole screen, y downwards.
struct NotchGeometry {
  double screen_x = 0;
  double screen_top = 0;
  double screen_width = 0;
  double screen_height = 0;
  double notch_x = 0;
  double notch_top = 0;
  double notch_width = 0;
  double notch_height = 0;
  NotchKind kind = NotchKind::None;
};

struct ContentSize {
  double width = 520;
  double height = 440;
};
// "large" → 660 × 580, anything else 520 × 440.
ContentSize content_size(std::string_view notch_size);

// The notch of the primary monitor (else the first; monitors in the screen's pixels): a
// virtual one, as high as the strut the work area leaves at its top, 24 when there is
// none. None without monitors.
std::optional<NotchGeometry> measure_notch(const std::vector<framework::MonitorInfo>& monitors);
// Measured at most every 2 s; from another thread the main thread is asked and waited for
// at most 800 ms. Any thread.
std::optional<NotchGeometry> notch_geometry(framework::App& app);
// {"notch": {x, y, w, h}, "hasNotch", "virtual", "size": {w, h}, "pad"}.
framework::Json geometry_json(const NotchGeometry& g, ContentSize size);

struct Frame {
  double x, y, width, height;
};
// Where the panel and the zone go for this geometry and content size.
Frame pill_frame(const NotchGeometry& g, ContentSize size);
Frame zone_frame(const NotchGeometry& g);

// The process's pill record.
struct PillState {
  std::optional<std::uint64_t> previous_window;  // the other app's window to hand back to
  std::optional<Clock::time_point> dwell_start;
  std::optional<Clock::time_point> close_deadline;
  std::optional<Clock::time_point> geometry_time;
  NotchGeometry cached_geometry;
  bool open = false;
  bool suppressed = false;
  bool entered = false;
  bool near = false;
  bool keep_open = false;
  bool focused = false;
};

class Locked {
 public:
  explicit Locked(std::mutex& m, PillState& s) : guard_(m), state_(&s) {}
  PillState* operator->() const { return state_; }
  PillState& operator*() const { return *state_; }
  void unlock() { guard_.unlock(); }

 private:
  std::unique_lock<std::mutex> guard_;
  PillState* state_;
};
Locked lock_state();
// For tests: the record as at start.
void reset_state();

// ---- The hover loop's pass, without threads or windows ---------------------------------

struct HoverInput {
  NotchGeometry geometry;
  framework::Point cursor;
  ContentSize size;
  std::string_view open_mode;   // notchOpen
  std::string_view close_mode;  // notchClose
  bool may_open = true;         // false in the self-test
  Clock::time_point now;
};
enum class HoverAction { None, Open, Close };
struct HoverOutcome {
  HoverAction action = HoverAction::None;
  std::vector<std::pair<std::string, framework::Json>> events;  // for "pill", in order
  std::chrono::milliseconds next{333};
};
HoverOutcome hover_step(PillState& state, const HoverInput& in);

// Whether the cursor lies in the open panel's area, and in the zone over the notch (a
// cursor pushed against the top edge counts).
bool in_pill_area(const NotchGeometry& g, ContentSize size, framework::Point cursor);
bool in_zone(const NotchGeometry& g, framework::Point cursor);
// notchOpen's delay; none for "clickOnly".
std::optional<std::chrono::milliseconds> open_delay(std::string_view open_mode);
// notchClose's delay; none for "clickOnly".
std::optional<std::chrono::milliseconds> close_delay(std::string_view close_mode);

// ---- The windows --------------------------------------------------------------------------

// What the pill is told by its owner. Tests leave the hover thread out.
struct Options {
  bool hover_thread = true;
};

// Ends the hover thread (for an app that ends before its process); false when it did not
// end within `limit`. A later create_windows starts it again.
bool stop_hover_loop(std::chrono::milliseconds limit);

// Builds or re-applies both windows; main thread.
void create_windows(framework::App& app);
void layout_windows(framework::App& app);
void open(framework::App& app);
void close(framework::App& app, bool hand_back);
void focus_window(framework::App& app);
bool is_open();
// "toggle", "newNote", "reminders", "ask", "notes", …: opens the pill for that purpose
// (an open pill closes on "toggle").
void run_command(framework::App& app, std::string_view kind);
// The pill's and the zone's window events (lib routes them here).
void on_window_event(framework::App& app, const std::string& label, framework::WindowEvent& event);

// ---- The page's messages ----------------------------------------------------------------

struct PillEvent {
  std::string type;
  bool on = false;                    // keepOpen
  std::string route;                  // route
  std::string question;               // ask
  std::optional<std::string> mode;    // ask
  std::optional<std::string> draft;   // mark
  std::string id;                     // openSaved
  std::optional<std::string> page;    // main
  std::optional<std::string> note;    // main
};
std::expected<PillEvent, std::string> parse_event(const framework::Json& value);
framework::Json setup_info(framework::App& app);
// What "pill_event" does; `from` is the sending window's label.
std::expected<void, std::string> handle_event(framework::App& app, const PillEvent& event,
                                              std::string_view from);

// ---- Files dropped on the pill ---------------------------------------------------------

void handle_drop(framework::App& app, const platform::DropEvent& event);

// "pill_setup", "pill_event".
void register_commands(lib::Commands& commands);

}  // namespace pill
