/*
 * Turns due reminders into system notifications and carries clicks on them back to the store. A
 * background loop runs notifier_pass, which collects due reminders under the store lock, shows
 * them after releasing it, and returns the time to sleep. Three records with a mutex each are
 * shared between threads: the due times already alerted, the reminders behind recent notification
 * numbers, and the outcome log. A click is traced through its number to a reminder id and then
 * handled by handle_notification_action, which completes, snoozes or opens that reminder.
 */
#include "notes/reminders_notifier.hpp"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include <date/tz.h>
#include <fmt/format.h>

#include "framework/log.hpp"
#include "platform/clock.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"

namespace reminders {
namespace {

using framework::App;
using namespace std::chrono_literals;

constexpr const char* kTarget = "brisklet_desktop_lib::reminders";
constexpr const char* kShownText = "a system notification";
constexpr std::size_t kShownKept = 50;
// Applies to the first pass, where everything that came due while the program was not running
// turns up at once.
constexpr std::size_t kFirstPassMost = 10;
constexpr auto kLongestSleep = std::chrono::nanoseconds(60s);
// Added to the wait so that the wake-up falls just after the due time; waking a moment early would
// find the reminder not yet due.
constexpr auto kAfterDue = std::chrono::nanoseconds(300ms);

sync_::Time now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall()); }

// Reminder id -> the alert due time its last notification was raised for. Never pruned.
struct Alerted {
  std::mutex mutex;
  // Holds the due time and not just the id, so that a moved time alerts again: after an alert for
  // 9:00, a snooze until 9:10 no longer equals the recorded value and alerts at 9:10.
  std::map<std::string, sync_::Time> due;
};
Alerted& alerted() {
  static Alerted a;
  return a;
}

// Links notification numbers to reminder ids, because a click is looked up here by its number. The
// newest pair also determines the next number.
struct Shown {
  std::mutex mutex;
  std::vector<std::pair<std::int32_t, std::string>> entries;  // oldest first
};
Shown& shown() {
  static Shown s;
  return s;
}

struct AlertLog {
  std::mutex mutex;
  std::vector<AlertOutcome> entries;
};
// Returns the log without locking it; callers take its mutex themselves.
AlertLog& lock_alert_log_state() {
  static AlertLog l;
  return l;
}

// A snooze wins even when the due time is earlier or later; with neither set the reminder never
// alerts.
std::optional<sync_::Time> alert_due_of(const Reminder& r) {
  if (r.snoozed_until) return r.snoozed_until;
  return r.due_at;
}

// Takes the next notification number and records what it stands for.
std::int32_t take_number(const std::string& reminder_id) {
  auto& s = shown();
  std::lock_guard lock(s.mutex);
  // Counts on from the newest entry, not from the list's size, which stops growing at 50. The sum
  // is made in 64 bits, so after 2147483647 it is seen to be out of range and numbering restarts
  // at 1.
  std::int64_t next = s.entries.empty() ? 1 : std::int64_t(s.entries.back().first) + 1;
  if (next < 1 || next > std::numeric_limits<std::int32_t>::max()) next = 1;
  s.entries.emplace_back(static_cast<std::int32_t>(next), reminder_id);
  // Drops from the front, the oldest first: with 51 entries, one goes. A click on a notification
  // whose entry is gone is ignored.
  if (s.entries.size() > kShownKept)
    s.entries.erase(s.entries.begin(), s.entries.end() - static_cast<std::ptrdiff_t>(kShownKept));
  return static_cast<std::int32_t>(next);
}

std::expected<void, std::string> show(App& app, const framework::Notification& n) {
  auto* plugin = app.plugin<framework::NotificationsPlugin>();
  // A missing plugin becomes an ordinary error, which the pass logs like a failed show.
  if (!plugin) return std::unexpected(std::string("notifications are not available"));
  return plugin->show(n);
}

