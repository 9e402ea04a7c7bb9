#pragma once
// The sync module's small services for every store: the process-wide sync record, whether
// sync runs at all, the requests for a pass, and the change events that tell the pages a
// store changed behind their back.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace sync_ {

using Instant = std::chrono::steady_clock::time_point;

// How long a change waits before the pass it asks for: further changes inside the wait
// push the pass back again.
inline constexpr std::chrono::seconds kSoonDelay{5};

// A wake-up for the sync loop. notify() while nobody waits is kept (one, not counted), so a
// request made just before the loop goes to sleep is not lost.
class Wake {
 public:
  void notify();
  // Takes a stored wake-up without waiting.
  bool take();
  // Waits for a wake-up until `deadline` (real steady time); true when one came.
  bool wait_until(Instant deadline);
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// The process-wide sync record. Setup creates it once, after the stores are loaded; it
// lives to the end of the process. The members of the later sync parts (run lock and
// state, status, last pass start) join it with those parts.
class Shared {
 public:
  explicit Shared(std::filesystem::path sync_folder) : sync_folder_(std::move(sync_folder)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Where the sync files live. Nothing creates it in advance: each writer does.
  const std::filesystem::path& sync_folder() const { return sync_folder_; }

  // The monotonic instant at which a pass is wanted; each request replaces it.
  void request(Instant deadline);
  std::optional<Instant> requested() const;
  // The loop clears the deadline when it starts the pass it asked for.
  std::optional<Instant> take_requested();

  Wake& wake() { return wake_; }

 private:
  const std::filesystem::path sync_folder_;
  mutable std::mutex deadline_mutex_;
  std::optional<Instant> deadline_;
  Wake wake_;
};

// Creates the record once per process; a later call keeps the first record and returns it.
Shared& create_shared(std::filesystem::path sync_folder);
// The record, or nullptr before setup created it.
Shared* shared();

// "BRISKLET_SYNC" equal to "off" in any letter case, read afresh on every call.
bool is_off_by_env();
// The record exists and the environment does not turn sync off.
bool is_available();

// Ask for a pass 5 s from now on the monotonic clock, replacing any earlier request, so a
// burst of changes gives one pass 5 s after the last of them. Nothing while sync is off.
void request_soon();
// Ask for a pass at once (the same replacement rule).
void request_now();

// What the emitters ask of the rest of the program, managed by the builder. Missing state
// or an empty function means nothing is asked.
struct Hooks {
  std::function<void(framework::App&)> request_menu_rebuild;  // the menu-bar menu
};

// "notes-changed" to "main" with the note id (null for none), then to "pill" with null,
// then a menu-bar rebuild.
void emit_notes_changed(framework::App& app, const std::optional<std::string>& note_id);
// Wakes the reminder notifier, "reminders-changed" with false to "main" then "pill", then a
// menu-bar rebuild.
void emit_reminders_changed(framework::App& app);
// After sync changed stores: the notes events (which include the reminders ones) or the
// reminders events, then "snippets-changed" with false to "main".
void emit_store_changes(bool notes, bool reminders, bool snippets, framework::App& app);
void emit_bool_to(framework::App& app, std::string_view label, std::string_view event, bool value);
void emit_to(framework::App& app, std::string_view label, std::string_view event);
void emit_string_to_main(framework::App& app, std::string_view event, std::string_view text);
void emit_optional_id_to_main(framework::App& app, const std::optional<std::string>& id);

}  // namespace sync_

namespace reminders {

// Tells the reminder notifier that reminders may have changed: the flag is set under the
// mutex, every waiter is woken after the unlock, and the notifier clears the flag.
struct NotifierWake {
  std::mutex mutex;
  std::condition_variable cv;
  bool changed = false;
};
NotifierWake& notifier_wake();

}  // namespace reminders
