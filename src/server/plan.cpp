/*
 * Asks the server for the user's plan and turns the answer into a PlanStatus for the pages and one
 * line for the menu. plan_status is the only writer of PlanState: a good answer replaces the kept
 * status, a missing session clears it, and a failed request leaves it alone and returns a copy
 * marked stale. tray_label_of reads what was kept and asks no server, so a new status is followed
 * by a request to rebuild the menu. The mutex is held only for copying, not during a request.
 */
#include "server/plan.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/server.hpp"
#include "base/commands.hpp"

namespace plan {
namespace {

using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::plan";

// A missing value becomes null, so the key is still there for the pages.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

// A non-negative integer, capped at the largest 32-bit value.
std::optional<std::uint32_t> count(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  // A non-negative number may be held as unsigned or as signed, so both are taken. 5,000,000,000
  // becomes 4,294,967,295; a negative number, a fraction or a text gives none.
  if (it->is_number_unsigned())
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), cap));
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(it->get<std::int64_t>()), cap));
  return std::nullopt;
}

std::int64_t truncate_saturating(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  // The largest 64-bit integer has no exact double and rounds up to 2^63. Hence >= below: a value
  // equal to hi is already too large, and casting it would be undefined.
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (std::isnan(v)) return 0;
  if (v <= lo) return std::numeric_limits<std::int64_t>::min();
  if (v >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

PlanStatus failed(PlanState& state) {
  std::lock_guard lock(state.mutex);
  // Works on a copy, so the kept status itself is not marked stale. With nothing kept yet, the
  // signed-in default is given.
  PlanStatus out = state.last.value_or(default_status(true));
  out.stale = true;
  return out;
}

}  // namespace

Json to_json(const PlanStatus& s) {
  Json out;
  out["signedIn"] = s.signed_in;
  out["name"] = s.name;
  out["admin"] = s.admin;
  out["threeD"] = {{"limit", optional_json(s.three_d.limit)},
                   {"used", s.three_d.used},
                   {"left", optional_json(s.three_d.left)},
                   {"resetsAt", optional_json(s.three_d.resets_at)}};
  out["stale"] = s.stale;
  return out;
}

PlanStatus default_status(bool signed_in) {
  // Filled by position, so the order of the fields in PlanStatus and ThreeDQuota matters: limit 1,
  // used 0, left 1, no reset time.
  return {signed_in, "Pro", false, {1, 0, 1, std::nullopt}, false};
}

// Only a missing three_d makes the answer unusable. Other fields that are absent or of the wrong
// type fall back one by one: the name to "Pro", admin to false, used to 0.
std::optional<PlanStatus> read_status(const Json& me) {
  const Json* quota = nullptr;
  const auto pointer = Json::json_pointer("/usage/three_d");
  if (me.is_object() && me.contains(pointer)) quota = &me.at(pointer);
  if (!quota) return std::nullopt;

  PlanStatus s;
  s.signed_in = true;
  const auto name_ptr = Json::json_pointer("/plan/name");
  s.name = me.contains(name_ptr) && me.at(name_ptr).is_string() ? me.at(name_ptr).get<std::string>()
                                                                : "Pro";
  const auto role_ptr = Json::json_pointer("/user/role");
  s.admin = me.contains(role_ptr) && me.at(role_ptr) == "admin";
  if (quota->is_object()) {
    s.three_d.limit = count(*quota, "limit");
    s.three_d.used = count(*quota, "used").value_or(0);
    // left is read only beside a limit, which keeps the rule stated at ThreeDQuota.
    if (s.three_d.limit) s.three_d.left = count(*quota, "left");
    if (auto it = quota->find("resets_at"); it != quota->end() && it->is_number())
      s.three_d.resets_at = truncate_saturating(it->get<double>());
  }
  return s;
}

PlanStatus plan_status(PlanState& state) {
  auto token = clerk::session_token();
  if (!token || !*token) {
    std::lock_guard lock(state.mutex);
    // Forgetting the status here keeps one user's plan from being shown, as stale, to the next who
    // signs in.
    state.last.reset();
    return default_status(false);
  }
  auto reply = server::get_json(server::auth_context(**token), "v1/me");
  if (!reply) {
    framework::log::info(kTarget, "plan: server not reached ({} {})", reply.error().status,
                         reply.error().code.value_or(""));
    return failed(state);
  }
  if (reply->status != 200) {
    framework::log::info(kTarget, "plan: the server said {}", reply->status);
    return failed(state);
  }
  auto status = read_status(reply->body);
  if (!status) return failed(state);
  {
    std::lock_guard lock(state.mutex);
    state.last = *status;
  }
  // The menu line is made from state.last, so the new status must be stored first. The lock is
  // released by now because tray_label_of takes the same mutex, which is not recursive.
  account::request_menu_rebuild();
  return *status;
}

// The status is copied under the lock and put into words outside it. With a limit of 3, 2 left
// gives "3D: 2 left today", 0 left gives "3D: used today" and an unknown rest gives "3D: 3 a day".
std::optional<std::string> tray_label_of(const PlanState& state) {
  std::optional<PlanStatus> s;
  {
    std::lock_guard lock(state.mutex);
    s = state.last;
  }
  if (!s || !s->signed_in) return std::nullopt;
  const auto& q = s->three_d;
  std::string three_d;
  if (!q.limit) three_d = "3D: no limit";
  else if (!q.left) three_d = fmt::format("3D: {} a day", *q.limit);
  else if (*q.left > 0) three_d = fmt::format("3D: {} left today", *q.left);
  else three_d = "3D: used today";
  return fmt::format("{} \u00b7 explanations unlimited \u00b7 {}", s->name.empty() ? "Pro" : s->name,
                     three_d);
}

std::optional<std::string> tray_label(framework::App& app) {
  auto* state = app.try_state<PlanState>();
  if (!state) return std::nullopt;
  return tray_label_of(*state);
}

void register_commands(lib::Commands& commands) {
  commands.task("plan_status",
                [](framework::App& app, const framework::Invoke&, const lib::Args&)
                    -> framework::CommandResult {
                  if (auto* state = app.try_state<PlanState>()) return to_json(plan_status(*state));
                  PlanState unkept;  // without managed state nothing is remembered
                  return to_json(plan_status(unkept));
                });
}

}  // namespace plan
