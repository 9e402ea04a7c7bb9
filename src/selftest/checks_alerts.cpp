/*
 * Follows one reminder from its creation to its alert and its completion, then pictures the
 * reminders page. The first check adds it due two seconds ahead and watches the alert log; its id
 * then goes to the completing check, which is skipped when the add failed. The page is pictured
 * either way. The verdict on a log entry needs no app, so it can be tried on made-up entries.
 */
#include "selftest/checks_alerts.hpp"

#include <fmt/format.h>

#include <thread>

#include "framework/app.hpp"
#include "notes/reminders_store.hpp"
#include "selftest/tools.hpp"
#include "services/main_window.hpp"
#include "store/changes.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

std::optional<reminders::AlertOutcome> newest_for(std::string_view id) {
  const auto log = reminders::alert_log();
  // Goes from the end of the log, so of several entries for one reminder the last in the log is
  // taken.
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->reminder_id == id) return *it;
  return std::nullopt;
}

// Check 49; the reminder's id when it could be added.
std::optional<std::string> shown_row(CheckContext& c) {
  constexpr std::string_view kRow = "A due reminder is shown as a notification";
  const auto start = Clock::now();
  reminders::Edit e;
  e.title = "Stand-up call";
  e.notes = "Join from the calendar link";
  // The cast is needed because the system clock may tick finer than sync_::Time, and chrono
  // doesn't narrow implicitly.
  e.due_at = std::optional<sync_::Time>(
      std::chrono::time_point_cast<sync_::Time::duration>(std::chrono::system_clock::now() + 2s));
  auto added = reminders::add_reminder(c.app, e);
  if (!added) {
    record(c.report, kRow, start, fail_with(added.error()));
    return std::nullopt;
  }
  std::optional<reminders::AlertOutcome> entry;
  // Forty looks with 39 sleeps of 250 ms between them make 9.75 s, the 10 s of the failure text.
  for (int look = 1; look <= 40; ++look) {
    entry = newest_for(added->id);
    if (entry || look == 40) break;
    std::this_thread::sleep_for(250ms);
  }
  const auto row = alert_row(entry, elapsed_ms(start, Clock::now()));
  push_row_text(c.report, kRow, row.status, row.detail, start);
  // Returned even when no alert was seen, so completing is still tried.
  return added->id;
}

void complete_row(CheckContext& c, const std::string& id) {
  const auto start = Clock::now();
  reminders::handle_notification_action(c.app, "complete", id);
  bool completed = false;
  // A reminder missing from the list leaves this false and fails the row.
  for (const auto& r : reminders::list_reminders(c.app))
    if (r.id == id) completed = r.completed_at.has_value();
  record(c.report, "Complete on the notification", start,
         completed ? CheckResult(std::string("completed")) : fail_with("the reminder is still open"));
}

}  // namespace

AlertRow alert_row(const std::optional<reminders::AlertOutcome>& entry, std::uint64_t ms) {
  if (!entry) return {"fail", "the alert thread did not show it within 10 s"};
  if (!entry->shown) return {"warn", fmt::format("due on time ({} ms) but not shown: {}", ms, entry->text)};
  return {"pass", fmt::format("shown as {} {} ms after it was added (due after 2 s)", entry->text, ms)};
}

Flow reminder_alert_rows(CheckContext& c) {
  if (auto id = shown_row(c)) complete_row(c, *id);
  lib::show_main_window(c.app);
  // The page to picture is brought up first: the change event only refreshes a page shown.
  lib::emit_str_to(c.app, "main", "selftest-page", "reminders");
  sync_::emit_bool_to(c.app, "main", "reminders-changed", true);
  // Time for the page to redraw; the row's clock starts after it.
  std::this_thread::sleep_for(1200ms);
  const auto start = Clock::now();
  record_soft(c.report, "Reminders page picture", start,
              window_picture(c.report.folder, c.app, "main", "main-reminders.png"));
  lib::emit_str_to(c.app, "main", "selftest-page", "home");
  return Flow::Next;
}

}  // namespace selftest
