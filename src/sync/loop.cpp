/*
 * Runs sync passes one after another and keeps the periodic loop apart from code that drives
 * passes itself. scheduler_loop sleeps until the regular time or an earlier request, takes a
 * LoopPassSlot and calls run_pass, which works under the run lock from reading the state to saving
 * it and then publishes the result in the sync status. LoopHold and LoopPassSlot meet in one
 * process-wide gate, so a held loop waits while direct calls to run_pass go ahead. The command and
 * account hooks at the end mostly hand work over to other parts of the module.
 */
#include "sync/loop.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "platform/clock.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "base/commands.hpp"
#include "sync/note_html.hpp"
#include "sync/records_pass.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

namespace sync_ {
namespace {

using framework::Json;
constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";
constexpr std::chrono::seconds kPeriod{300};

// Log form of an error code: "no_user_id" becomes Some("no_user_id"), and a missing code becomes
// None.
std::string optional_code(const std::optional<std::string>& code) {
  return code ? fmt::format("Some(\"{}\")", *code) : std::string("None");
}

// Both values are read and written under the mutex. `holds` counts the living LoopHold objects and
// `passing` is true while a LoopPassSlot exists; whoever lowers either one must notify `changed`,
// or the other side sleeps on.
struct LoopGate {
  std::mutex mutex;
  std::condition_variable changed;
  int holds = 0;
  bool passing = false;
};
LoopGate& loop_gate() {
  static LoopGate gate;
  return gate;
}

}  // namespace

LoopHold::LoopHold() {
  auto& gate = loop_gate();
  std::unique_lock lock(gate.mutex);
  ++gate.holds;
  // Counted first, so the loop starts no new pass while this one waits for the running one.
  gate.changed.wait(lock, [&] { return !gate.passing; });
}

LoopHold::~LoopHold() {
  auto& gate = loop_gate();
  {
    std::lock_guard lock(gate.mutex);
    --gate.holds;
  }
  // Wakes a waiting slot even when other holds remain: with two holds, the first release leaves
  // the count at 1, so the slot checks its condition and goes back to sleep.
  gate.changed.notify_all();
}

bool loop_held() {
  auto& gate = loop_gate();
  std::lock_guard lock(gate.mutex);
  return gate.holds > 0;
}

LoopPassSlot::LoopPassSlot() {
  auto& gate = loop_gate();
  std::unique_lock lock(gate.mutex);
  // Both conditions are tested and `passing` is set under the same lock, so no hold can slip in
  // between the test and the mark.
  gate.changed.wait(lock, [&] { return gate.holds == 0 && !gate.passing; });
  gate.passing = true;
}

LoopPassSlot::~LoopPassSlot() {
  auto& gate = loop_gate();
  {
    std::lock_guard lock(gate.mutex);
    gate.passing = false;
  }
  gate.changed.notify_all();
}

// Uses neither the gate nor a slot; the run lock alone keeps two passes apart. The calls that
// return before the status update leave the status and the last pass start as they were.
std::expected<PassCounts, std::string> run_pass(framework::App& app, std::stop_token stop) {
  if (!is_available()) return std::unexpected(std::string("Sync is off."));
  auto run = lock_run();
  if (!*run) return std::unexpected(std::string("Not signed in."));
  LoadedState& loaded = **run;
  set_last_pass_start(platform::clock().mono());
  // Must be read before a successful pass sets synced_at further down. It stays true on later
  // passes until one has succeeded.
  const bool first = !loaded.state.synced_at.has_value();
  update_status(app, [&](SyncStatus& s) {
    s.running = true;
    s.first = first;
    s.notes_total = 0;
    s.notes_done = 0;
  });
  const auto began = std::chrono::steady_clock::now();

  std::expected<void, ServerError> outcome;
  PassContext ctx;
  bool exchanged = false;
  auto credentials = session_token();
  if (!credentials) {
    outcome = std::unexpected(credentials.error());
  } else {
    // Set before the credentials are copied into the context below, so that the requests of
    // sync_records carry the same stop token.
    credentials->stop = stop;
    // The server is asked for the user id only while the state has none. Once found, it is kept by
    // save_state below even if the rest of the pass fails.
    std::optional<std::string> user = loaded.state.user_id;
    if (!user) {
      auto me = call_json("GET", "v1/me", std::nullopt, *credentials);
      if (!me) {
        outcome = std::unexpected(me.error());
      } else if (const Row& id = member(member(*me, "user"), "id"); id.is_string() && !id.get_ref<const std::string&>().empty()) {
        user = id.get<std::string>();
        loaded.state.user_id = user;
      } else {
        outcome = std::unexpected(ServerError{"GET v1/me", "no_user_id", 200});
      }
    }
    if (user) {
      ctx.app = &app;
      ctx.user_id = *user;
      ctx.credentials = *credentials;
      exchanged = true;
      outcome = sync_records(loaded, ctx);
    }
  }
  // Whatever step the stop caught the pass in, it ends as stopped, not as a failure.
  if (!outcome && stop.stop_requested()) outcome.error().code = std::string(kStoppedCode);
  // Sent after a failed exchange too, since rows may have been stored here before the failure and
  // the change flags in the context already tell of them.
  if (exchanged) emit_store_changes(ctx.notes_changed, ctx.reminders_changed, ctx.snippets_changed, app);
  if (outcome) {
    loaded.state.synced_at =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall().time_since_epoch()).count();
  }
  // Also runs after a failure, keeping what the pass did reach; synced_at then still holds the
  // time of the last success.
  save_state(loaded, true);
  // Copied while the lock is held, because `loaded` refers to the state the lock guards and must
  // not be read after the unlock.
  const auto synced_at = loaded.state.synced_at;
  run.unlock();

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  PassCounts counts{ctx.in, ctx.out, ctx.deleted, ctx.newer_there, ctx.explanations, ctx.diagrams};
  if (outcome) {
    if (counts.in + counts.out + counts.deleted + counts.newer_there + counts.explanations + counts.diagrams == 0)
      framework::log::info(kTarget, "sync: up to date ({} ms)", ms);
    else
      framework::log::info(kTarget, "sync: {} in, {} out, {} deleted, {} newer there, {} explanations, {} 3D diagrams ({} ms)",
                           counts.in, counts.out, counts.deleted, counts.newer_there, counts.explanations,
                           counts.diagrams, ms);
  } else if (outcome.error().code == kStoppedCode) {
    framework::log::info(kTarget, "sync: stopped before it finished ({} ms)", ms);
  } else {
    framework::log::warn(kTarget, "sync: failed: {} {} {}", outcome.error().status,
                         optional_code(outcome.error().code), outcome.error().message);
  }
  // A stopped pass gets words as well: it is logged as information rather than a warning, but the
  // caller and the status still receive it as an error.
  const std::optional<std::string> words =
      outcome ? std::nullopt : std::optional(error_message(outcome.error()));
  // Asked again because the answer may have changed during the pass. On failure only the error is
  // replaced, so the status keeps showing the last successful time.
  if (is_available())
    update_status(app, [&](SyncStatus& s) {
      s.running = false;
      s.first = false;
      if (words) {
        s.error = words;
      } else {
        s.synced_at = synced_at;
        s.error = std::nullopt;
      }
    });
  if (!outcome) return std::unexpected(*words);
  return counts;
}

