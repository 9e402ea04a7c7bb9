#pragma once
// What sync remembers per account between passes (one state file per person in the sync
// folder), the run lock that holds the loaded state and serialises every pass, check and
// account change, the sync status the main window shows, and the pass context.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "store/changes.hpp"
#include "sync/rows.hpp"
#include "sync/transport.hpp"

namespace sync_ {

struct NoteLink {
  std::string explanation;
  std::optional<std::string> thumb;
};

struct DiagramSync {
  std::optional<std::string> cursor;
  std::map<std::string, std::int64_t> server;
  std::vector<std::string> pictures;
};

struct State {
  std::optional<std::string> user_id;
  std::map<std::string, std::string> cursors;
  std::map<std::string, SeenMap> seen;
  TimesMap html;
  TimesMap html_wanted;
  std::optional<std::int64_t> synced_at;
  DiagramSync diagrams;
  std::map<std::string, NoteLink> note_links;
  bool links_scanned = false;
};

struct LoadedState {
  State state;
  std::string person;  // the signed-in person it was loaded for
  std::filesystem::path path;
  // Kept in memory only, from pass to pass: the notes in id order with their last rows'
  // prints, so that a note that has not changed since is not made into a row again.
  NoteWalk note_walk;
  // The fingerprint of the state as the file was last written from it, and the file's text
  // of each map of last exchanges it was written with, by the map's stamp.
  std::optional<std::uint64_t> saved;
  std::map<std::uint64_t, std::string> seen_texts;
};

SeenMap& seen_of_kind(State& state, const std::string& kind);

// "<person id with every character but A-Z a-z 0-9 - as _>.json".
std::string state_file_name(std::string_view person);
std::string state_json(const State& state);
// The same text, the maps of last exchanges taken from `kept` where it holds their stamps;
// `kept` is left holding the texts of this state's maps.
std::string state_json(const State& state, std::map<std::uint64_t, std::string>& kept);
// None when the text is not a state object (or array) of the known shape.
std::optional<State> read_state(std::string_view text);
LoadedState load_state(const std::filesystem::path& folder, const std::string& person);
// A 64-bit hash of every member of the state, the maps of last exchanges by their stamps:
// equal for a state whose members are as they were.
std::uint64_t state_fingerprint(const State& state);
// Writes the state file. A save of a state that is as it was when this state was last
// written is left out, unless `always`: the file holds it already.
void save_state(LoadedState& loaded, bool always = false);

// The run lock with the loaded state inside. Held across a whole pass, network included.
class RunGuard {
 public:
  std::optional<LoadedState>& operator*() const { return *state_; }
  std::optional<LoadedState>* operator->() const { return state_; }
  void unlock() { lock_.unlock(); }

 private:
  friend RunGuard lock_run();
  RunGuard(std::unique_lock<std::mutex> lock, std::optional<LoadedState>* state)
      : lock_(std::move(lock)), state_(state) {}
  std::unique_lock<std::mutex> lock_;
  std::optional<LoadedState>* state_;
};
RunGuard lock_run();

struct SyncStatus {
  bool on = false;
  bool running = false;
  bool first = false;
  std::uint32_t notes_total = 0;
  std::uint32_t notes_done = 0;
  std::optional<std::int64_t> synced_at;
  std::optional<std::string> error;
  bool operator==(const SyncStatus&) const = default;
};
// The status under its mutex, handed out while it is held.
class StatusGuard {
 public:
  SyncStatus& operator*() const { return *status_; }
  SyncStatus* operator->() const { return status_; }

 private:
  friend StatusGuard lock_status();
  StatusGuard(std::unique_lock<std::mutex> lock, SyncStatus* status)
      : lock_(std::move(lock)), status_(status) {}
  std::unique_lock<std::mutex> lock_;
  SyncStatus* status_;
};
StatusGuard lock_status();
SyncStatus status_snapshot();
framework::Json status_json(const SyncStatus& status);
void emit_sync_changed(framework::App& app, const SyncStatus& status);
// Changes the status under its mutex and, after the unlock, sends "sync-changed" with it.
template <class F>
void update_status(framework::App& app, F&& change) {
  SyncStatus copy;
  {
    auto status = lock_status();
    change(*status);
    copy = *status;
  }
  emit_sync_changed(app, copy);
}

// When the latest pass began on the monotonic clock.
std::optional<Instant> last_pass_start();
void set_last_pass_start(Instant at);

// One pass's context, lent to its steps.
struct PassContext {
  framework::App* app = nullptr;
  std::string user_id;
  Credentials credentials;
  std::uint64_t in = 0, out = 0, deleted = 0, newer_there = 0, explanations = 0, diagrams = 0;
  bool notes_changed = false, reminders_changed = false, snippets_changed = false;
  bool fetched_ahead = false;
  ReplyMap fetched;
  // The first failure on this computer that the pass went on past; it is the pass's outcome
  // once everything else has run.
  std::optional<ServerError> local_failure;
  // Kinds whose cursor must stay where it was: a row of their page was not stored here and
  // must come again.
  std::set<std::string> keep_cursor;
};

}  // namespace sync_
