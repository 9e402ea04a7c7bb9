#pragma once
// Self-update of an installed copy: the signed feed on the maker's download server is
// checked on a schedule, a newer version is downloaded to a private file and its minisign
// signature checked, and installing swaps the new copy in beside the old one and starts it.
// The pages see it all through one status object ("update-status", update_status).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace updater {

// Where updates come from and where they go. The application fills it from its build
// settings; tests point it at a local feed and a folder of their own.
struct Source {
  std::string feed_url;        // <download host>/linux/latest.json
  std::string public_key;      // minisign public key (key file text or its base64)
  std::string platform;        // "linux-" + the machine's architecture
  std::filesystem::path prefix;  // the installed copy (bin/brisklet, share/brisklet)
  std::string identifier;      // what the new copy's bundle-identifier must say
  std::uint64_t max_archive_bytes = 256ull << 20;
  std::filesystem::path download_dir;  // where the private archive file goes
  // Whether this process updates itself at all (installed copy, not self-test).
  bool enabled = false;
};

// Everything the updater reaches outside itself; tests replace the pieces they watch.
struct Hooks {
  // Restarts into the new copy; by default after the windows had their chance to save.
  std::function<void(framework::App&)> restart;
  // Whether a window is in use so that an automatic install must wait (pill, task card).
  std::function<bool(framework::App&)> busy_elsewhere;
  std::function<bool()> tour_open;
};

struct UpdateStatus {
  std::string state;  // stored: "", "checking", "downloading", "ready", "latest", "error"
  std::optional<std::string> version;
  double progress = 0.0;
  std::optional<std::string> error;
  std::optional<std::uint64_t> checked_at;  // ms since the epoch
};

struct Pending {
  std::string version;
  std::filesystem::path archive;  // the private downloaded file
  std::string signature;
};

class UpdateState {
 public:
  explicit UpdateState(Source source) : source_(std::move(source)) {}
  ~UpdateState();
  const Source& source() const { return source_; }

  std::mutex mutex;
  UpdateStatus status;
  std::optional<Pending> pending;
  bool busy = false;

 private:
  Source source_;
};

// The source of this process: the build's download host and key, its own prefix.
Source default_source(framework::App& app);

// JSON of a snapshot: {state, version, progress, error, checkedAt, autoInstall, current,
// offReason}; offReason says why this copy does not update itself (null when it does).
framework::Json status(framework::App& app);
// Whether checks run by themselves here (the loop, the main window's focus): an installed
// copy outside the self-test with a key to check archives against.
bool scheduled_checks(framework::App& app);
// Runs one check (with its download when something newer is offered); the snapshot after.
framework::Json check_now(framework::App& app);
// No check has begun yet, or at least `seconds` have passed since the latest began.
bool check_is_due(std::chrono::seconds seconds);
// Installs the held update; on success the app restarts. Returns only on failure.
std::expected<void, std::string> install(framework::App& app);
// The loop of an installed copy: first check after 30 s, then hourly, with the automatic
// install step once a minute. Returns false, starting nothing, where checks do not run by
// themselves.
bool start_background_loop(framework::App& app);
// One automatic install step: installs when allowed and nothing is in use.
void auto_install_step(framework::App& app);
void publish_status(framework::App& app);
// Tells every page the program is about to go, so they save what is being typed, and
// restarts a moment later.
void restart_after_saving(framework::App& app);

// The feed's answer for this source, without downloading: the offered version when it is
// newer, none when nothing newer is offered.
struct Offer {
  std::string version;
  std::string url;
  std::string signature;
};
std::expected<std::optional<Offer>, std::string> fetch_offer(const Source& source,
                                                             const framework::SemVer& running);
// Whether an address may be fetched: https, or http to this machine.
bool address_allowed(const std::string& url);

// Whether this start follows an update's relaunch less than 600 s ago.
bool was_quiet_relaunch();
// Records that the coming start is an update's relaunch.
void stamp_quiet_relaunch();

// update_check, update_status, update_install.
void register_commands(lib::Commands& commands);

// For tests: the last-check instant back to "never".
void reset_last_check();

}  // namespace updater

namespace lib {
bool was_quiet_relaunch();
}