void scheduler_loop(framework::App& app) {
  Shared& record = *shared();
  auto regular = platform::clock().mono() + kPeriod;
  while (!app.runtime().stopping()) {
    // The earlier of the two times wins: with the regular pass 200 s away and a request due in 5
    // s, the wait is 5 s. A request later than the regular time does not delay it.
    const auto requested = record.requested();
    const auto target = requested ? std::min(regular, *requested) : regular;
    // A wake-up only starts the round again, so that a new request or the runtime's stop is seen
    // before any pass begins.
    if (record.wake().wait_until(target)) continue;
    if (platform::clock().mono() < target) continue;
    // Taken before the request is cleared: requests made while the loop is held are covered by the
    // pass that follows, while one made during that pass stays for the next round. The slot lasts
    // to the end of the round, past run_pass.
    const LoopPassSlot slot;
    record.take_requested();
    // Counted from the start of the pass, not its end: after a pass of 40 s the next regular one
    // is 260 s away, and after one longer than 300 s it is due at once.
    regular = platform::clock().mono() + kPeriod;
    (void)run_pass(app);
  }
}

void start_scheduler(framework::App& app) {
  // On the runtime's pool, which is drained at the end: the stop wakes the wait.
  app.runtime().on_stop([] {
    if (auto* record = shared()) record->wake().notify();
  });
  app.runtime().post_blocking([&app] { scheduler_loop(app); });
}

void on_main_focused(framework::App&) {
  if (!is_available()) return;
  // Counts from passes that got as far as run_pass's start mark, whatever their outcome; attempts
  // refused because nobody is signed in do not put off the next one.
  if (due_on_focus(last_pass_start(), platform::clock().mono())) request_now();
}

bool due_on_focus(std::optional<std::chrono::steady_clock::time_point> last_pass_began,
                  std::chrono::steady_clock::time_point now) {
  return !last_pass_began || now - *last_pass_began > std::chrono::seconds(60);
}

void register_commands(lib::Commands& commands) {
  commands.immediate("sync_now", [](framework::App&, const framework::Invoke&, const lib::Args&)
                                     -> framework::CommandResult {
    // Only files the request; the null answer comes back before the pass and says nothing about
    // its result.
    request_now();
    return nullptr;
  });
  commands.immediate("sync_previous_items", [](framework::App& app, const framework::Invoke&,
                                                const lib::Args& args) -> framework::CommandResult {
    answer_previous_unsent(app, args.boolean("send"));
    return nullptr;
  });
  commands.immediate("sync_previous_unsent", [](framework::App& app, const framework::Invoke&,
                                                 const lib::Args&) -> framework::CommandResult {
    return previous_unsent_question(app);
  });
  commands.immediate("sync_status", [](framework::App&, const framework::Invoke&, const lib::Args&)
                                        -> framework::CommandResult {
    return status_json(status_snapshot());
  });
  commands.task("sync_sign_out_check", [](framework::App& app, const framework::Invoke&, const lib::Args&)
                                           -> framework::CommandResult { return sign_out_check(app); });
  commands.task("note_html_now", [](framework::App& app, const framework::Invoke&, const lib::Args& args)
                                     -> framework::CommandResult {
    return note_html_now(app, args.text("id"));
  });
  commands.immediate("note_html_pending", [](framework::App&, const framework::Invoke&, const lib::Args& args)
                                             -> framework::CommandResult {
    return is_note_html_pending(args.text("id"));
  });
}

void install_account_hooks() {
  account::set_sync_hooks(
      [](framework::App& app, bool wipe) { clear_synced_on_sign_out(app, wipe); },
      [](framework::App& app, bool) {
        if (!is_available()) return;
        // Read here and copied into the task, so that the task works with the person signed in at
        // the time of the change, even if the account changes again before it runs.
        std::optional<std::string> person;
        if (auto p = clerk::signed_in_person()) person = p->id;
        // A task of its own: the sign-in or sign-out that caused it has already answered.
        app.runtime().post_blocking([&app, person] { on_account_changed(app, person); });
      });
}

}  // namespace sync_
