#include "marking/mark.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "base/selftest_mode.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "marking/gesture.hpp"
#include "marking/pointer.hpp"
#include "marking/text.hpp"
#include "notes/notes_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/accessibility.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"
#include "services/placement.hpp"
#include "services/shortcut.hpp"
#include "store/changes.hpp"

namespace mark {
namespace {

using framework::Json;

MarkState& state_of(framework::App& app) { return app.state<MarkState>(); }

struct DraftSlot {
  std::mutex mutex;
  std::string text;
};
DraftSlot& draft_slot() {
  static DraftSlot slot;
  return slot;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Every copy of marked text to the clipboard; nothing in the self-test.
void copy_to_clipboard(framework::App& app, std::string_view text) {
  if (selftest::active()) return;
  if (auto done = framework::write_clipboard_text(app, text); !done)
    framework::log::warn(kLogTarget, "text: not copied: {}", done.error());
}

// What the front application is, when it is not this process.
struct FrontRecord {
  std::string app;
  platform::accessibility::AxWindowReply ax;
};

// The process of the front window, when it is not this one: noted at once, before our own
// windows change.
std::optional<std::uint32_t> front_pid() {
  auto pid = platform::desktop_access()->active_window_pid();
  if (!pid || *pid == static_cast<std::uint32_t>(::getpid())) return std::nullopt;
  return pid;
}

// The front application's name and what its window shows through accessibility (which may
// take up to 600 ms).
FrontRecord read_front(std::uint32_t pid) {
  auto access = platform::desktop_access();
  FrontRecord front;
  for (const auto& w : access->windows())
    if (w.pid == pid) {
      front.app = platform::accessibility::app_display_name(w.owner);
      break;
    }
  // Bounded: an application that does not answer costs 600 ms at most.
  front.ax = platform::accessibility::read_front_window_ax(pid, std::chrono::milliseconds(600));
  return front;
}

MarkContext scan_project(framework::App& app, MarkContext context) {
  project::describe(context, project::search_folders(project::home_folder()));
  if (!context.project_root.empty()) {
    framework::log::info(kLogTarget, "mark: project found, {} definitions",
                         context.definitions.size());
    app.emit_to("mark", "mark-context", Json(context_line(context)));
  }
  return context;
}

// A list of [x, y] pairs of numbers.
std::expected<std::vector<framework::Point>, std::string> read_pairs(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("expected a list"));
  std::vector<framework::Point> out;
  out.reserve(value.size());
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
      return std::unexpected(std::string("an array of length 2"));
    out.push_back({pair[0].get<double>(), pair[1].get<double>()});
  }
  return out;
}

std::string problem_sentence(const std::string& problem) {
  if (problem.starts_with("To see what you marked")) return problem;
  return screen_recording_sentence(problem);
}

Handoff* handoff_of(framework::App& app) { return app.try_state<Handoff>(); }

constexpr const char* kNoAskSide = "Asking is not available in this version yet.";

// The ask road's side of the hand-over, installed once by the asking module.
struct AskSide {
  std::mutex mutex;
  CardReset reset_card;
  QuestionRoad question_road;
};
AskSide& ask_side() {
  static AskSide side;
  return side;
}

bool reset_card(framework::App& app) {
  CardReset reset;
  {
    std::lock_guard lock(ask_side().mutex);
    reset = ask_side().reset_card;
  }
  return reset && reset(app);
}

QuestionRoad question_road() {
  std::lock_guard lock(ask_side().mutex);
  return ask_side().question_road;
}

}  // namespace

std::uint64_t current_run() { return RUN_COUNTER.load(std::memory_order_acquire); }

namespace {
// What in this process's environment, read now, tells of a Wayland session; none outside one.
std::optional<std::string> wayland_sign() {
  if (const char* type = std::getenv("XDG_SESSION_TYPE"); type && std::string_view(type) == "wayland")
    return std::string("XDG_SESSION_TYPE=wayland");
  if (const char* display = std::getenv("WAYLAND_DISPLAY"); display && *display)
    return fmt::format("WAYLAND_DISPLAY={}", display);
  return std::nullopt;
}
}  // namespace

bool wayland_session() { return wayland_sign().has_value(); }

