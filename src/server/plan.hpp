#pragma once
// What the signed-in user's plan allows, for the pages and the menu-bar menu: the plan's
// name, whether the user is an administrator, and today's quota of 3D answers. The last
// good answer is kept and given again, marked stale, when the server cannot be asked.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace plan {

struct ThreeDQuota {
  std::optional<std::uint32_t> limit;  // none: no limit
  std::uint32_t used = 0;
  std::optional<std::uint32_t> left;  // always none without a limit
  std::optional<std::int64_t> resets_at;
  bool operator==(const ThreeDQuota&) const = default;
};

struct PlanStatus {
  bool signed_in = false;
  std::string name;
  bool admin = false;
  ThreeDQuota three_d;
  bool stale = false;
  bool operator==(const PlanStatus&) const = default;
};

// {"signedIn", "name", "admin", "threeD": {"limit", "used", "left", "resetsAt"}, "stale"}.
framework::Json to_json(const PlanStatus& status);
PlanStatus default_status(bool signed_in);
// The status in a "v1/me" answer; none when it carries no "/usage/three_d".
std::optional<PlanStatus> read_status(const framework::Json& me);

// Managed state: the last good status, kept in memory only.
struct PlanState {
  mutable std::mutex mutex;
  std::optional<PlanStatus> last;
};

// The reply of plan_status; never a failure.
PlanStatus plan_status(PlanState& state);
// The plan line of the menu-bar menu, none when nobody's plan is known.
std::optional<std::string> tray_label(framework::App& app);
std::optional<std::string> tray_label_of(const PlanState& state);

// plan_status. Needs PlanState managed by the application.
void register_commands(lib::Commands& commands);

}  // namespace plan
