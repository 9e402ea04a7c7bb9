/*
 * Lets four key combinations, one per slot, work from any application and turns a press into its
 * slot's action. A combination comes from the table, or from kSlotInfo where the entry is empty;
 * register_from_settings has to fill the table before stored choices take effect. Registration
 * goes through the framework's plug-in and leaves a status per slot, and publish_keys then tells
 * the menu and the windows. A watcher on a worker thread lets the keys go while the classic app
 * runs and registers them again afterwards. The table and the statuses each have their own mutex,
 * and CLASSIC_RUNNING is atomic.
 */
#include "services/shortcut.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "services/bundle.hpp"
#include "services/main_window.hpp"
#include "services/settings.hpp"

namespace shortcut {
namespace {

constexpr const char* kTarget = "brisklet_desktop_lib::shortcut";
constexpr std::string_view kClassicBundle = "app.brisklet.mac";

using namespace platform::modifier;

struct SlotInfo {
  std::string_view name;
  std::string_view title;
  std::uint8_t modifiers;
  std::string_view code;
};

// The order must follow ShortcutSlot's numbers, because index() picks the row. The names also
// serve as the "kind" of set_shortcut and as the keys of keys_map, so renaming one changes what
// the windows must send and read.
constexpr SlotInfo kSlotInfo[] = {
    {"ask", "Ask about anything", kAlt | kShift, "KeyE"},
    {"newNote", "New note (from any app)", kAlt | kSuper, "KeyN"},
    {"notch", "Open / close the notch", kAlt | kSuper, "Space"},
    {"reminder", "New reminder (from any app)", kAlt | kSuper, "KeyR"},
};

// Keeps each array lookup in bounds: a number past the last slot, say 7, becomes 0 and so reads
// Ask.
std::size_t index(ShortcutSlot slot) {
  auto i = static_cast<std::size_t>(slot);
  return i < kSlots.size() ? i : 0;
}

// The table of the combinations in force; an empty entry means the slot's default.
std::mutex table_mutex;
std::array<std::optional<Shortcut>, 4> table;

// Returns a reference into the settings object passed in, so set_keys can write through it. Ask
// and any number outside the enum reach the last line, which matches the fallback in index().
std::optional<std::string>& settings_key(settings::Settings& s, ShortcutSlot slot) {
  switch (slot) {
    case ShortcutSlot::NewNote: return s.newNoteShortcut;
    case ShortcutSlot::Notch: return s.notchShortcut;
    case ShortcutSlot::Reminder: return s.reminderShortcut;
    case ShortcutSlot::Ask: break;
  }
  return s.askShortcut;
}

framework::GlobalShortcutPlugin& facility(framework::App& app) {
  auto* p = app.plugin<framework::GlobalShortcutPlugin>();
  if (!p) {
    framework::log::error(kTarget, "shortcut: the global-shortcut plug-in is missing");
    // std::abort runs no destructors or exit handlers, so the message is flushed first.
    framework::log::flush();
    std::abort();
  }
  return *p;
}

// Callers test the pointer and then the entry they need, since calling an empty std::function
// throws.
Hooks* hooks(framework::App& app) { return app.try_state<Hooks>(); }

// This desktop's names of the modifiers, in display order (Control, Alt, Shift, Super).
constexpr std::string_view kModifierNames[] = {"Ctrl", "Alt", "Shift", "Super"};

std::string key_display(std::string_view code) {
  // "KeyE" becomes "E" and "Digit5" becomes "5". The size tests keep a bare "Key" or "Digit" from
  // turning into an empty name; it is shown as it stands.
  if (code.starts_with("Key") && code.size() > 3) return std::string(code.substr(3));
  if (code.starts_with("Digit") && code.size() > 5) return std::string(code.substr(5));
  static constexpr std::pair<std::string_view, std::string_view> kChars[] = {
      {"Minus", "-"},      {"Equal", "="},        {"Quote", "'"},       {"Comma", ","},
      {"Slash", "/"},      {"Period", "."},       {"Backquote", "`"},   {"Backslash", "\\"},
      {"Semicolon", ";"},  {"BracketLeft", "["},  {"BracketRight", "]"}, {"ArrowUp", "↑"},
      {"ArrowDown", "↓"},  {"ArrowLeft", "←"},    {"ArrowRight", "→"},
  };
  for (const auto& [name, shown] : kChars)
    if (name == code) return std::string(shown);
  return std::string(code);
}

// Strips only the end of the line. std::getline already removes the newline, but a "\r" from a
// CRLF file would stay and spoil the comparison with the bundle identifier.
std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

// ---- Slots -------------------------------------------------------------------------------

std::string_view slot_name(ShortcutSlot slot) { return kSlotInfo[index(slot)].name; }
std::string_view slot_title(ShortcutSlot slot) { return kSlotInfo[index(slot)].title; }

std::optional<ShortcutSlot> slot_named(std::string_view name) {
  for (auto slot : kSlots)
    if (slot_name(slot) == name) return slot;
  return std::nullopt;
}

ShortcutStatus Status::get(ShortcutSlot slot) const {
  std::lock_guard lock(mutex_);
  return slots_[index(slot)];
}

void Status::set(ShortcutSlot slot, ShortcutStatus status) {
  std::lock_guard lock(mutex_);
  slots_[index(slot)] = std::move(status);
}

bool classic_holds_keys() { return CLASSIC_RUNNING.load() && !selftest::active(); }

// ---- Table and text forms ----------------------------------------------------------------

Shortcut default_for(ShortcutSlot slot) {
  const auto& info = kSlotInfo[index(slot)];
  return Shortcut{info.modifiers, std::string(info.code)};
}

Shortcut current(ShortcutSlot slot) {
  {
    // The entry is copied out under the lock. The mutex is not recursive, so nothing that holds
    // table_mutex may call this, nor display or compare slots through it.
    std::lock_guard lock(table_mutex);
    if (const auto& entry = table[index(slot)]) return *entry;
  }
  return default_for(slot);
}

void reset_table() {
  std::lock_guard lock(table_mutex);
  table = {};
}

std::string display_text(const Shortcut& s) {
  std::string out;
  // Must stay in step with kModifierNames, as one index serves both. kAlt | kShift with "KeyE"
  // gives "Alt+", then "Shift+", then "E".
  const std::uint8_t bits[] = {kControl, kAlt, kShift, kSuper};
  for (std::size_t i = 0; i < 4; ++i)
    if (s.modifiers & bits[i]) {
      out += kModifierNames[i];
      out += '+';
    }
  return out + key_display(s.code);
}

std::string stored_text(const Shortcut& s) { return framework::shortcut_text(s); }

std::expected<Shortcut, std::string> parse(std::string_view text) {
  auto read = framework::parse_shortcut(text);
  if (!read) return std::unexpected(fmt::format("\"{}\" is not a shortcut brisklet can use", text));
  // Shift alone does not count: "Shift+KeyE" passes the grammar and is refused here, while
  // "Alt+Shift+KeyE" is accepted.
  if (!(read->modifiers & (kSuper | kAlt | kControl)))
    return std::unexpected(std::string(kNeedsModifier));
  return read;
}

// ---- Status ------------------------------------------------------------------------------

void set_status(framework::App& app, ShortcutSlot slot, ShortcutStatus status) {
  app.state<Status>().set(slot, std::move(status));
}

void set_status_all(framework::App& app, std::string_view text) {
  auto& status = app.state<Status>();
  for (auto slot : kSlots) status.set(slot, ShortcutStatus::problem(std::string(text)));
}

std::pair<bool, std::optional<std::string>> slot_status(framework::App& app, ShortcutSlot slot) {
  auto s = app.state<Status>().get(slot);
  switch (s.kind) {
    case ShortcutStatus::Kind::Registered: return {true, std::nullopt};
    case ShortcutStatus::Kind::NotYet: return {false, std::string(kNotYet)};
    case ShortcutStatus::Kind::Problem: break;
  }
  return {false, s.text};
}

framework::Json keys_map() {
  framework::Json out = framework::Json::object();
  for (auto slot : kSlots) out[std::string(slot_name(slot))] = display_text(current(slot));
  return out;
}

void publish_keys(framework::App& app) {
  // The watcher calls this from its worker thread, so the menu hook has to cope with being called
  // off the main thread.
  if (auto* h = hooks(app); h && h->request_menu_rebuild) h->request_menu_rebuild();
  app.emit_to("main", "info-changed", framework::Json());
  app.emit_to("pill", "pill-keys", keys_map());
}

// ---- Registration ------------------------------------------------------------------------

void register_all(framework::App& app) {
  // Looks at neither the shortcutsOn setting nor the classic app; callers must have checked both.
  auto& f = facility(app);
  for (auto slot : kSlots) {
    const auto s = current(slot);
    // Makes a second call harmless: a combination already held, such as one set_keys took during a
    // recording, only gets its status.
    if (f.is_registered(s)) {
      set_status(app, slot, ShortcutStatus::registered());
      continue;
    }
    if (auto done = f.register_shortcut(s)) {
      set_status(app, slot, ShortcutStatus::registered());
      framework::log::info(kTarget, "the shortcut {} ({}) is registered", display_text(s),
                           slot_name(slot));
    } else {
      // A refusal is kept as this slot's problem text and the loop goes on, so one taken
      // combination does not cost the others theirs.
      set_status(app, slot, ShortcutStatus::problem(done.error()));
      framework::log::warn(kTarget, "the shortcut {} ({}) could not be registered: {}",
                           display_text(s), slot_name(slot), done.error());
    }
  }
}

void unregister_all(framework::App& app) {
  auto& f = facility(app);
  // Combinations are looked up in the table, so this must run while the table still holds what was
  // registered. Results are dropped because a slot may not be held at all. Statuses are left
  // alone: set_shortcuts_on and the watcher write theirs afterwards, and a recording keeps the old
  // ones.
  for (auto slot : kSlots) (void)f.unregister_shortcut(current(slot));
}

void register_from_settings(framework::App& app) {
  const auto s = settings::load(app);
  {
    // settings_key needs a non-const object, and s stays const for the tests below.
    auto copy = s;
    std::lock_guard lock(table_mutex);
    for (auto slot : kSlots) {
      const auto& text = settings_key(copy, slot);
      // Stays empty when the setting is absent or parse refuses its text, so an unusable stored
      // shortcut falls back to the slot's default.
      std::optional<Shortcut> entry;
      if (text)
        if (auto parsed = parse(*text)) entry = *parsed;
      table[index(slot)] = entry;
    }
  }
  const bool classic_now = classic_app_running();
  // Only ever raises the flag; lowering it is the watcher's job. With the flag already up, the
  // watcher sees no change on its next pass and does not hand the keys over twice.
  if (classic_now && !selftest::active()) CLASSIC_RUNNING.store(true);
  if (!s.shortcutsOn) {
    framework::log::info(kTarget, "shortcuts are switched off");
    set_status_all(app, kSwitchedOff);
    return;
  }
  // classic_now is tested as well because the self-test never raises the flag, yet must not
  // register while the classic app is open.
  if (classic_now || classic_holds_keys()) {
    framework::log::info(kTarget,
                         "the Classic brisklet app is open: it keeps the shortcuts and ⌘-drag");
    set_status_all(app, kClassicText);
    return;
  }
  register_all(app);
}

std::expected<std::string, std::string> set_keys(framework::App& app, std::string_view name,
                                                 std::optional<std::string> keys) {
  auto found = slot_named(name);
  if (!found) return std::unexpected("That is not a brisklet shortcut.");
  const ShortcutSlot slot = *found;

  // Without keys the default goes through the same checks as a chosen combination, so a reset is
  // refused too if another slot has taken that default.
  Shortcut next = default_for(slot);
  if (keys) {
    auto parsed = parse(*keys);
    if (!parsed) return std::unexpected(parsed.error());
    next = *parsed;
  }
  // current() covers defaults as well as stored choices. With nothing changed, asking for
  // "Alt+Super+KeyN" for "ask" is refused, because that is New note's default.
  for (auto other : kSlots)
    if (other != slot && current(other) == next)
      return std::unexpected(
          fmt::format("{} is already used for “{}”.", display_text(next), slot_title(other)));

  const Shortcut old = current(slot);
  bool registered = false;
  // Read once, so that the status text written below agrees with the decision taken here.
  const bool classic = classic_holds_keys();
  // With shortcuts off or the classic app in charge, the plug-in is not touched; the choice is
  // still stored and is registered later.
  if (settings::load(app).shortcutsOn && !classic) {
    if (next != old) {
      // The old combination is given up before the new one is tried. On a refusal the old one is
      // asked for again and the function returns before the table, the status or the settings
      // change.
      auto& f = facility(app);
      (void)f.unregister_shortcut(old);
      if (auto done = f.register_shortcut(next); !done) {
        (void)f.register_shortcut(old);
        framework::log::warn(kTarget, "shortcut: {} not taken ({})", display_text(next),
                             done.error());
        return std::unexpected(fmt::format("{} could not be used: another app may have it. {} stays.",
                                           display_text(next), display_text(old)));
      }
    }
    registered = true;
  }

  {
    // Has to come before publish_keys, whose keys_map reads the table through current().
    std::lock_guard lock(table_mutex);
    table[index(slot)] = next;
  }
  if (registered)
    set_status(app, slot, ShortcutStatus::registered());
  else
    set_status(app, slot,
               ShortcutStatus::problem(std::string(classic ? kClassicText : kSwitchedOff)));

  // Compared by value, so typing the default by hand equals a reset: the setting is cleared and
  // the slot goes on following default_for. For "ask", "Alt+Shift+KeyE" stores nothing.
  const bool is_default = next == default_for(slot);
  settings::update(app, [&](settings::Settings& s) {
    settings_key(s, slot) =
        is_default ? std::nullopt : std::optional<std::string>(stored_text(next));
  });
  framework::log::info(kTarget, "shortcut: {} is now {}", slot_name(slot), display_text(next));
  publish_keys(app);
  return display_text(next);
}

std::expected<std::string, std::string> set_ask_keys(framework::App& app,
                                                     std::optional<std::string> keys) {
  return set_keys(app, "ask", std::move(keys));
}

framework::Json shortcuts_list(framework::App& app) {
  framework::Json out = framework::Json::array();
  for (auto slot : kSlots) {
    const auto s = current(slot);
    auto [ok, error] = slot_status(app, slot);
    framework::Json info = framework::Json::object();
    info["kind"] = slot_name(slot);
    info["title"] = slot_title(slot);
    info["keys"] = display_text(s);
    info["isDefault"] = s == default_for(slot);
    info["ok"] = ok;
    // Null exactly when the slot is registered; otherwise the text the window can show.
    info["error"] = error ? framework::Json(*error) : framework::Json();
    out.push_back(std::move(info));
  }
  return out;
}

std::expected<void, std::string> set_shortcuts_on(framework::App& app, bool on) {
  // Saved before anything is registered, so the choice stands even if the classic app holds the
  // keys. In that case register_from_settings reads it once that app quits.
  settings::update(app, [&](settings::Settings& s) { s.shortcutsOn = on; });
  bool check_ask = false;
  if (classic_holds_keys()) {
    set_status_all(app, kClassicText);
  } else if (on) {
    register_all(app);
    check_ask = true;
  } else {
    unregister_all(app);
    set_status_all(app, kSwitchedOff);
  }
  publish_keys(app);
  // Checked after publishing, so the windows learn the new state even when an error is returned.
  // Only Ask's failure is reported here; the other slots show theirs in shortcuts_list.
  if (check_ask) {
    auto [ok, error] = slot_status(app, ShortcutSlot::Ask);
    if (!ok) return std::unexpected(error.value_or(""));
  }
  return {};
}

void shortcut_recording(framework::App& app, bool on) {
  // During a recording the combinations are let go, so that pressing one of them does not run its
  // action. With shortcuts off or the classic app in charge none are held, and registering at the
  // end would wrongly take them.
  if (!settings::load(app).shortcutsOn || classic_holds_keys()) return;
  if (on)
    unregister_all(app);
  else
    register_all(app);
}

// ---- Presses -----------------------------------------------------------------------------

void spawn_marking(framework::App& app) {
  // On the main thread, where the marking's start does its part in one turn: a worker
  // between the press and the window would cost the press its trips to and from it.
  auto begin = [&app] {
    // Looked up when the closure runs, which may be later than the press. app is captured by
    // reference and must outlive a posted call.
    auto* h = hooks(app);
    if (!h || !h->begin_marking) return;
    if (auto started = h->begin_marking(app); !started)
      framework::log::warn("brisklet_desktop_lib::mark", "marking: {}", started.error());
  };
  if (app.is_main_thread())
    begin();
  else
    (void)app.post(begin);
}

void on_hotkey(framework::App& app, const Shortcut& pressed, framework::ShortcutState state) {
  if (state != framework::ShortcutState::Pressed) return;
  std::optional<ShortcutSlot> hit;
  // Matches against the table as it is now, so a press of a combination just replaced finds
  // nothing. If the settings file gave two slots the same keys, the earlier one in kSlots wins.
  for (auto slot : kSlots)
    if (current(slot) == pressed) {
      hit = slot;
      break;
    }
  if (!hit) return;
  auto* h = hooks(app);
  auto pill_command = [&](std::string_view command) {
    if (h && h->pill_run_command) h->pill_run_command(app, command);
  };
  // The pill takes these keys only where there is a pill to take them: without one they do
  // what they do with the pill switched off.
  auto pill_takes_keys = [&] { return h && h->pill_run_command && settings::load(app).pillOn; };
  switch (*hit) {
    case ShortcutSlot::Ask:
      // An open tour takes the press in place of a marking, even if it has no tour_send to pass it
      // on.
      if (h && h->tour_open && h->tour_open()) {
        if (h->tour_send) h->tour_send(app, "shortcut", framework::Json::array());
        return;
      }
      spawn_marking(app);
      return;
    case ShortcutSlot::NewNote: {
      if (pill_takes_keys()) {
        pill_command("newNote");
        return;
      }
      if (!h || !h->create_note) return;
      // If the note cannot be created, the window is not brought up and no event is sent.
      auto note = h->create_note(app);
      if (!note) return;
      lib::show_main_window(app);
      app.emit_to("main", "notes-changed", framework::Json(*note));
      return;
    }
    case ShortcutSlot::Notch:
      // The one slot without a fallback: with no pill, or the pill switched off, the press does
      // nothing.
      if (pill_takes_keys()) pill_command("toggle");
      return;
    case ShortcutSlot::Reminder:
      if (pill_takes_keys()) {
        pill_command("reminders");
        return;
      }
      lib::show_main_window(app);
      app.emit_to("main", "show-page", framework::Json("reminders"));
      return;
  }
}

// ---- The classic app ---------------------------------------------------------------------

bool classic_app_running_in(const std::filesystem::path& proc, pid_t self,
                            const std::optional<std::string>& own_bundle) {
  // Without this, a second process of the classic app itself would count as a rival holding the
  // keys.
  if (own_bundle && *own_bundle == kClassicBundle) return false;
  std::error_code ec;
  std::set<std::filesystem::path> seen;  // programs already looked at in this pass
  // The error_code forms do not throw: a folder that cannot be opened or read further ends the
  // loop, and the answer is false.
  for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names are processes; entries such as "self" or "meminfo" are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (name == std::to_string(self)) continue;
    std::error_code link_ec;
    auto exe = std::filesystem::read_symlink(it->path() / "exe", link_ec);
    if (link_ec) continue;  // another user's process, a kernel thread, or gone
    std::string text = exe.string();
    // Linux adds these 10 characters to the link when the program file was removed or replaced
    // while running. Cutting them off lets the marker beside the old path still be found.
    if (text.ends_with(" (deleted)")) exe = text.substr(0, text.size() - 10);
    // Several processes of one program lead to the same marker, so it is read once per pass.
    if (!seen.insert(exe).second) continue;
    // Goes from the program up two levels: /usr/bin/x leads to
    // /usr/share/brisklet/bundle-identifier.
    std::ifstream marker(exe.parent_path().parent_path() / "share" / "brisklet" /
                         "bundle-identifier");
    std::string id;
    if (marker && std::getline(marker, id) && trim_line(id) == kClassicBundle) return true;
  }
  return false;
}

bool classic_app_running() {
  return classic_app_running_in("/proc", getpid(), notion::bundle_identifier());
}

void watch_classic_app(framework::App& app) {
  while (app.runtime().pause(std::chrono::seconds(3))) {
    const bool running = classic_app_running();
    // exchange stores the new state and returns the last one, so the steps below run only on a
    // change. The flag is already up to date when they call classic_holds_keys or
    // register_from_settings.
    if (CLASSIC_RUNNING.exchange(running) == running) continue;
    if (running) {
      framework::log::info(kTarget,
                           "the Classic brisklet app opened: it keeps the shortcuts and ⌘-drag");
      unregister_all(app);
      set_status_all(app, kClassicText);
    } else {
      framework::log::info(kTarget,
                           "the Classic brisklet app quit: the shortcuts and ⌘-drag are back");
      // Reads the settings afresh, because the switch or a combination may have been changed while
      // the classic app held the keys.
      register_from_settings(app);
    }
    publish_keys(app);
    // Runs after both an opening and a quit. The hook is copied into the closure, which is posted
    // because this loop is not on the main thread.
    if (auto* h = hooks(app); h && h->pill_create_windows)
      (void)app.post([&app, create = h->pill_create_windows] { create(app); });
  }
}

void start_classic_watcher(framework::App& app) {
  if (selftest::active()) return;  // the self-test keeps every key to itself
  app.runtime().post_blocking([&app] { watch_classic_app(app); });
}

// ---- Commands ----------------------------------------------------------------------------

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  using framework::Json;
  // Captured by copy below, since the handlers are kept and run after this function has returned.
  auto reply_text = [](std::expected<std::string, std::string> r) -> CommandResult {
    if (!r) return std::unexpected(r.error());
    return Json(*r);
  };
  commands.immediate("set_ask_shortcut", [reply_text](App& app, const Invoke&, const lib::Args& a) {
    return reply_text(set_ask_keys(app, a.optional_text("keys")));
  });
  commands.immediate("set_shortcut", [reply_text](App& app, const Invoke&, const lib::Args& a) {
    return reply_text(set_keys(app, a.text("kind"), a.optional_text("keys")));
  });
  commands.immediate("shortcuts_list", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    return shortcuts_list(app);
  });
  commands.immediate("set_shortcuts_on", [](App& app, const Invoke&, const lib::Args& a) -> CommandResult {
    if (auto done = set_shortcuts_on(app, a.boolean("on")); !done)
      return std::unexpected(done.error());
    return Json();
  });
  commands.immediate("shortcut_recording",
                     [](App& app, const Invoke&, const lib::Args& a) -> CommandResult {
                       shortcut_recording(app, a.boolean("on"));
                       return Json();
                     });
}

}  // namespace shortcut