std::string screen_recording_sentence(std::string_view problem, bool wayland) {
  if (wayland)
    return fmt::format(
        "To see what you marked, brisklet reads the screen through the X display, and in this "
        "Wayland session it shows no other program's windows. Log out and choose a session on "
        "X11 (Xorg) at the login screen to mark them. ({})",
        problem);
  return fmt::format(
      "To see what you marked, brisklet reads the screen through the X display, and the X "
      "display could not be read. Check that brisklet runs on the display you are using "
      "(DISPLAY), then try again. ({})",
      problem);
}

std::string screen_recording_sentence(std::string_view problem) {
  return screen_recording_sentence(problem, wayland_session());
}

namespace {
// In a Wayland session the X display is XWayland's, which holds no Wayland window: a
// picture of it is not what the user sees, so none is taken. What the marking has instead
// is the sentence that says so, with what told of the session; none outside one.
std::optional<std::string> wayland_refusal() {
  auto sign = wayland_sign();
  if (!sign) return std::nullopt;
  return screen_recording_sentence(*sign, true);
}
}  // namespace

void put_draft(std::string text) {
  std::lock_guard lock(draft_slot().mutex);
  draft_slot().text = std::move(text);
}
std::string take_draft() {
  std::lock_guard lock(draft_slot().mutex);
  return std::exchange(draft_slot().text, {});
}

void reset_for_mark(framework::App& app, std::optional<MarkPicture> picture,
                    std::optional<framework::Rect> region) {
  auto* h = handoff_of(app);
  if (!h) return;
  std::lock_guard lock(h->mutex);
  h->picture = std::move(picture);
  h->region = region;
  h->ocr_task = {};
  h->context.ocr_text.clear();
  h->signature.reset();
  h->thumbnail.reset();
}

void set_context(framework::App& app, MarkContext context,
                 std::shared_future<MarkContext> project_task) {
  auto* h = handoff_of(app);
  if (!h) return;
  std::lock_guard lock(h->mutex);
  h->context = std::move(context);
  h->project_task = std::move(project_task);
}

MarkContext current_context(framework::App& app) {
  auto* h = handoff_of(app);
  if (!h) return {};
  std::lock_guard lock(h->mutex);
  return h->context;
}

namespace {
std::optional<MonitorFrame> display_to_mark(framework::App& app);
}  // namespace

std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  if (auto w = app.window("mark")) return *w;
  auto options = framework::floating_window("mark", "mark.html", "brisklet marking", {800, 600});
  // Built over the display it will most likely cover, so that the first marking does not
  // have to resize the window and its page on its way to the screen.
  if (auto display = display_to_mark(app); display && display->width && display->height) {
    options.size = {display->width / display->scale, display->height / display->scale};
    options.position = framework::Point{display->x / display->scale, display->y / display->scale};
  }
  // Placed and stacked by us: shown without a round through the window manager, so it is on
  // the screen as soon as it is mapped. It takes the keyboard itself when focused.
  options.unmanaged = true;
  // Its first frame counts more than anything composing would buy: each marking begins on a
  // clear page, and a plainly drawn window starts its drawing afresh at each show, so no
  // stroke or box of an earlier marking comes back with it.
  options.plain_drawing = true;
  // The keyboard comes once the window the user was in has been read (begin_marking).
  options.focus = false;
  return app.build_window(options);
}

void hide_window(framework::App& app, std::optional<std::uint64_t> run) {
  auto now = current_run();
  if (run && *run != now) {
    framework::log::info(kLogTarget, "mark: marking {} ended, but {} is up now: it stays", *run,
                         now);
    return;
  }
  if (auto w = app.window("mark")) {
    w->hide();
    w->set_ignore_mouse(false);
  }
  gesture::set_mark_rect(std::nullopt);
}

bool is_page_ready(framework::App& app) {
  auto& st = state_of(app);
  std::lock_guard lock(st.mutex);
  return st.page_ready;
}