// Null stands for UTC, so a time-zone database that cannot be read still leaves usable labels.
const date::time_zone* zone_or_utc() {
  try {
    return &local_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// In the record time's own width: 64-bit nanoseconds would wrap for a date past 2262.
date::local_time<sync_::Time::duration> local_of(const date::time_zone* zone, sync_::Time t) {
  if (!zone) return date::local_time<sync_::Time::duration>(t.time_since_epoch());
  return zone->to_local(t);
}

// Indexed by c_encoding(), which counts from Sunday as 0. Months count from 1, so their index is
// one less.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

framework::NotificationAction notification_action(std::string id, std::string title) {
  framework::NotificationAction a;
  a.id = std::move(id);
  a.title = std::move(title);
  return a;  // no text input, not destructive, no authentication, stays in the background
}

framework::NotificationActionType notification_action_type() {
  // The button ids must equal the action names compared in handle_notification_action; an id it
  // does not know opens the reminder instead.
  return {std::string(kActionTypeId),
          {notification_action("complete", "Complete"), notification_action("snooze10", "Snooze 10 min"),
           notification_action("snooze60", "Snooze 1 hour")}};
}

std::vector<AlertOutcome> alert_log() {
  auto& l = lock_alert_log_state();
  std::lock_guard lock(l.mutex);
  return l.entries;
}

std::optional<std::string> reminder_for_notification(std::int32_t number) {
  auto& s = shown();
  std::lock_guard lock(s.mutex);
  for (const auto& [n, id] : s.entries)
    if (n == number) return id;
  return std::nullopt;
}

// The records are cleared one after another, each under its own lock, so no two of these mutexes
// are held together.
void reset_notifier_records() {
  {
    std::lock_guard lock(alerted().mutex);
    alerted().due.clear();
  }
  {
    std::lock_guard lock(shown().mutex);
    shown().entries.clear();
  }
  std::lock_guard lock(lock_alert_log_state().mutex);
  lock_alert_log_state().entries.clear();
}

// ---- Texts -----------------------------------------------------------------------------------

std::string title_or_reminder(std::string_view title) {
  auto trimmed = notes::text::trim(title);
  return trimmed.empty() ? std::string("Reminder") : std::string(trimmed);
}

std::string relative_day_label(sync_::Time time, sync_::Time when) {
  const auto* zone = zone_or_utc();
  const auto local = local_of(zone, time);
  // Floor, unlike truncation, also puts a time before 1970 on its own calendar day.
  const auto day = date::floor<date::days>(local);
  const auto today = date::floor<date::days>(local_of(zone, when));
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local - day).count();
  const auto hour24 = minutes / 60;
  // Hours 0 and 12 both read 12: 0:05 gives "12:05 AM", 12:00 gives "12:00 PM" and 13:07 gives
  // "1:07 PM".
  const auto hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  const std::string clock = fmt::format("{}:{:02} {}", hour12, minutes % 60, hour24 < 12 ? "AM" : "PM");
  // Compares dates, not elapsed hours: seen from 23:59, a time two minutes later is already
  // "Tomorrow".
  const auto days_apart = (day - today).count();
  if (days_apart == 0) return "Today " + clock;
  if (days_apart == 1) return "Tomorrow " + clock;
  if (days_apart == -1) return "Yesterday " + clock;
  const date::year_month_day ymd{day};
  const date::weekday wd{day};
  return fmt::format("{} {} {}, {}", kDays[wd.c_encoding()], static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], clock);
}

std::string repeat_words(const RepeatRule& rule) {
  if (rule.kind == "weekly") return "Every week";
  if (rule.kind == "yearly") return "Every year";
  if (rule.kind == "monthly") return "Every month";
  if (rule.kind == "weekdays") return "Every weekday";
  // A missing interval, or one of 1 or less, falls through to "Every day", as does an unknown
  // kind. next_due steps by one day in the same cases, so the words and the schedule agree.
  if (rule.kind == "everyNDays" && rule.interval && *rule.interval > 1)
    return fmt::format("Every {} days", *rule.interval);
  return "Every day";
}

std::string notification_title(const Reminder& r) {
  // apply_edit keeps priorities within 0 to 3, so among edited reminders the mark below goes to
  // priority 3.
  std::string title = title_or_reminder(r.title);
  // U+203C DOUBLE EXCLAMATION MARK with the emoji presentation selector.
  if (r.priority > 2) return "\u203C\uFE0F " + title;
  return title;
}

