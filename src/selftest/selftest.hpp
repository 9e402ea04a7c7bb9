#pragma once
// Self-test mode: the once-set marker with its folder, the folder argument, the page events
// the pages report back, and the start that brings up the mock server, the run and the
// watchdog.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/selftest_mode.hpp"

namespace framework {
class App;
}
namespace lib {
class Commands;
}

namespace selftest {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::selftest";
// The session token every server request carries during a run.
inline constexpr std::string_view kTestToken = "probe-bearer-x";
inline constexpr std::string_view kDefaultFolder = "selftest-out";

// The self-test folder asked for by the arguments: the one after "--selftest" unless it
// begins with two hyphens or is missing, then "selftest-out"; none without "--selftest".
// Start-up puts fresh "notes" and "sync" folders into this folder, so a folder that would
// put them beside the user's own files (an empty argument, or one naming the working
// directory) is replaced by "selftest-out" as well.
std::optional<std::filesystem::path> output_dir_arg(const std::vector<std::string>& args);
// Whether `folder` would land the run in the working directory itself.
bool names_working_directory(const std::filesystem::path& folder);

// ---- Page events --------------------------------------------------------------------------

// The names the pages reported through "selftest_event", oldest first.
struct EventList {
  std::vector<std::string> names;
};
class EventsLock {
 public:
  EventList& operator*() const { return *list_; }
  EventList* operator->() const { return list_; }

 private:
  friend EventsLock lock_events();
  EventsLock(std::unique_lock<std::mutex> lock, EventList* list)
      : lock_(std::move(lock)), list_(list) {}
  std::unique_lock<std::mutex> lock_;
  EventList* list_;
};
EventsLock lock_events();
// The body of "selftest_event": appends `name` in self-test mode, drops it otherwise.
void record_event(std::string name);
// Takes out the oldest entry equal to `name`; false when there is none.
bool take_event(std::string_view name);
// Polls every 100 ms until `name` can be taken; one last try at the deadline decides.
bool wait_event(std::string_view name, std::chrono::milliseconds limit);

// selftest_event.
void register_commands(lib::Commands& commands);

// ---- Start --------------------------------------------------------------------------------

// The last step of setup in self-test mode: the marker, the folder, the mock server on
// 127.0.0.1, the overrides that point the server client and the sign-in client at it, a
// signed-out start with the fixed test token, and the watchdog and run threads. Ends the
// process when the mock server cannot listen.
void start(framework::App& app, const std::filesystem::path& folder);
// After the app's loop ended: stops the watchdog and the mock server and joins them and the
// run thread, so that none of the run's threads is left when the process ends. Nothing
// when no run was started.
void finish();

}  // namespace selftest
