#pragma once
// One marking: its start (the front application and what accessibility says about it, the
// picture of the display under the pointer, the transparent mark window over that
// display), the state the later steps of the same marking work on, and the commands the
// mark page drives it with.
//
// Every start takes a run number from one counter; the page hands it back when it hides
// itself, so that a late hide from an older marking leaves a newer one's window up.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "marking/capture.hpp"
#include "marking/project.hpp"
#include "platform/screen.hpp"

namespace lib {
class Commands;
}

namespace mark {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::mark";

// Counts the starts; a call carrying an older number than the current one is stale.
inline std::atomic<std::uint64_t> RUN_COUNTER{0};
std::uint64_t current_run();

// The display being marked, in physical pixels of the whole desktop.
struct MonitorFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool operator==(const MonitorFrame&) const = default;
};

// The last stroke handed in by "mark_done", in points of the mark view.
struct Stroke {
  std::vector<framework::Point> points;
  double view_width = 0;
  double view_height = 0;
};

using SharedPicture = std::shared_ptr<const platform::Picture>;
// No picture yet; the captured display; or why there is none.
using PictureSlot = std::variant<std::monostate, SharedPicture, std::string>;

// Managed state; every field under `mutex`, held only for short copies and stores.
struct MarkState {
  std::mutex mutex;
  std::optional<MonitorFrame> monitor;
  std::optional<Stroke> stroke;
  std::optional<std::string> text;
  PictureSlot picture;
  // While the capture is being made into the picture: the picture to come, the slot above
  // empty meanwhile.
  std::shared_future<PictureSlot> pending_picture;
  // Ready once the window the user was in has been read for the current marking and its
  // context stored.
  std::shared_future<void> front_settled;
  SharedPicture preset_picture;  // replaces the capture (self-test)
  std::uint64_t marks_done = 0;
  bool page_ready = false;
  // The displays as last read, kept while the screen's layout mark stays `displays_mark`
  // (none: nothing kept).
  std::vector<framework::MonitorInfo> displays;
  std::optional<std::uint64_t> displays_mark;
};

