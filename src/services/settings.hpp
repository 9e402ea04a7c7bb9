#pragma once
// The user's preferences: one record, kept in settings.json in the app data folder and
// mirrored by one process-wide cache. Readers call load() freely (it copies from memory
// after the first call); writers go through update(), which holds one lock across load,
// change and save so that two setters running at once never undo each other.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace settings {

// Declared in the order of the file's keys; every default is the value used for a key the
// file lacks. Values are not checked on the way in: each key's reader interprets its text,
// and the setters keep what they store within range.
struct Settings {
  bool markWithDrag = true;
  bool askedAccessibility = false;
  std::optional<std::string> askShortcut;       // hot-key text; none = the slot's default
  std::optional<std::string> newNoteShortcut;
  std::optional<std::string> notchShortcut;
  std::optional<std::string> reminderShortcut;
  bool shortcutsOn = true;
  bool loginItemSet = false;
  std::uint32_t reminderMinutes = 540;  // 0..1439
  std::uint32_t snoozeMinutes = 10;     // 1..1440
  std::optional<std::string> syncPerson;
  bool pillOn = true;
  std::string notchSize = "compact";    // "compact" | "large"
  std::string notchOpen = "dwell1s";    // "dwell1s" | "dwell2s" | "dwellHalf" | "instant" | "clickOnly"
  std::string notchClose = "instant";   // "instant" | "short" | "clickOnly"
  bool notchRemember = true;
  std::string notchRoute = "ask";
  bool notchDot = true;
  std::string noteSort = "edited";      // "edited" | "created" | "title"
  bool tourShown = false;
  bool autoUpdate = true;
  bool agentTasksOn = true;
  std::optional<std::string> notionPageId;
  std::optional<std::string> notionPageName;
  bool autoBackup = true;
  std::uint32_t backupsToKeep = 7;      // 1..100
  bool showMenuBarIcon = true;
  std::string dockIcon = "always";      // "always" | "whileOpen" | "never"
  bool reminderBadge = true;
  std::string editorFont = "system";    // "system" | "rounded" | "serif" | "mono"
  double editorFontSize = 14.0;         // a whole number 9..32
  bool permResume = false;
  std::string permsCheckedVersion;
  std::string explainLevel = "normal";  // "kid" | "normal" | "expert"
  std::string askMode = "auto";         // "auto" | "visual" | "text"

  bool operator==(const Settings&) const = default;
};

// ---- Readers of text keys --------------------------------------------------------------

enum class ExplainLevel { Kid = 0, Normal = 1, Expert = 2 };
enum class AskMode { Auto, Visual, Text };

// Trimmed and ASCII lower-cased before matching; anything else is Normal / Auto.
ExplainLevel explain_level(const Settings& s);
AskMode ask_mode(const Settings& s);
std::string_view explain_level_key(ExplainLevel level);   // "kid", "normal", "expert"
std::string_view explain_level_name(ExplainLevel level);  // "Kid", "Normal", "Expert"

// ---- The file's text ---------------------------------------------------------------------

// The whole record as settings.json holds it: pretty JSON, two-space indent, the keys in
// declaration order, no newline at the end.
std::expected<void, std::string> write_json(const Settings& s, std::string& out);
// The strict reader: one JSON object and nothing but white space after it. Unknown keys are
// skipped and missing keys take their default; a key given twice, a value of the wrong JSON
// type, a whole-number key holding a negative, fractional or too large number, or any
// syntax error gives none (the caller then uses the defaults for every key).
std::optional<Settings> read_json(std::string_view text);

// ---- The store ---------------------------------------------------------------------------

// "<app data folder>/settings.json"; none in self-test mode (settings then live in memory
// only) and none when the app has no identifier to name its data folder.
std::optional<std::filesystem::path> settings_path(framework::App& app);

// A copy of the cached record. The first call reads the file; a missing, unreadable or
// invalid file gives the defaults. The file is never read again in this process. Any thread.
Settings load(framework::App& app);

// Makes `s` the cached record, then replaces the file through a temporary file and a
// rename. A failure is logged as "settings: not saved: {}" and the record stays in effect
// in memory. Prefer update(): a bare load-then-save can lose another setter's change.
void save(framework::App& app, const Settings& s);
// As update, and whether settings.json now holds the result (true when there is no file).
std::pair<Settings, bool> update_saved(framework::App& app,
                                       const std::function<void(Settings&)>& change);

// Load, change, save under the one writers' lock; returns the record as saved.
Settings update(framework::App& app, const std::function<void(Settings&)>& change);
// As update(), but saves only when `change` returns true; returns the saved record, or
// none when nothing was saved.
std::optional<Settings> update_if(framework::App& app,
                                  const std::function<bool(Settings&)>& change);

// For tests only: forgets the cached record so that the next load() reads the file again.
void reset_cache();

// ---- Small setters other modules call ------------------------------------------------------

// Does nothing (and does not save) when the level already in force is `level`.
void set_explain_level(framework::App& app, ExplainLevel level);
// loginItemSet = true, saved. Used after the login item was switched for this app.
void mark_login_item_set(framework::App& app);

