#pragma once
// The four system-wide shortcuts: their slots and defaults, their text forms, the table of
// the combinations in force, registration through the framework's global-shortcut
// facility, the per-slot status, what a press does, and the watcher that hands the keys to
// the classic app while it runs.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "platform/global_shortcut.hpp"

namespace lib {
class Commands;
}

namespace shortcut {

using Shortcut = framework::Shortcut;

enum class ShortcutSlot : std::size_t { Ask = 0, NewNote = 1, Notch = 2, Reminder = 3 };
inline constexpr std::array<ShortcutSlot, 4> kSlots = {ShortcutSlot::Ask, ShortcutSlot::NewNote,
                                                       ShortcutSlot::Notch,
                                                       ShortcutSlot::Reminder};

std::string_view slot_name(ShortcutSlot slot);   // "ask", "newNote", "notch", "reminder"
std::string_view slot_title(ShortcutSlot slot);  // "Ask about anything", …
std::optional<ShortcutSlot> slot_named(std::string_view name);  // exact, case-sensitive

inline constexpr std::string_view kSwitchedOff = "switched off in Settings";
inline constexpr std::string_view kNotYet = "not registered yet";
// The modifier rule's message, in this desktop's names for ⌘, ⌥ and ⌃.
inline constexpr std::string_view kNeedsModifier = "Use Super, Alt or Ctrl with the key.";
inline constexpr std::string_view kClassicText =
    "The other brisklet (app.brisklet.mac, the one in Applications) is open, so it keeps the "
    "shortcut, ⌘-drag and the notch. Quit it to use them here.";

// One slot's registration state.
struct ShortcutStatus {
  enum class Kind { Registered, NotYet, Problem };
  Kind kind = Kind::NotYet;
  std::string text;  // Problem only
  static ShortcutStatus registered() { return {Kind::Registered, {}}; }
  static ShortcutStatus problem(std::string text) { return {Kind::Problem, std::move(text)}; }
  bool operator==(const ShortcutStatus&) const = default;
};

// Managed state: the status of each slot, all NotYet at first.
class Status {
 public:
  ShortcutStatus get(ShortcutSlot slot) const;
  void set(ShortcutSlot slot, ShortcutStatus status);

 private:
  mutable std::mutex mutex_;
  std::array<ShortcutStatus, 4> slots_{};
};

// Whether the classic app runs, as the watcher last saw it (and start-up, outside the
// self-test). Read without a lock.
inline std::atomic<bool> CLASSIC_RUNNING{false};
// The classic app keeps the shortcuts, ⌘-drag and the pill: it runs and this process is
// not the self-test.
bool classic_holds_keys();

// ---- The table and the text forms ------------------------------------------------------

Shortcut default_for(ShortcutSlot slot);
// The slot's entry, or its default when the entry is empty.
Shortcut current(ShortcutSlot slot);
// For tests: empties the table.
void reset_table();

// The modifiers held as "Ctrl+", "Alt+", "Shift+", "Super+" (in that order), then the key:
// a letter or digit as itself, punctuation as its character, arrows as arrows, other names
// as they are: "Alt+Shift+E", "Alt+Super+Space", "Ctrl+]".
std::string display_text(const Shortcut& shortcut);
// The settings.json form: "Alt+Super+KeyN".
std::string stored_text(const Shortcut& shortcut);
// A combination the user may choose: the facility's grammar, and one of ⌘, ⌥, ⌃ held.
std::expected<Shortcut, std::string> parse(std::string_view text);

// ---- Registration and status -----------------------------------------------------------

// Sets the slot named `slot` to `keys` (none: its default); replies the new display text.
std::expected<std::string, std::string> set_keys(framework::App& app, std::string_view slot,
                                                 std::optional<std::string> keys);
std::expected<std::string, std::string> set_ask_keys(framework::App& app,
                                                     std::optional<std::string> keys);

void register_all(framework::App& app);
void unregister_all(framework::App& app);
// Fills the table from the settings, then registers, or records why not. Does not publish.
void register_from_settings(framework::App& app);

void set_status(framework::App& app, ShortcutSlot slot, ShortcutStatus status);
void set_status_all(framework::App& app, std::string_view text);
// (registered, error); a slot number outside the four reads the first slot.
std::pair<bool, std::optional<std::string>> slot_status(framework::App& app, ShortcutSlot slot);

// {"ask": "⌥⇧E", "newNote": …, "notch": …, "reminder": …}
framework::Json keys_map();
// Menu rebuild, "info-changed" to "main", "pill-keys" to "pill".
void publish_keys(framework::App& app);

// The commands' operations.
framework::Json shortcuts_list(framework::App& app);
std::expected<void, std::string> set_shortcuts_on(framework::App& app, bool on);
void shortcut_recording(framework::App& app, bool on);

// ---- Presses and the classic app --------------------------------------------------------

// The global-shortcut facility's handler (main thread): a press of one of the four
// combinations runs its slot's action; releases are ignored.
void on_hotkey(framework::App& app, const Shortcut& pressed, framework::ShortcutState state);

// Whether another process of the classic app (bundle identifier "app.brisklet.mac") runs.
// Never true in a process that itself carries that identifier.
bool classic_app_running();
// The same test over a /proc-shaped folder: a process other than `self` whose program has
// the bundle identifier "app.brisklet.mac" beside it; always false when `own_bundle` is
// that identifier.
bool classic_app_running_in(const std::filesystem::path& proc, pid_t self,
                            const std::optional<std::string>& own_bundle);

// The watcher's body, on the runtime's pool: every 3 s, hands the shortcuts over to the
// classic app when it starts and takes them back when it quits. Returns once the runtime
// is stopping.
void watch_classic_app(framework::App& app);
// Starts that thread and detaches it, outside self-test mode only. Its name
// "brisklet-classic-watch" is cut to the 15 bytes Linux keeps.
void start_classic_watcher(framework::App& app);

// Starts a marking on the main thread (at once when called there); a failure is logged as
// "marking: {}".
void spawn_marking(framework::App& app);

// What a press reaches in other parts of the program. The application registers one
// instance as managed state; a missing entry (or a missing instance) is skipped.
struct Hooks {
  // The marking's start; runs on the main thread.
  std::function<std::expected<void, std::string>(framework::App&)> begin_marking;
  std::function<bool()> tour_open;
  std::function<void(framework::App&, std::string_view fn, framework::Json args)> tour_send;
  std::function<void(framework::App&, std::string_view command)> pill_run_command;
  std::function<void(framework::App&)> pill_create_windows;
  // A new note without folder or title; its id.
  std::function<std::expected<std::string, std::string>(framework::App&)> create_note;
  std::function<void()> request_menu_rebuild;
};

// set_shortcut, set_ask_shortcut, set_shortcuts_on, shortcut_recording, shortcuts_list.
void register_commands(lib::Commands& commands);

}  // namespace shortcut
