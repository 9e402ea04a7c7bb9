#pragma once
// The reminder notifier: a plain thread, "reminders", that shows a system notification for
// each reminder that has come due since it last looked, then sleeps until the next due time
// (a minute at most) or until a change wakes it. The buttons of those notifications, a click
// on a notification itself and the reminder items of the menu-bar menu all end in
// handle_notification_action.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/notifications.hpp"
#include "notes/reminders_store.hpp"

namespace reminders {

// What the application provides to the actions, as managed state: the shell's way of
// bringing up the main window (lib::show_main_window). Without it the window "main" is
// unminimized, shown and focused directly.
struct Hooks {
  std::function<void(framework::App&)> show_main_window;
};

// The notification action type of reminders and its three buttons.
inline constexpr std::string_view kActionTypeId = "reminder";
framework::NotificationAction notification_action(std::string id, std::string title);
framework::NotificationActionType notification_action_type();

// One attempt to show a notification, as the self-test reads them.
struct AlertOutcome {
  std::string reminder_id;
  bool shown = false;
  std::string text;  // "a system notification", or the error's text
};
// A copy of every attempt so far, oldest first (taken under the log's lock).
std::vector<AlertOutcome> alert_log();

// The reminder a notification number was shown for, while it is among the latest 50.
std::optional<std::string> reminder_for_notification(std::int32_t number);

// The text trimmed of white space, or "Reminder" when nothing is left.
std::string title_or_reminder(std::string_view title);
// The local time as "9:05 AM" after "Today ", "Tomorrow " or "Yesterday ", or for other
// days "Mon 3 Jun, 9:05 AM", counting calendar days in the local zone from `now`.
std::string relative_day_label(sync_::Time time, sync_::Time now);
// The words of a repeat rule: "Every day", "Every weekday", "Every 3 days", …
std::string repeat_words(const RepeatRule& rule);
// What a reminder's notification shows, at `now`, for its alert due time.
std::string notification_title(const Reminder& reminder);
std::string notification_body(const Reminder& reminder, sync_::Time alert_due, sync_::Time now);

// One scan of the store: shows the notifications of the reminders that fell due (on the
// first pass only the ten latest of them) and answers how long to sleep before the next.
std::chrono::nanoseconds notifier_pass(framework::App& app, bool first_pass);
// Scans, then sleeps until the timeout or a wake-up, until the runtime is stopping.
void run_notifier(framework::App& app);
void notifier_thread(framework::App& app);
// Starts the detached "reminders" thread; false when the thread could not be started.
bool start_notifier(framework::App& app);

// "complete", "snooze10", "snooze60", "snooze" (the user's snooze length); any other action
// opens the reminder in the main window ("show-reminder").
void handle_notification_action(framework::App& app, std::string_view action, std::string_view id);

// For tests: forgets what was alerted, the shown notifications and the alert log.
void reset_notifier_records();

}  // namespace reminders

namespace platform {

// The notification facility's action callback: finds the reminder the clicked notification
// was shown for ("tap" counts as "open") and hands the action on to the main thread,
// without waiting for it.
void on_notification_action(framework::App& app, const framework::NotificationActionEvent& event);

}  // namespace platform