std::string notification_body(const Reminder& r, sync_::Time alert_due, sync_::Time when) {
  std::vector<std::string> parts;
  // Lateness is measured from the alert time, but the label names the original due time. For a
  // reminder due at 9:00 and snoozed until 10:00, a pass at 10:00:01 adds nothing, while one at
  // 10:02 is 120 seconds late and adds "Overdue since Today 9:00 AM".
  if (r.due_at && when - alert_due > 90s)
    parts.push_back("Overdue since " + relative_day_label(*r.due_at, when));
  if (auto notes_part = notes::text::first_chars(notes::text::trim(r.notes), 200); !notes_part.empty())
    parts.emplace_back(notes_part);
  if (r.repeat_rule) parts.push_back("\U0001F501 " + repeat_words(*r.repeat_rule));
  if (parts.empty()) return "Reminder from brisklet";
  std::string body = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) body += " \u00B7 " + parts[i];
  return body;
}

// ---- The notifier --------------------------------------------------------------------------------

std::chrono::nanoseconds notifier_pass(App& app, bool first_pass) {
  // Holds a copy of the reminder, so that the texts can be made after the store lock is gone.
  struct Alert {
    Reminder reminder;
    sync_::Time due;
  };
  // One instant serves the whole scan and its texts, so a reminder cannot be judged against two
  // different times.
  const sync_::Time started = now();
  std::vector<Alert> alerts;
  std::optional<sync_::Time> next_wake;
  {
    // The store lock is taken before the alert lock. Both end with this block, before anything is
    // shown, so commands do not wait for the store while notifications are raised.
    auto store = get_state(app).lock();
    auto& a = alerted();
    std::lock_guard lock(a.mutex);
    for (const auto& r : store->list) {
      // A repeating reminder with a due time gets no completedAt when completed; its due time
      // moves on instead, so it remains in the scan.
      if (r.completed_at || r.deleted_at) continue;
      auto due = alert_due_of(r);
      if (!due) continue;
      if (*due <= started) {
        auto it = a.due.find(r.id);
        if (it != a.due.end() && it->second == *due) continue;
        // Recorded before the notification is attempted, so a failed show is not tried again for
        // the same due time.
        a.due[r.id] = *due;
        alerts.push_back({r, *due});
      } else if (!next_wake || *due < *next_wake) {
        next_wake = *due;
      }
    }
  }
  if (first_pass && alerts.size() >= 2) {
    // Latest due first, then cut: of 14 overdue reminders the ten most recent are shown. The other
    // four are already recorded as alerted, so later passes skip them until their alert time
    // changes.
    std::stable_sort(alerts.begin(), alerts.end(), [](const Alert& x, const Alert& y) { return x.due > y.due; });
    if (alerts.size() > kFirstPassMost) alerts.resize(kFirstPassMost);
  }
  for (const auto& alert : alerts) {
    framework::Notification n;
    n.title = notification_title(alert.reminder);
    n.body = notification_body(alert.reminder, alert.due, started);
    n.action_type_id = std::string(kActionTypeId);
    // The number is recorded before the notification appears, so that even an immediate click
    // finds its reminder.
    n.id = take_number(alert.reminder.id);
    auto result = show(app, n);
    AlertOutcome outcome{alert.reminder.id, bool(result), result ? kShownText : result.error()};
    if (result)
      framework::log::info(kTarget, "reminders: alert shown ({})", kShownText);
    else
      framework::log::warn(kTarget, "reminders: alert not shown: {}", result.error());
    // Locked for this one entry, not while a notification is being shown.
    auto& l = lock_alert_log_state();
    std::lock_guard lock(l.mutex);
    l.entries.push_back(std::move(outcome));
  }
  // Waking at least once a minute also limits how long a change of the wall clock goes unnoticed,
  // since the wait itself is a plain duration.
  if (!next_wake) return kLongestSleep;
  // Worked out in the record time's width: a wake-up centuries away must not wrap round.
  const sync_::Time::duration until =
      std::max(sync_::Time::duration(0), *next_wake - now()) + kAfterDue;
  // A reminder due in 5 s gives 5.3 s, and one due in 59.9 s gives the 60 s cap. A time that
  // passed while alerts were shown counts as 0 and gives 0.3 s. The conversion to nanoseconds
  // happens below the cap, where it cannot overflow.
  return until < kLongestSleep ? std::chrono::nanoseconds(until) : kLongestSleep;
}