// ---- Presence, editor font, reminders, notch ---------------------------------------------

struct Prefs {  // the presence preferences as the pages see them
  bool menuBarIcon = true;
  std::string dockIcon = "always";
  bool reminderBadge = true;
  bool operator==(const Prefs&) const = default;
};
struct EditorFont {
  std::string style = "system";
  double size = 14.0;
  bool operator==(const EditorFont&) const = default;
};
struct ReminderPrefs {
  std::uint32_t defaultMinutes = 540;
  std::uint32_t snoozeMinutes = 10;
  bool operator==(const ReminderPrefs&) const = default;
};

inline constexpr std::string_view kNotchSizes[] = {"compact", "large"};
inline constexpr std::string_view kNotchOpens[] = {"dwell1s", "dwell2s", "dwellHalf", "instant",
                                                   "clickOnly"};
inline constexpr std::string_view kNotchCloses[] = {"instant", "short", "clickOnly"};
inline constexpr std::string_view kNoteSorts[] = {"edited", "created", "title"};
inline constexpr std::string_view kDockPolicies[] = {"always", "whileOpen", "never"};
inline constexpr std::string_view kEditorFontStyles[] = {"system", "rounded", "serif", "mono"};

// The style stays when it is exactly one of the listed styles, else "system"; the size is
// rounded to the nearest whole number (halves away from zero) when 9 <= size <= 32, else 14.
EditorFont normalize_editor_font(std::string_view style, double size);

// JSON shapes exchanged with the pages, keys in this order.
framework::Json prefs_json(const Prefs& p);             // {menuBarIcon, dockIcon, reminderBadge}
framework::Json editor_font_json(const EditorFont& f);  // {style, size}; size null if not finite
framework::Json reminder_prefs_json(const ReminderPrefs& p);  // {defaultMinutes, snoozeMinutes}
Prefs prefs_of(const Settings& s);
ReminderPrefs reminder_prefs_of(const Settings& s);
// Readers of the pages' records. The failure is the JSON reader's message, used as the cause
// of the command's argument error. Keys beyond the record's are skipped.
std::expected<Prefs, std::string> parse_prefs(const framework::Json& value);
std::expected<EditorFont, std::string> parse_editor_font(const framework::Json& value);
std::expected<ReminderPrefs, std::string> parse_reminder_prefs(const framework::Json& value);

// The effects of the setters on other parts of the program. Each one is optional: a missing
// one is skipped. The application registers one instance as managed state (absent: all
// skipped, except schedule_dock_policy, which then posts apply_dock_policy to the main loop).
struct Effects {
  std::function<void(framework::App&)> pill_create_windows;       // set_pill_on
  std::function<bool(framework::App&)> pill_is_open;              // set_notch
  std::function<void(framework::App&)> pill_layout_windows;       // set_notch, pill closed
  std::function<framework::Json(framework::App&)> pill_setup_info;  // "pill-settings" payload
  std::function<framework::Json(framework::App&)> updater_status;   // set_auto_update's reply
  std::function<void(framework::App&, bool)> show_menu_bar_icon;  // tray icon visibility
  std::function<void(framework::App&)> schedule_dock_policy;      // lib's 60 ms hop
  std::function<void()> request_menu_rebuild;                     // tray
};

struct NotchChange {
  std::optional<std::string> size, open, close, sort;
  std::optional<bool> remember, dot;
};

// The operations behind the commands; each replies what its command replies.
void set_pill_on(framework::App& app, bool on);
void apply_notch_settings(framework::App& app, const NotchChange& change);
void set_agent_tasks(framework::App& app, bool on);
framework::Json set_auto_update(framework::App& app, bool on);
Prefs presence_prefs(framework::App& app);
Prefs set_presence_prefs(framework::App& app, const Prefs& prefs);
EditorFont editor_font(framework::App& app);
EditorFont set_editor_font(framework::App& app, const EditorFont& font);
// Fails with "The reminder settings could not be saved." when settings.json was not written.
std::expected<ReminderPrefs, std::string> set_reminder_prefs(framework::App& app,
                                                             const ReminderPrefs& prefs);
void show_menu_bar_icon(framework::App& app, bool visible);

// The taskbar entry of the main and tour windows stands for the Dock icon: shown always,
// never, or only while one of them is visible or minimized ("whileOpen"). Main thread only;
// elsewhere it does nothing.
void apply_dock_policy(framework::App& app);
// Whether the policy text with those windows open shows the entry (pure).
bool dock_icon_shown(std::string_view dock_icon, bool main_or_tour_open);

// The first-launch tour job, run 1.2 s after start: outside self-test mode sets tourShown,
// saves, then runs `open_tour` on the main thread.
void first_launch_tour(framework::App& app, const std::function<void(framework::App&)>& open_tour);

// Adds the settings commands, login_item and set_login_item.
void register_commands(lib::Commands& commands);

}  // namespace settings
