#pragma once
// The tray icon and its menu: the app's everyday entry point. The menu is never patched:
// every change builds a whole new menu from the current data (request_rebuild, debounced
// by 300 ms, run on the main thread), and every rebuild refreshes the badge (the count of
// reminders overdue or due today, drawn into the icon's picture) and the tool-tip.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "notes/notes.hpp"
#include "notes/reminders.hpp"
#include "notes/snippets.hpp"
#include "platform/tray.hpp"
#include "server/clerk.hpp"
#include "store/files.hpp"

namespace date {
class time_zone;
}

namespace tray {

inline constexpr const char* kIconId = "brisklet";
inline constexpr std::chrono::milliseconds kRebuildDelay{300};

// The update as the "updates" item reads it.
struct UpdateInfo {
  std::string state;  // "ready" offers the install
  std::optional<std::string> version;
};

// What the rest of the program supplies, as managed state. Every member may be empty; an
// empty one takes the fallback named beside it.
struct Hooks {
  platform::tray::StatusIconFactory make_icon;  // none: no icon, the menu is still built
  // The pill's commands ("ask", "newNote", "reminders") and a note opened in it; without
  // them the items act as with the pill switched off.
  std::function<void(framework::App&, std::string_view command)> pill_command;
  std::function<void(framework::App&, const std::string& note_id)> pill_open_note;
  std::function<void(framework::App&)> open_tour;                 // none: nothing
  std::function<void(framework::App&)> open_tour_at_permissions;  // none: nothing
  std::function<UpdateInfo(framework::App&)> update_status;       // none: nothing ready
  // Runs one update check to its end (on the runtime); the menu is rebuilt afterwards.
  std::function<void(framework::App&)> check_for_updates;
  // Installs the ready update (run on the runtime's blocking pool); returns only when that
  // failed.
  std::function<std::expected<void, std::string>(framework::App&)> install_update;
  // none: the managed framework::Clipboard's reader
  std::function<std::optional<std::string>()> read_clipboard;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_folder;
  std::function<void(framework::App&)> show_about;  // none: nothing
  std::function<void(framework::App&)> quit;        // none: App::exit(0)
  // The live permission checks (screen, accessibility); none: permissions::is_granted.
  std::function<bool(bool screen)> is_granted;
  // Starts a marking; none: shortcut::spawn_marking.
  std::function<void(framework::App&)> spawn_marking;
  // Whether the copy runs installed (lib::is_bundled_app); none: that test.
  std::function<bool()> is_installed;
};

// ---- The menu as data ------------------------------------------------------------------

struct SavedLine {
  std::string id, title, question;
  std::int64_t last_shown = 0;
};

// A note as the Notes submenu lists it.
struct NoteLine {
  std::string id;
  std::string label;
  bool operator==(const NoteLine&) const = default;
};

// The Notes submenu's notes: the live ones (neither in the Trash nor archived), pinned ones
// first, then the latest changed, ties in store order; at most `shown_max` of them, and how
// many live notes there are in all.
struct MenuNotes {
  std::vector<NoteLine> shown;
  std::size_t live = 0;
};
inline constexpr std::size_t kNotesShown = 15;
// Picks the notes without copying or sorting the whole store: a large one is read on the
// main thread at every rebuild.
MenuNotes menu_notes(const std::vector<notes::Note>& all, std::size_t shown_max = kNotesShown);

// Everything the menu shows, read from the stores and settings.
struct MenuInputs {
  bool selftest = false;
  bool mark_with_drag = false;
  bool shortcuts_on = true;
  bool classic_holds_keys = false;
  std::string ask_keys;  // display text of the "ask" hot key
  bool screen_granted = true;
  bool ax_granted = true;
  std::vector<SavedLine> history;
  std::vector<reminders::Reminder> reminders;
  MenuNotes notes;
  std::vector<snippets::Snippet> snippets;
  std::optional<std::string> plan_line;
  std::optional<clerk::Person> person;
  UpdateInfo update;
  std::string version;
  sync_::Time now{};
  const date::time_zone* zone = nullptr;  // none: UTC
};

// A reminder of the menu's section, with its effective due time.
struct DueReminder {
  std::string id;
  std::string title;
  sync_::Time due{};
  bool overdue = false;
  bool today = false;  // its local date is today
};

// The open reminders overdue or due today, earliest first (ties in store order). A due time
// that the local calendar cannot hold counts as not due.
std::vector<DueReminder> due_reminders(const std::vector<reminders::Reminder>& list, sync_::Time now,
                                       const date::time_zone* zone);
bool is_due_or_today(sync_::Time due, sync_::Time now, const date::time_zone* zone);

platform::tray::Menu build_menu(const MenuInputs& in);

std::string short_text(std::string_view text, std::size_t max);
std::string update_item_label(const UpdateInfo& update);
// "complete:ID" → {"complete", "ID"}; none without a ":".
std::optional<std::pair<std::string, std::string>> split_reminder_action(std::string_view rest);
// The cut that keeps a text within `max_bytes` without splitting a character.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

// ---- Pictures ---------------------------------------------------------------------------

struct Badge {
  std::size_t count = 0;    // overdue or due today
  std::size_t overdue = 0;  // at or before now
};

// The badge that shows (none when the setting is off or nothing is due) and the tool-tip.
std::optional<Badge> shown_badge(const Badge& counts, bool badge_on);
std::string tooltip_text(const std::optional<Badge>& badge);

// The reminder dot of a "Complete" item: 32 × 32 RGBA, a red disc when overdue, else a grey
// ring.
std::vector<std::uint8_t> status_dot_rgba(bool overdue);
// RGBA pixels as PNG bytes (empty when they cannot be encoded).
std::vector<std::uint8_t> png_of_rgba(const std::vector<std::uint8_t>& rgba, int width, int height);
// The icon at `size` pixels from a square RGBA picture, with the badge in its lower right
// corner: the count on a red disc when anything is overdue, else on an orange one.
platform::tray::Pixmap draw_icon(const std::vector<std::uint8_t>& base_rgba, int base_size, int size,
                                 const std::optional<Badge>& badge);
// A pixmap as a PNG file (for looking at it).
std::expected<void, std::string> write_png(const platform::tray::Pixmap& pixmap,
                                           const std::filesystem::path& file);

// ---- The live tray ---------------------------------------------------------------------

// Reads the stores and settings of `app` as the menu needs them.
MenuInputs read_inputs(framework::App& app);

// Creates the icon (when a factory is supplied), its menu and its badge; hides it when the
// "Menu-bar icon" setting is off. Main thread, once, from setup. With `minute_ticker` a
// detached thread asks for a rebuild every 60 s so that the day-dependent parts move on.
void install(framework::App& app, bool minute_ticker);

// Asks for a rebuild of the menu and the badge; returns at once; any thread. Requests made
// while one is pending are absorbed by it. Nothing happens before install().
void request_rebuild();
// The rebuild itself, on the main thread.
void rebuild_now(framework::App& app);
void refresh_badge(framework::App& app);
// Shows or hides the icon (the "Menu-bar icon" setting).
void show_menu_bar_icon(framework::App& app, bool visible);

// The handler of a chosen item; main thread. Ids that name no item are ignored.
void on_menu_event(framework::App& app, const std::string& id);

// Shows and focuses the main window, then tells its page which page to show.
void show_page(framework::App& app, std::string_view page);

// What was last handed to the icon, for tests and the self-test.
struct Snapshot {
  platform::tray::Menu menu;
  std::string tooltip;
  std::optional<Badge> badge;
  std::vector<platform::tray::Pixmap> icon;
  bool visible = true;
  std::size_t rebuilds = 0;
};
std::optional<Snapshot> snapshot(framework::App& app);

}  // namespace tray