void run_notifier(App& app) {
  bool first = true;
  while (!app.runtime().stopping()) {
    const auto timeout = notifier_pass(app, first);
    first = false;
    auto& wake = notifier_wake();
    std::unique_lock lock(wake.mutex);
    // A change made during the pass has already set the flag, so the wait is skipped and the scan
    // runs again at once.
    if (!wake.changed)
      wake.cv.wait_for(lock, timeout, [&] { return wake.changed || app.runtime().stopping(); });
    // Cleared under the lock and before the next scan: a change that comes later sets it again and
    // is not lost.
    wake.changed = false;
  }
}

void notifier_thread(App& app) {
  // Names the pool thread it runs on, which the loop then occupies until the runtime stops.
  pthread_setname_np(pthread_self(), "reminders");
  run_notifier(app);
}

bool start_notifier(App& app) {
  try {
    // On the runtime's pool, which is drained at the end: the stop wakes the wait.
    app.runtime().on_stop([] {
      auto& wake = notifier_wake();
      // With the mutex held, the notification cannot fall between the waiter's check of its
      // condition and the start of its sleep, where it would be missed.
      std::lock_guard lock(wake.mutex);
      wake.cv.notify_all();
    });
    app.runtime().post_blocking([&app] { notifier_thread(app); });
    return true;
  } catch (const std::system_error&) {
    // Failing to start a thread is reported as std::system_error; the caller gets false and the
    // program can go on without alerts.
    return false;
  }
}

// ---- Actions --------------------------------------------------------------------------------------

void handle_notification_action(App& app, std::string_view action, std::string_view id) {
  // An id that is not a UUID is dropped without a message.
  if (!notes::text::is_uuid(id)) return;
  const sync_::Time when = now();
  std::optional<sync_::Time> snooze_until;
  if (action == "snooze") {
    // Zero minutes means 60 seconds and more than a day is cut to a day: 15 gives 900 s, and 5000
    // gives 1440 minutes, or 86400 s.
    const std::uint32_t minutes = std::min<std::uint32_t>(settings::load(app).snoozeMinutes, 1440);
    snooze_until = when + (minutes == 0 ? std::chrono::seconds(60) : std::chrono::seconds(minutes * 60));
  } else if (action == "snooze10") {
    snooze_until = when + 600s;
  } else if (action == "snooze60") {
    snooze_until = when + 3600s;
  } else if (action != "complete") {
    // The window is brought up before the event that tells its page which reminder to show.
    sync_::request_soon();
    if (auto* hooks = app.try_state<Hooks>(); hooks && hooks->show_main_window) {
      hooks->show_main_window(app);
    } else if (auto main = app.window("main")) {
      main->unminimize();
      main->show();
      main->focus();
    }
    // The page receives the id in upper case, whatever case the caller passed.
    std::string upper(id);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    app.emit_to("main", "show-reminder", framework::Json(upper));
    return;
  }
  std::expected<Reminder, std::string> result;
  {
    // The lock covers just the change itself, not the sync request and the event that follow.
    // Without a snooze time the action can only be "complete" here.
    auto store = get_state(app).lock();
    result = snooze_until ? snooze_in_store(*store, id, *snooze_until) : complete_in_store(*store, id, when);
  }
  // A failed action is logged and announces nothing.
  if (!result) {
    framework::log::warn(kTarget, "reminders: {} failed: {}", action, result.error());
    return;
  }
  sync_::request_soon();
  sync_::emit_reminders_changed(app);
}

}  // namespace reminders

namespace platform {

void on_notification_action(framework::App& app, const framework::NotificationActionEvent& event) {
  if (!event.notification) return;
  auto id = reminders::reminder_for_notification(event.notification->id);
  if (!id) return;
  // "open" is not one of the named actions, so it takes the branch that shows the main window.
  std::string action = event.action_id == framework::kTapAction ? "open" : event.action_id;
  // Clicks arrive on the notification service's thread, which the main thread may be
  // waiting for as it shows a notification; the action waits for the main thread (the
  // main window is shown there), so it runs there and the service's thread goes on.
  auto handle = [&app, action = std::move(action), id = std::move(*id)] {
    // Action and id are the lambda's own copies, since the event may be gone when this runs. The
    // application is held by reference and must outlive the posted call.
    reminders::handle_notification_action(app, action, id);
  };
  // A loop that has ended runs nothing again: the action is done here, where no wait for
  // the main thread can last.
  if (!app.post(handle)) handle();
}

}  // namespace platform
