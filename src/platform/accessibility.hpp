#pragma once
// What the desktop lets this process see of other applications: whether it may read the
// screen, whether the accessibility service is on, the window list, pictures of windows,
// and other applications' accessibility trees. The reads below are bounded in time: an
// application that does not answer costs at most its deadline, never a hang.
//
// The desktop is reached through one installed DesktopAccess (the X11 and AT-SPI one in
// the shipped program); without one installed every answer is empty or false.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.hpp"

namespace platform {

using AxClock = std::chrono::steady_clock;

// Roles of accessibility elements, as the text walks tell them apart.
enum class AxRole {
  Other,
  StaticText,
  TextField,
  TextArea,
  Button,
  Link,
  Cell,
  MenuButton,
  PopUpButton,
  Image,
  Heading,
  Row,
  List,
  MenuBar,
  Menu,
  Toolbar,
  ScrollBar,
  TabGroup,
  WebArea,
  Window,
};

// One element of another application's accessibility tree. Every call may block for up to
// the application's messaging time-out; a value that cannot be read is empty.
class AxElement {
 public:
  virtual ~AxElement() = default;
  virtual AxRole role() = 0;
  virtual bool is_main_landmark() = 0;
  virtual std::string title() = 0;
  virtual std::string description() = 0;
  virtual std::string value() = 0;          // the text it holds (text fields, static text)
  virtual std::string selected_text() = 0;  // "" without a selection
  virtual std::string url() = 0;            // a web area's address
  virtual std::string document() = 0;       // a window's document address ("file:///…")
  virtual std::vector<std::unique_ptr<AxElement>> children() = 0;
  virtual bool press() = 0;
  // Another handle on the same element.
  virtual std::unique_ptr<AxElement> clone() = 0;
};

// One application's tree, found by its process id.
class AxApplication {
 public:
  virtual ~AxApplication() = default;
  virtual std::unique_ptr<AxElement> focused_window() = 0;
  virtual std::unique_ptr<AxElement> main_window() = 0;
  virtual std::unique_ptr<AxElement> focused_element() = 0;
  // Asks the application for its complete tree where it builds it only on demand; true
  // when the switch was taken. set_enhanced(false) undoes it.
  virtual bool set_enhanced(bool on) = 0;
  // An identifier of the application's kind ("org.chromium.Chromium", …), "" when unknown.
  virtual std::string bundle_id() = 0;
};

struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct DesktopWindow {
  std::uint64_t id = 0;
  std::optional<std::uint32_t> pid;
  std::string owner;  // the owning program's name
  std::string title;
  double width = 0, height = 0;
  bool minimized = false;
  bool system = false;  // belongs to the desktop itself (window manager, panels)
};

// The desktop's settings window and the process that shows it.
struct SettingsWindow {
  ScreenRect bounds;
  std::optional<std::uint32_t> pid;
};

class DesktopAccess {
 public:
  virtual ~DesktopAccess() = default;
  // Whether a picture of the screen can be taken now (a one-pixel probe).
  virtual bool screen_capture_allowed() = 0;
  // Whether the desktop's accessibility service is switched on.
  virtual bool accessibility_enabled() = 0;
  // Switches it on; fails with the reason.
  virtual std::expected<void, std::string> enable_accessibility() = 0;
  // On-screen windows, front to back.
  virtual std::vector<DesktopWindow> windows() = 0;
  // A picture of the window as it shows now.
  virtual std::optional<Picture> window_picture(std::uint64_t id) = 0;
  // The owner of the window that has the keyboard focus.
  virtual std::optional<std::uint32_t> active_window_pid() = 0;
  // The desktop's settings window (the largest one of at least 300 × 200), if it shows.
  virtual std::optional<SettingsWindow> settings_window() = 0;
  // Runs `job` on the one thread where accessibility calls are made, with the tree of the
  // application `pid` (null when there is none or the service cannot be reached); each
  // message to the application waits at most `timeout`. Returns at once.
  virtual void with_application(std::uint32_t pid, std::chrono::milliseconds timeout,
                                std::function<void(AxApplication*)> job) = 0;
  // Asks the window manager to bring the front-most window of the process `pid` forward;
  // false when it has none or could not be asked.
  virtual bool activate_application(std::uint32_t /*pid*/) { return false; }
  // Pastes (the desktop's paste keys, as typed) into the window of `pid` that has the
  // focus; false when nothing was sent.
  virtual bool paste_into(std::uint32_t /*pid*/) { return false; }
};

void install_desktop_access(std::shared_ptr<DesktopAccess> access);
// The installed access, or one that answers nothing.
std::shared_ptr<DesktopAccess> desktop_access();

namespace accessibility {

// ---- Reads for a marking -----------------------------------------------------------------

struct AxWindowReply {
  std::string title;
  std::string document_path;
  std::string selected_text;
  bool operator==(const AxWindowReply&) const = default;
};

// The reader's work on `app` (which may be null): the focused window's title and local
// document path, and the focused element's selection without line feeds at its ends.
AxWindowReply read_front_window(AxApplication* app);
// The marking's read of the application `pid`: only while accessibility is on, on the
// accessibility thread with a 0.25 s messaging time-out, waited for until `wait` has
// passed; empty texts otherwise.
AxWindowReply read_front_window_ax(std::uint32_t pid,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(600));

// ---- The front window's context ----------------------------------------------------------

struct FrontWindowContext {
  std::string app;
  std::string title;
  std::string url;
  std::string selected_text;
  std::string window_text;
  std::string source;  // "accessibility", "screen" or ""
  std::optional<std::uint32_t> pid;
  bool operator==(const FrontWindowContext&) const = default;
};

struct AxTextReply {
  std::string title;
  std::string url;
  std::string selected_text;
  std::string window_text;
};

using RecognizeText = std::function<std::expected<std::string, std::string>(const Picture&)>;
// Runs a job beside the caller on threads that someone owns and ends in order (the
// runtime's pool); false when it took no job.
using RunAside = std::function<bool(std::function<void()>)>;

// The first window, front to back, worth describing: not the desktop's own, not one of this
// process, not minimised, at least 200 × 150, and not of a skipped owner.
std::optional<DesktopWindow> choose_front_window(const std::vector<DesktopWindow>& windows);
// The owner's name for people: ".exe"/".EXE" endings dropped, then the display-name table.
std::string app_display_name(std::string_view owner);
// The reader's work on `app` within `deadline`; none when there is no window to read.
std::optional<AxTextReply> read_window_text(AxApplication* app, AxClock::time_point deadline);
// Gathers the context of the front window: the accessibility text (waited for 2 s), then,
// when that has fewer than 300 characters and the screen may be read, the recognised text
// of the window's picture, read by a job given to `aside` and waited for 2.5 s (without
// `aside`, read on the calling thread). Blocking; never fails.
FrontWindowContext front_window_context(const RecognizeText& recognize, const RunAside& aside = {});

// ---- Tree walks (bounded by element counts and the deadline) ----------------------------

// Breadth first from `from` (itself included): the first web area, at most 2500 elements.
std::unique_ptr<AxElement> find_web_area(AxElement& from, AxClock::time_point deadline);
// Breadth first: the first main landmark, at most 1500 elements.
std::unique_ptr<AxElement> find_main_landmark(AxElement& from, AxClock::time_point deadline);
// Readable text in document order: at most 7000 elements and 14000 characters.
std::string gather_ax_text(AxElement& from, AxClock::time_point deadline);
// Runs of blanks become one space, blank lines at most one, no blank line first; the first
// 14000 characters.
std::string clean_text(std::string_view text);

// ---- Element search and press (blocking, 0.3 s messaging time-out) ----------------------

bool focused_is_message_body(AxApplication* app);
bool focused_is_message_body(std::uint32_t pid);
// Presses the last button in document order whose label, trimmed and lower-cased, is one
// of the two labels.
bool press_button(AxApplication* app, std::string_view label_a, std::string_view label_b);
bool press_button(std::uint32_t pid, std::string_view label_a, std::string_view label_b);

// ---- Text helpers -------------------------------------------------------------------------

// "%41%42" → "AB"; a "%" without two hex digits stays, "+" stays; invalid UTF-8 → U+FFFD.
std::string percent_decode(std::string_view bytes);
// The local path of a "file://" document address, "" for anything else.
std::string document_path(std::string_view document);
// Counts and cuts by characters (UTF-8 code points), never inside one.
std::size_t char_count(std::string_view text);
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace accessibility
}  // namespace platform