std::optional<std::string> backdrop_url(const platform::Picture& picture) {
  auto png = capture::encode_png(picture);
  if (!png) {
    framework::log::warn(kLogTarget, "mark: no picture under the stroke: {}", png.error());
    return std::nullopt;
  }
  return "data:image/png;base64," +
         server::base64_encode(
             std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

namespace {

// A start under way: its run number and the process of the window the user was in, once
// noted.
struct Start {
  std::uint64_t run = 0;
  bool front_noted = false;
  std::optional<std::uint32_t> front;
};

void note_front(Start& start) {
  start.front = front_pid();
  start.front_noted = true;
}

// Takes our own windows off the screen before it is captured: the mark window and the card.
// Main thread. True when one of them was on it.
bool clear_screen(framework::App& app, const framework::Window& window) {
  bool was_visible = window.is_visible();
  window.hide();
  if (auto card = app.window("card")) {
    if (card->is_visible()) was_visible = true;
    // The card's own reset also raises its generation, so an ask still streaming into it
    // stops at its next check instead of drawing over the new marking's card.
    if (!reset_card(app)) {
      gesture::set_card_rect(std::nullopt);
      pointer::hide(app);
      app.emit_to("card", "nb", Json{{"fn", "reset"}, {"args", Json::array()}});
    }
    card->hide();
  }
  return was_visible;
}

// The displays, read again only once the screen tells of a change of its layout: reading
// them asks the display for each one's work area, which a press has no use for.
std::vector<framework::MonitorInfo> displays_of(framework::App& app) {
  auto& st = state_of(app);
  const auto mark = platform::screen()->layout_mark();
  if (mark) {
    std::lock_guard lock(st.mutex);
    if (st.displays_mark == mark) return st.displays;
  }
  auto displays = app.monitors();
  std::lock_guard lock(st.mutex);
  st.displays = displays;
  st.displays_mark = displays.empty() ? std::nullopt : mark;
  return displays;
}

// Off the press's way: the displays read again for the next press, in case the toolkit had
// not yet taken in a change the screen had already told of when this one read them.
void refresh_displays(framework::App& app) {
  (void)app.post([&app] {
    auto& st = state_of(app);
    const auto mark = platform::screen()->layout_mark();
    auto displays = app.monitors();
    std::lock_guard lock(st.mutex);
    if (st.displays_mark != mark) return;  // changed meanwhile: the next press reads them
    st.displays = std::move(displays);
    if (st.displays.empty()) st.displays_mark.reset();
  });
}

// The display under the pointer, else the primary one; the pointer is asked for only where
// there is more than one.
std::optional<MonitorFrame> display_to_mark(framework::App& app) {
  Screens screens;
  for (const auto& m : displays_of(app)) {
    Monitor monitor{m.frame, m.work_area, m.scale};
    screens.monitors.push_back(monitor);
    if (m.primary) screens.primary = monitor;
  }
  if (!screens.primary && !screens.monitors.empty()) screens.primary = screens.monitors.front();
  if (screens.monitors.size() > 1) screens.pointer = app.pointer_position();
  auto monitor = monitor_under_cursor(screens);
  if (!monitor) monitor = screens.primary;
  if (!monitor) return std::nullopt;
  return MonitorFrame{static_cast<std::int32_t>(monitor->frame.x),
                      static_cast<std::int32_t>(monitor->frame.y),
                      static_cast<std::uint32_t>(std::max(0.0, monitor->frame.width)),
                      static_cast<std::uint32_t>(std::max(0.0, monitor->frame.height)),
                      monitor->scale > 0 ? monitor->scale : 1.0};
}

void log_picture(const PictureSlot& picture, double scale) {
  if (auto* problem = std::get_if<std::string>(&picture))
    framework::log::warn(kLogTarget, "mark: {}", *problem);
  else if (auto* pic = std::get_if<SharedPicture>(&picture))
    framework::log::info(kLogTarget, "mark: screen picture {}x{} (scale {})", (*pic)->width,
                         (*pic)->height, scale);
}

// The picture of the display as the marking's later steps find it: the one being made
// from the capture is waited for.
PictureSlot picture_of(MarkState& st) {
  std::shared_future<PictureSlot> pending;
  {
    std::lock_guard lock(st.mutex);
    if (!st.pending_picture.valid()) return st.picture;
    pending = st.pending_picture;
  }
  try {
    return pending.get();
  } catch (const std::future_error&) {
    return std::string("the picture of the screen was not made");
  }
}

// Waits until the window the user was in has been read for the current marking.
void await_front(MarkState& st) {
  std::shared_future<void> settled;
  {
    std::lock_guard lock(st.mutex);
    settled = st.front_settled;
  }
  if (!settled.valid()) return;
  try {
    settled.get();
  } catch (const std::future_error&) {
    // The pool stopped and dropped the read: nothing is known of the front window.
  }
}

// Once the mark window is up, off the press's way: the front window is read, what it shows
// stored for the ask and told to the page; only then does the window take the keyboard, as
// a window of ours with the focus would take it from the one being read (whose focused
// window, focused element and selection are what the read looks for).
void settle_front(framework::App& app, const framework::Window& window, Start start,
                  std::shared_ptr<std::promise<void>> settled) {
  if (!start.front_noted) note_front(start);
  std::optional<FrontRecord> front;
  if (start.front) front = read_front(*start.front);
  MarkContext context;
  if (front) {
    context.app = front->app;
    context.title = front->ax.title;
    context.document = front->ax.document_path;
    context.selection = front->ax.selected_text;
  }
  const auto line = context_line(context);
  if (!line.empty())
    framework::log::info(kLogTarget, "mark: in front: {} (selection: {})", line,
                         context.selection.empty() ? "false" : "true");
  const bool current = current_run() == start.run;
  if (current) {
    std::shared_future<MarkContext> scan;
    if (!context.document.empty() || !project::file_from_title(context.title).empty()) {
      auto promise = std::make_shared<std::promise<MarkContext>>();
      scan = promise->get_future().share();
      app.runtime().post_blocking([&app, promise, copy = context] {
        promise->set_value(scan_project(app, copy));
      });
    }
    set_context(app, context, scan);
  }
  settled->set_value();
  if (!current) return;
  if (!line.empty()) window.emit("mark-context", Json(line));
  (void)app.post([window, run = start.run] {
    if (current_run() == run && window.is_visible()) window.focus();
  });
  refresh_displays(app);
  // The text recogniser loads while the user draws, ready for the marked picture: only now,
  // as loading it would slow the capture and the window's showing.
  platform::warm_text_recognizer();
}

// Main thread: the marking's state for `frame` and `picture` (or the picture still being
// made, `pending`), the window over the display, shown; then the front window settled.
void show_marking(framework::App& app, const framework::Window& window, const Start& start,
                  const MonitorFrame& frame, PictureSlot picture,
                  std::shared_future<PictureSlot> pending, std::optional<std::string> backdrop) {
  auto& st = state_of(app);
  std::optional<std::string> problem;
  if (auto* p = std::get_if<std::string>(&picture)) problem = *p;
  auto settled = std::make_shared<std::promise<void>>();
  PictureSlot previous;
  {
    std::lock_guard lock(st.mutex);
    st.monitor = frame;
    previous = std::exchange(st.picture, std::move(picture));
    st.pending_picture = std::move(pending);
    st.front_settled = settled->get_future().share();
  }
  reset_for_mark(app, std::nullopt, std::nullopt);
  // Nothing of the last marking's window is taken for this one's while it is read.
  set_context(app, {}, {});

  const framework::Rect rect{double(frame.x), double(frame.y), double(frame.width),
                             double(frame.height)};
  window.set_ignore_mouse(false);
  apply_window_frame(window, rect, frame.scale);
  Json begin = Json::object();
  begin["context"] = "";  // told with "mark-context" once the front window is read
  begin["draft"] = take_draft();
  begin["problem"] = problem ? Json(*problem) : Json(nullptr);
  begin["run"] = start.run;
  if (backdrop) begin["backdrop"] = std::move(*backdrop);
  window.emit("mark-begin", begin);
  window.show();
  gesture::set_mark_rect(rect);
  app.runtime().post_blocking(
      [&app, window, start, settled, previous = std::move(previous)]() mutable {
        // The last marking's picture goes back to the screen here, off the press's way.
        previous = {};
        settle_front(app, window, start, settled);
      },
      [settled](const std::string&) { settled->set_value(); });
}

// What a start that cannot be shown in its first turn goes on with.
struct LongWay {
  framework::Window window;
  bool was_visible = false;
  bool composited = true;
};

// The first turn of a start, on the main thread: the front window's process noted, our
// windows off the screen, and, when nothing stands in the way, the display captured and
// the window shown, all in this turn. The display's pixels are turned into a picture on
// the pool after the window is up. Goes the long way when the page is not ready yet, when
// one of our windows was on the screen (the compositor takes a moment to take it off), or
// without a compositor (the page then needs the picture as PNG before it shows).
std::variant<std::expected<void, std::string>, LongWay> first_turn(framework::App& app,
                                                                    Start& start) {
  auto window = ensure_window(app);
  if (!window) return std::unexpected(window.error());
  // With nothing of ours on the screen, showing the mark window (which the window manager
  // never sees) changes nothing of which window is active: that is noted after the show,
  // off the press's way. Else now, before ours go.
  auto card = app.window("card");
  if (window->is_visible() || (card && card->is_visible())) note_front(start);
  const bool was_visible = clear_screen(app, *window);
  const bool composited = app.is_composited();
  if (was_visible || !composited || !is_page_ready(app))
    return LongWay{*window, was_visible, composited};

  const auto frame = display_to_mark(app);
  if (!frame) return std::unexpected(std::string("no screen found"));
  auto& st = state_of(app);
  SharedPicture preset;
  {
    std::lock_guard lock(st.mutex);
    preset = st.preset_picture;
  }
  if (preset) {
    log_picture(preset, frame->scale);
    show_marking(app, *window, start, *frame, preset, {}, std::nullopt);
    return std::expected<void, std::string>{};
  }
  if (auto refused = wayland_refusal()) {
    PictureSlot problem = std::move(*refused);
    log_picture(problem, frame->scale);
    show_marking(app, *window, start, *frame, std::move(problem), {}, std::nullopt);
    return std::expected<void, std::string>{};
  }
  // X11 has no screen-recording permission: a capture that fails says why itself.
  auto taken = capture::take_display({frame->x, frame->y, frame->width, frame->height},
                                     frame->scale);
  if (!taken) {
    PictureSlot problem = taken.error();
    log_picture(problem, frame->scale);
    show_marking(app, *window, start, *frame, std::move(problem), {}, std::nullopt);
    return std::expected<void, std::string>{};
  }
  auto made = std::make_shared<std::promise<PictureSlot>>();
  show_marking(app, *window, start, *frame, std::monostate{}, made->get_future().share(),
               std::nullopt);
  app.runtime().post_blocking(
      [&app, made, run = start.run, taken = std::move(*taken)]() mutable {
        const double scale = taken.scale;
        PictureSlot picture = capture::finish(std::move(taken)).picture;
        log_picture(picture, scale);
        auto& st = state_of(app);
        {
          std::lock_guard lock(st.mutex);
          // A newer marking has its own picture by now.
          if (current_run() == run) {
            st.picture = picture;
            st.pending_picture = {};
          }
        }
        made->set_value(std::move(picture));
      },
      [made](const std::string& why) { made->set_value(why); });
  return std::expected<void, std::string>{};
}

// The long way, on a thread that may wait: the page awaited, the screen given time to lose
// our windows, the display captured and made into a picture (and a PNG for a page that
// cannot see through its window), then the window shown on the main thread.
std::expected<void, std::string> long_way(framework::App& app, const Start& start,
                                          const LongWay& way) {
  for (int i = 0; i < 50 && !is_page_ready(app); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  if (way.was_visible) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The pointer may have gone to another display meanwhile.
  const auto frame = display_to_mark(app);
  if (!frame) return std::unexpected(std::string("no screen found"));
  auto& st = state_of(app);
  SharedPicture preset;
  {
    std::lock_guard lock(st.mutex);
    preset = st.preset_picture;
  }
  PictureSlot picture;
  if (preset) {
    picture = preset;
  } else if (auto refused = wayland_refusal()) {
    picture = std::move(*refused);
  } else if (auto shot = capture::capture_display({frame->x, frame->y, frame->width, frame->height},
                                                  frame->scale)) {
    picture = shot->picture;
  } else {
    picture = shot.error();
  }
  log_picture(picture, frame->scale);
  // Without a compositor nothing shows through the window: the page lays the picture of the
  // display under the stroke, so the user still sees what they mark.
  std::optional<std::string> backdrop;
  if (!way.composited)
    if (auto* pic = std::get_if<SharedPicture>(&picture)) backdrop = backdrop_url(**pic);
  const bool shown = app.on_main([&] {
                          show_marking(app, way.window, start, *frame, std::move(picture), {},
                                       std::move(backdrop));
                        }).has_value();
  if (!shown) return std::unexpected(std::string("the event loop is gone"));
  return {};
}

Start new_start() {
  Start start;
  start.run = RUN_COUNTER.fetch_add(1, std::memory_order_acq_rel) + 1;
  return start;
}

}  // namespace

std::expected<void, std::string> begin_marking(framework::App& app) {
  if (app.is_main_thread()) {
    auto start = new_start();
    auto turn = first_turn(app, start);
    if (auto* done = std::get_if<std::expected<void, std::string>>(&turn)) return *done;
    app.runtime().post_blocking([&app, start, way = std::get<LongWay>(turn)] {
      if (auto shown = long_way(app, start, way); !shown)
        framework::log::warn(kLogTarget, "marking: {}", shown.error());
    });
    return {};
  }
  std::optional<Start> start;
  auto turn = app.on_main([&] {
    start = new_start();
    return first_turn(app, *start);
  });
  if (!turn) return std::unexpected(std::string("the event loop is gone"));
  if (auto* done = std::get_if<std::expected<void, std::string>>(&*turn)) return *done;
  return long_way(app, *start, std::get<LongWay>(*turn));
}

void prepare_marking(framework::App& app) {
  const auto frame = display_to_mark(app);  // the displays are kept for the first press
  if (!frame) return;
  const platform::ScreenArea area{frame->x, frame->y, frame->width, frame->height};
  app.runtime().post_blocking([area] {
    if (auto screen = platform::screen()) {
      screen->prepare(area);
      (void)screen->bounds();  // kept by the screen until its layout changes
    }
  });
}

void set_preset_picture(framework::App& app, SharedPicture picture) {
  auto& st = state_of(app);
  std::lock_guard lock(st.mutex);
  st.preset_picture = std::move(picture);
}
std::optional<std::string> cached_text(framework::App& app) {
  auto& st = state_of(app);
  std::lock_guard lock(st.mutex);
  return st.text;
}
std::uint64_t marks_done(framework::App& app) {
  auto& st = state_of(app);
  std::lock_guard lock(st.mutex);
  return st.marks_done;
}

bool wants_text(std::string_view question) {
  // Lower-case, keep a–z, 0–9 and Devanagari, everything else a space; single spaces, one
  // at each end.
  std::string cleaned;
  cleaned.reserve(question.size() + 2);
  for (std::size_t i = 0; i < question.size();) {
    unsigned char c = static_cast<unsigned char>(question[i]);
    if (c < 0x80) {
      char l = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
      cleaned += ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) ? l : ' ';
      ++i;
      continue;
    }
    std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > question.size()) len = question.size() - i;
    bool devanagari = false;
    if (len == 3) {
      unsigned cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(question[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(question[i + 2]) & 0x3Fu);
      devanagari = cp >= 0x900 && cp <= 0x97F;
    }
    if (devanagari)
      cleaned.append(question.substr(i, len));
    else
      cleaned += ' ';
    i += len;
  }
  std::string normal = " ";
  for (char c : cleaned) {
    if (c == ' ') {
      if (normal.back() != ' ') normal += ' ';
    } else {
      normal += c;
    }
  }
  if (normal.back() != ' ') normal += ' ';
  for (auto phrase : text::TEXT_REQUEST_PHRASES)
    if (normal.find(phrase) != std::string::npos) return true;
  return false;
}

Json to_json(const MarkText& t) {
  Json out = Json::object();
  out["text"] = t.text;
  out["lines"] = t.lines;
  out["app"] = t.app;
  out["problem"] = t.problem ? Json(*t.problem) : Json(nullptr);
  out["selected"] = t.selected;
  out["code"] = t.code;
  return out;
}

std::uint64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  auto n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? n : n + 1;
}

std::optional<framework::Rect> marked_region(const std::vector<framework::Point>& points,
                                             const MonitorFrame& monitor) {
  if (points.empty()) return std::nullopt;
  double left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (const auto& p : points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  double s = monitor.scale > 0 ? monitor.scale : 1.0;
  return framework::Rect{monitor.x + (left - 6) * s, monitor.y + (top - 6) * s,
                         (right - left + 12) * s, (bottom - top + 12) * s};
}

std::string title_for(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = trim(rest.substr(0, end));
    if (!line.empty()) return platform::accessibility::first_chars(line, 60);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

std::expected<void, std::string> save_text(framework::App& app, std::string_view text,
                                           bool snippet) {
  auto trimmed = trim(text);
  if (trimmed.empty()) return std::unexpected(std::string("There is no text to save."));
  auto title = title_for(trimmed);
  if (snippet) {
    snippets::Edit edit;
    edit.title = title;
    edit.code = std::string(trimmed);
    auto made = snippets::create_snippet(app, edit);
    if (!made) return std::unexpected(made.error());
    sync_::emit_bool_to(app, "main", "snippets-changed", true);
    return {};
  }
  auto made = notes::save_text_as_note(app, title, trimmed);
  if (!made) return std::unexpected(made.error());
  return {};
}

namespace {

framework::CommandResult done_command(framework::App& app, const lib::Args& args) {
  auto points = read_pairs(args.json("points"));
  if (!points) return std::unexpected(args.invalid("points", points.error()));
  const auto& view_json = args.json("view");
  if (!view_json.is_array() || view_json.size() != 2 || !view_json[0].is_number() ||
      !view_json[1].is_number())
    return std::unexpected(args.invalid("view", "an array of length 2"));
  capture::ViewSize view{view_json[0].get<double>(), view_json[1].get<double>()};

  auto& st = state_of(app);
  std::optional<MonitorFrame> monitor;
  {
    std::lock_guard lock(st.mutex);
    monitor = st.monitor;
  }
  PictureSlot picture = picture_of(st);
  if (!monitor || std::holds_alternative<std::monostate>(picture))
    return std::unexpected(std::string("not marking"));
  if (auto* problem = std::get_if<std::string>(&picture)) {
    reset_for_mark(app, std::nullopt, std::nullopt);
    return std::unexpected(problem_sentence(*problem));
  }
  auto display = std::get<SharedPicture>(picture);
  {
    std::lock_guard lock(st.mutex);
    st.stroke = Stroke{*points, view.width, view.height};
  }
  // The mark window lies over the marked display, so its scale is the display's.
  auto cut = capture::cut_out(*points, view, *display, monitor->scale);
  if (!cut) return std::unexpected(cut.error());

  auto recognition = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  std::shared_future<std::expected<std::string, std::string>> ocr =
      recognition->get_future().share();
  app.runtime().post_blocking([recognition, plain = cut->cut_out] {
    std::string text;
    if (plain) {
      const auto began = std::chrono::steady_clock::now();
      auto read = platform::recognize_text(*plain);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
      // What could not be read is no text: the ask goes on without it.
      if (read) {
        text = std::move(*read);
        framework::log::info(kLogTarget, "mark: read {} characters of text in {} ms",
                             platform::accessibility::char_count(text), ms);
      } else {
        framework::log::info(kLogTarget, "mark: no text read ({})", read.error());
      }
    }
    recognition->set_value(std::move(text));
  });

  MarkPicture marked;
  marked.png = std::move(cut->png);
  marked.width = cut->width;
  marked.height = cut->height;
  marked.frame = {monitor->x + cut->crop_px.x, monitor->y + cut->crop_px.y, cut->crop_px.width,
                  cut->crop_px.height};
  reset_for_mark(app, std::move(marked), marked_region(*points, *monitor));
  if (auto* h = handoff_of(app)) {
    std::lock_guard lock(h->mutex);
    h->signature = std::move(cut->signature);
    h->thumbnail = std::move(cut->thumbnail);
    h->ocr_task = std::move(ocr);
  }
  {
    std::lock_guard lock(st.mutex);
    ++st.marks_done;
  }
  return nullptr;
}

framework::CommandResult text_command(framework::App& app) {
  auto& st = state_of(app);
  std::optional<Stroke> stroke;
  {
    std::lock_guard lock(st.mutex);
    stroke = st.stroke;
  }
  if (!stroke) return std::unexpected(std::string("nothing marked"));
  PictureSlot picture = picture_of(st);
  await_front(st);
  auto context = current_context(app);
  if (std::holds_alternative<std::monostate>(picture))
    return std::unexpected(std::string("not marking"));
  MarkText out;
  out.app = context.app;
  if (auto* problem = std::get_if<std::string>(&picture)) {
    out.problem = problem_sentence(*problem);
    return to_json(out);
  }
  auto started = std::chrono::steady_clock::now();
  auto read = text::read_marked_text(stroke->points, *std::get<SharedPicture>(picture),
                                     stroke->view_width);
  if (read)
    out.text = *read;
  else
    out.problem = fmt::format("Couldn't read the text: {}", read.error());
  auto selection = trim(context.selection);
  if (out.text.empty() && !selection.empty()) {
    out.text = std::string(selection);
    out.selected = true;
    out.problem.reset();
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started)
                .count();
  framework::log::info(kLogTarget, "text: {} characters from the mark in {} ms",
                       platform::accessibility::char_count(out.text), ms);
  if (!out.text.empty()) copy_to_clipboard(app, out.text);
  {
    std::lock_guard lock(st.mutex);
    st.text = out.text;
  }
  out.lines = count_lines(out.text);
  out.code = text::looks_like_code(out.text);
  return to_json(out);
}

}  // namespace

void install_card_reset(CardReset reset) {
  std::lock_guard lock(ask_side().mutex);
  ask_side().reset_card = std::move(reset);
}

void install_question_road(QuestionRoad road) {
  std::lock_guard lock(ask_side().mutex);
  ask_side().question_road = std::move(road);
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  using lib::Args;

  commands.immediate("start_marking", [](App& app, const Invoke&, const Args&) -> CommandResult {
    if (auto main = app.window("main")) main->minimize();
    shortcut::spawn_marking(app);
    return nullptr;
  });
  commands.immediate("mark_page_ready",
                     [](App& app, const Invoke&, const Args&) -> CommandResult {
                       auto& st = state_of(app);
                       std::lock_guard lock(st.mutex);
                       st.page_ready = true;
                       return nullptr;
                     });
  commands.immediate("mark_hide", [](App& app, const Invoke&, const Args& args) -> CommandResult {
    hide_window(app, args.optional_whole("run"));
    return nullptr;
  });
  commands.task("mark_done", [](App& app, const Invoke&, const Args& args) -> CommandResult {
    return done_command(app, args);
  });
  commands.task("mark_text", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return text_command(app);
  });
  commands.immediate("mark_wants_text",
                     [](App&, const Invoke&, const Args& args) -> CommandResult {
                       return wants_text(args.text("question"));
                     });
  commands.immediate("mark_save_text",
                     [](App& app, const Invoke&, const Args& args) -> CommandResult {
                       auto saved = save_text(app, args.text("text"), args.boolean("snippet"));
                       if (!saved) return std::unexpected(saved.error());
                       return nullptr;
                     });
  commands.immediate("mark_ask", [](App& app, const Invoke&, const Args& args) -> CommandResult {
    // Clicks go through the mark to what lies below while the question is handled.
    if (auto w = app.window("mark")) w->set_ignore_mouse(true);
    gesture::set_mark_rect(std::nullopt);
    // A build without the ask side says so rather than pretend the question went anywhere.
    auto road = question_road();
    if (!road) return std::unexpected(std::string(kNoAskSide));
    // The question goes with the window the user was in: read by now unless it was asked
    // within moments of the start.
    await_front(state_of(app));
    bool marked = false;
    if (auto* h = handoff_of(app)) {
      std::lock_guard lock(h->mutex);
      marked = h->picture.has_value();
    }
    if (auto asked = road(app, args.text("question"), args.optional_text("mode"), marked); !asked)
      return std::unexpected(asked.error());
    return nullptr;
  });
}

}  // namespace mark
