#pragma once
// A reminder followed from being added to being shown by the reminder notifier and
// completed from its notification, then the reminders page pictured.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notes/reminders_notifier.hpp"
#include "selftest/checks.hpp"

namespace selftest {

// The row of check 49 from the newest alert-log entry of the reminder (none: not found in
// time) and the milliseconds since the reminder was added.
struct AlertRow {
  std::string status;
  std::string detail;
};
AlertRow alert_row(const std::optional<reminders::AlertOutcome>& entry, std::uint64_t ms);

// "A due reminder is shown as a notification", "Complete on the notification" and
// "Reminders page picture".
Flow reminder_alert_rows(CheckContext& c);

}  // namespace selftest
