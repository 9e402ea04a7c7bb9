#pragma once
// The sync loop and one pass: every five minutes, sooner when asked, one pass at a time
// under the run lock; its outcome is logged and published in the sync status.
#include <chrono>
#include <cstdint>
#include <optional>
#include <expected>
#include <stop_token>
#include <string>

#include "framework/app.hpp"

namespace lib {
class Commands;
}

namespace sync_ {

struct PassCounts {
  std::uint64_t in = 0, out = 0, deleted = 0, newer_there = 0, explanations = 0, diagrams = 0;
};

// One pass; the failure is the user's words ("Sync is off.", "Not signed in." and the
// server's words). `stop` ends it at its next request or step, run lock released.
std::expected<PassCounts, std::string> run_pass(framework::App& app, std::stop_token stop = {});

// Starts the loop on a thread of its own ("brisklet-sync"): passes block on the HTTP client.
void start_scheduler(framework::App& app);

// Holding the loop keeps it from starting passes of its own while someone drives passes
// directly and must know which pass did what. Taking a hold waits for a loop pass already
// under way to end; a pass the loop wants meanwhile waits and runs once the last hold ends.
// Holds nest. Passes started with run_pass are never held.
class LoopHold {
 public:
  LoopHold();
  ~LoopHold();
  LoopHold(const LoopHold&) = delete;
  LoopHold& operator=(const LoopHold&) = delete;
};
bool loop_held();
// The loop's side: waits while the loop is held, then marks a loop pass as under way until
// the returned slot goes.
class LoopPassSlot {
 public:
  LoopPassSlot();
  ~LoopPassSlot();
  LoopPassSlot(const LoopPassSlot&) = delete;
  LoopPassSlot& operator=(const LoopPassSlot&) = delete;
};
// Runs the passes until the runtime is stopping.
void scheduler_loop(framework::App& app);

// The main window gained focus: a pass now unless one began less than a minute ago.
void on_main_focused(framework::App& app);
// The focus rule: due when no pass has begun yet or the latest began more than 60 s ago
// (60 s exactly is not more).
bool due_on_focus(std::optional<std::chrono::steady_clock::time_point> last_pass_began,
                  std::chrono::steady_clock::time_point now);

// sync_now, sync_previous_items, sync_previous_unsent, sync_status, sync_sign_out_check,
// note_html_now, note_html_pending.
void register_commands(lib::Commands& commands);
// Installs sync's parts of sign-out and account changes in the account module.
void install_account_hooks();

}  // namespace sync_
