/*
 * Keeps one process-wide sync record through which callers ask a loop to run at a deadline, and
 * announces store changes to the "main" and "pill" windows. A request stores its deadline first
 * and raises the wake flag second, so whoever wakes finds the deadline in place. Requests are
 * dropped until create_shared has published the record, or while the environment switches sync
 * off. Note and reminder changes also ask for a menu rebuild through an optional hook, and
 * reminder changes wake the notifier.
 */
#include "store/changes.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/clock.hpp"

namespace sync_ {
namespace {

using framework::Json;

std::atomic<Shared*> g_shared{nullptr};

void request_at(Instant deadline) {
  if (!is_available()) return;
  Shared* record = shared();
  record->request(deadline);
  // Sent after the deadline's lock is released, so the woken loop can read it at once.
  record->wake().notify();
}

void menu_rebuild(framework::App& app) {
  if (auto* hooks = app.try_state<Hooks>(); hooks && hooks->request_menu_rebuild)
    hooks->request_menu_rebuild(app);
}

}  // namespace

void Wake::notify() {
  {
    std::lock_guard lock(mutex_);
    // The flag stays set until a wait or take consumes it, so a notify sent while nobody waits is
    // not lost, and several in a row count as one.
    pending_ = true;
  }
  cv_.notify_one();
}

bool Wake::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

bool Wake::wait_until(Instant deadline) {
  std::unique_lock lock(mutex_);
  // False means the deadline passed with nothing pending; a flag already set returns true at once,
  // even for a past deadline.
  if (!cv_.wait_until(lock, deadline, [&] { return pending_; })) return false;
  pending_ = false;
  return true;
}

void Wake::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return pending_; });
  pending_ = false;
}

void Shared::request(Instant deadline) {
  std::lock_guard lock(deadline_mutex_);
  // The last request wins, even over an earlier deadline: request_now followed by request_soon
  // leaves the later time.
  deadline_ = deadline;
}

std::optional<Instant> Shared::requested() const {
  std::lock_guard lock(deadline_mutex_);
  return deadline_;
}

std::optional<Instant> Shared::take_requested() {
  std::lock_guard lock(deadline_mutex_);
  return std::exchange(deadline_, std::nullopt);
}

Shared& create_shared(std::filesystem::path sync_folder) {
  // Never freed: threads of the loop and of the commands may use it until the process ends.
  // The first record stays; a later one is dropped.
  auto* record = new Shared(std::move(sync_folder));
  Shared* expected = nullptr;
  // On failure the exchange writes the already published pointer into expected, so the losing
  // caller gets the first record and its own folder is ignored.
  if (!g_shared.compare_exchange_strong(expected, record)) {
    delete record;
    return *expected;
  }
  return *record;
}

Shared* shared() { return g_shared.load(std::memory_order_acquire); }

bool is_off_by_env() {
  const char* value = std::getenv("BRISKLET_SYNC");
  // The length test keeps the loop within the string: "OFF" and "Off" match, "offs" and "0" do
  // not.
  if (!value || std::strlen(value) != 3) return false;
  // Three bytes that fold to "off" in ASCII are valid UTF-8 by themselves.
  static constexpr char kOff[] = "off";
  for (int i = 0; i < 3; ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kOff[i]) return false;
  }
  return true;
}

bool is_available() { return shared() != nullptr && !is_off_by_env(); }

void request_soon() { request_at(platform::clock().mono() + kSoonDelay); }
void request_now() { request_at(platform::clock().mono()); }

void emit_optional_id_to_main(framework::App& app, const std::optional<std::string>& id) {
  app.emit_to("main", "notes-changed", id ? Json(*id) : Json(nullptr));
}

void emit_notes_changed(framework::App& app, const std::optional<std::string>& note_id) {
  emit_optional_id_to_main(app, note_id);
  app.emit_to("pill", "notes-changed", Json(nullptr));
  menu_rebuild(app);
}

void emit_reminders_changed(framework::App& app) {
  auto& wake = reminders::notifier_wake();
  {
    std::lock_guard lock(wake.mutex);
    // Set under the mutex so that a notifier between checking the flag and going to sleep cannot
    // miss the change.
    wake.changed = true;
  }
  wake.cv.notify_all();
  app.emit_to("main", "reminders-changed", Json(false));
  app.emit_to("pill", "reminders-changed", Json(false));
  menu_rebuild(app);
}

void emit_store_changes(bool notes, bool reminders, bool snippets, framework::App& app) {
  // The pages read reminders tied to notes with the notes, so a notes change refreshes both.
  if (notes) {
    emit_notes_changed(app, std::nullopt);
    emit_reminders_changed(app);
  } else if (reminders) {
    // Reached only without a notes change, so notes and reminders together still send the reminder
    // events once.
    emit_reminders_changed(app);
  }
  if (snippets) app.emit_to("main", "snippets-changed", Json(false));
}

void emit_bool_to(framework::App& app, std::string_view label, std::string_view event, bool value) {
  app.emit_to(label, event, Json(value));
}

void emit_to(framework::App& app, std::string_view label, std::string_view event) {
  app.emit_to(label, event, Json(nullptr));
}

void emit_string_to_main(framework::App& app, std::string_view event, std::string_view text) {
  app.emit_to("main", event, Json(std::string(text)));
}

}  // namespace sync_

namespace reminders {

NotifierWake& notifier_wake() {
  static NotifierWake wake;
  return wake;
}

}  // namespace reminders