// The marked picture: the inked, scaled PNG; its rectangle in physical pixels of the
// desktop (the display's origin plus the cut-out's offset, the cut-out's size before
// scaling); the PNG's size.
struct MarkPicture {
  capture::Bytes png;
  framework::Rect frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a marking leaves for the question that follows it: the picture, the region, the
// screen context with its project scan, the running text recognition, the signature and
// the thumbnail. Managed state; the ask takes its material from here.
struct Handoff {
  std::mutex mutex;
  std::optional<MarkPicture> picture;
  std::optional<framework::Rect> region;
  MarkContext context;
  std::shared_future<MarkContext> project_task;  // invalid when no scan runs
  std::shared_future<std::expected<std::string, std::string>> ocr_task;
  std::optional<capture::Signature> signature;
  std::optional<capture::Bytes> thumbnail;
};

// Replaces the picture and the region, forgets the previous mark's recognition, signature
// and thumbnail and clears the context's recognised text. Running tasks are not stopped;
// their results are simply no longer awaited.
void reset_for_mark(framework::App& app, std::optional<MarkPicture> picture,
                    std::optional<framework::Rect> region);
// Replaces the stored context and its project scan.
void set_context(framework::App& app, MarkContext context,
                 std::shared_future<MarkContext> project_task);
MarkContext current_context(framework::App& app);

// The text typed in the pill before a marking; the next start takes it out.
void put_draft(std::string text);
std::string take_draft();

// The "mark" window, built hidden when it is missing.
std::expected<framework::Window, std::string> ensure_window(framework::App& app);
// Hides the mark window, unless `run` is given and a newer marking has begun since.
void hide_window(framework::App& app, std::optional<std::uint64_t> run);
bool is_page_ready(framework::App& app);

// The display's picture as the mark page lays it under the stroke where nothing shows
// through the window (no compositor): a PNG data URL; none when it cannot be encoded.
std::optional<std::string> backdrop_url(const platform::Picture& picture);

// Gets the capture of the display under the pointer (or the primary one) ready ahead of the
// first marking; reads nothing of the screen. Call it on the main thread: the capture's own
// preparation runs on the blocking pool.
void prepare_marking(framework::App& app);

// Starts a marking. On the main thread the window is on the screen when it returns, or,
// when the page is not ready, one of our windows was up or no compositor runs, on its way
// there through a worker (whose failure is logged as "marking: {}"). On any other thread it
// blocks until the window is shown. Fails with the window's failure or "no screen found".
// Without a compositor "mark-begin" also carries "backdrop", the picture of the display.
// In a Wayland session (wayland_session(), read at each start) the display is not read: the
// X display holds no Wayland window. "mark-begin" then carries the Wayland sentence as its
// "problem", and "mark_done" refuses the stroke with it; a preset picture is still used.
// The front window's process is noted first; the window itself (the user's, never ours)
// is read once the mark window is up: "mark-begin" carries an empty "context",
// "mark-context" follows with its line, and only then does the window take the keyboard.
std::expected<void, std::string> begin_marking(framework::App& app);

// Self-test hooks.
void set_preset_picture(framework::App& app, SharedPicture picture);
std::optional<std::string> cached_text(framework::App& app);
std::uint64_t marks_done(framework::App& app);

// The sentence shown when there is no picture of the screen, with the reason in brackets.
// The screen is read from the X display; in a Wayland session (XDG_SESSION_TYPE, or a
// WAYLAND_DISPLAY) the sentence says that such a session keeps other programs' windows
// from it. There a marking reads no picture at all (begin_marking).
std::string screen_recording_sentence(std::string_view problem);
std::string screen_recording_sentence(std::string_view problem, bool wayland_session);
// Whether this process runs in a Wayland session: XDG_SESSION_TYPE is "wayland" or
// WAYLAND_DISPLAY is set, read from its environment at each call.
bool wayland_session();

// The normalised question of "mark_wants_text" holds one of the text-request phrases.
bool wants_text(std::string_view question);

// The answer of "mark_text", keys in this order.
struct MarkText {
  std::string text;
  std::uint64_t lines = 0;
  std::string app;
  std::optional<std::string> problem;
  bool selected = false;
  bool code = false;
};
framework::Json to_json(const MarkText& text);
// Lines split at line feeds; a final line feed starts no further line.
std::uint64_t count_lines(std::string_view text);

// The stroke's box grown by 6 points on every side, times `scale`, moved by the display's
// origin; none without points.
std::optional<framework::Rect> marked_region(const std::vector<framework::Point>& points,
                                             const MonitorFrame& monitor);

// "mark_save_text": a snippet or a note titled with the first non-blank line.
std::expected<void, std::string> save_text(framework::App& app, std::string_view text,
                                           bool snippet);
// The title of a saved text: its first non-blank line, trimmed, at most 60 characters.
std::string title_for(std::string_view text);

// ---- The hand-over to the ask road ----------------------------------------------------------

// What the marking hands to the card and the ask road above it. The asking module installs
// these when it makes its states (card::CardState, ask::AskState); each is given the app and
// does nothing for one that does not manage that state.
// Resets the card for a new marking; false when the app has no card of the ask road.
using CardReset = std::function<bool(framework::App&)>;
// A question typed on the mark (the ask mode's name when the page gave one; `marked` when a
// picture of the mark waits): to the task agent or the card. Fails with a sentence for the user.
using QuestionRoad = std::function<std::expected<void, std::string>(
    framework::App&, const std::string& question, const std::optional<std::string>& mode,
    bool marked)>;
void install_card_reset(CardReset reset);
void install_question_road(QuestionRoad road);

// start_marking, mark_page_ready, mark_hide, mark_done, mark_text, mark_wants_text,
// mark_save_text, mark_ask.
void register_commands(lib::Commands& commands);

}  // namespace mark

namespace ask {

// The mark page's typed request goes here first: true when it was taken as a task (or an
// open request) and is no question for the card. Managed; empty means every request is a
// question.
struct TaskHook {
  std::function<bool(framework::App&, const std::string& question)> take;
};

}  // namespace ask
