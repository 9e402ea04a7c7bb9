/*
 * Brings an installed copy up to date in two halves that meet in UpdateState. check_now claims the
 * busy flag, asks fetch_offer for something newer, has download and verify put a signed archive on
 * disk, and parks the result in `pending`. install takes it from there, verifies it again, swaps
 * the copy in and asks for a restart. The state's mutex guards status, pending and busy; it is let
 * go before network work and before publish_status, which locks it itself. The background loop and
 * the page commands share these functions and may run at the same time.
 */
#include "integration/updater.hpp"

#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "config/context.hpp"
#include "framework/log.hpp"
#include "integration/minisign.hpp"
#include "integration/update_install.hpp"
#include "platform/paths.hpp"
#include "server/http_client.hpp"
#include "services/login.hpp"
#include "services/settings.hpp"
#include "store/files.hpp"

#ifndef BRISKLET_UPDATE_HOST
#define BRISKLET_UPDATE_HOST ""
#endif
#ifndef BRISKLET_UPDATE_PUBKEY
#define BRISKLET_UPDATE_PUBKEY ""
#endif

namespace updater {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::updater";
// 1,048,576 bytes, the limit for the body of the feed; the archive has its own limit in Source.
constexpr std::size_t kMaxFeedBytes = 1 << 20;
constexpr const char* kNoKey = "No key to check updates with is built in; updates are off.";
constexpr const char* kNoKeyReason =
    "This build has no key to check updates with, so it does not update itself.";
constexpr const char* kNotInstalledReason = "Only an installed copy updates itself.";
constexpr const char* kNoFolder =
    "brisklet {} is available, but this copy is installed in a folder you cannot change: the "
    "update must come from whoever installed it.";

// When the latest check began, on the steady clock, so that setting the wall clock neither hurries
// nor delays the next one. Empty until a check has begun. It belongs to the process, not to an
// UpdateState, hence its own mutex.
std::mutex g_last_check_mutex;
std::optional<std::chrono::steady_clock::time_point> g_last_check;

std::mutex g_state_mutex;

const server::HttpClient& http() {
  static server::HttpClient client(server::HttpClient::Settings{20'000ms, 600'000ms, "http::client"});
  return client;
}

// Finds the managed state or creates it from the default source. Lookup and creation share one
// lock, otherwise two threads on first use could both create one. default_source runs with that
// lock held, so it must not call back into state().
UpdateState& state(framework::App& app) {
  std::lock_guard lock(g_state_mutex);
  if (auto* st = app.try_state<UpdateState>()) return *st;
  return app.manage<UpdateState>(default_source(app));
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number;
  // it becomes 0 instead.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A code outside this table gives an empty text, and status_text then shows the number alone: 404
// reads "404 Not Found", 418 just "418".
std::string reason_of(std::uint16_t code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string status_text(std::uint16_t code) {
  const auto reason = reason_of(code);
  return reason.empty() ? std::to_string(code) : fmt::format("{} {}", code, reason);
}

// A missing key, a value that is not a string and a parent that is not an object all read as
// empty, so callers have one case to test.
std::string text_of(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

fs::path quiet_stamp_file() {
  return platform::paths::state_dir(config::kIdentifier) / "update-relaunch-at";
}

struct Download {
  fs::path file;
};

// Streams the archive into a private file of its own, never more than the limit.
std::expected<Download, std::string> download(UpdateState& st, const Offer& offer) {
  const auto& source = st.source();
  std::error_code ec;
  fs::path dir = source.download_dir.empty() ? fs::temp_directory_path() : source.download_dir;
  fs::create_directories(dir, ec);
  // mkstemp overwrites the six X in this buffer with the name it chose, so the path is built from
  // the buffer after the call.
  std::string pattern = (dir / "brisklet-update-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());  // mode 0600
  if (fd < 0)
    return std::unexpected(fmt::format("The update could not be saved ({})", std::strerror(errno)));
  const fs::path file(pattern);
  std::optional<std::string> failure;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  // Receives the body piece by piece. Where it returns false it has set `failure` first, and the
  // checks after the stream keep that message rather than replace it with a more general one.
  auto sink = [&](const server::HttpHead& head, std::string_view chunk) {
    if (head.status < 200 || head.status > 299) {
      failure = fmt::format("Download request failed with status: {}", status_text(head.status));
      return false;
    }
    // Read once, from the first piece. 0 stands for "no length announced", which turns off the
    // progress figure and the length comparisons below, but not the size limit.
    if (!total) {
      total = head.content_length().value_or(0);
      if (*total > source.max_archive_bytes) {
        failure = fmt::format("The update archive is larger than {} bytes.", source.max_archive_bytes);
        return false;
      }
    }
    // Counted before writing, so the file cannot grow past the limit even when the server
    // announced no length or too small a one. With the default limit that is 268,435,456 bytes.
    received += chunk.size();
    if (received > source.max_archive_bytes) {
      failure = fmt::format("The update archive is larger than {} bytes.", source.max_archive_bytes);
      return false;
    }
    // write may take fewer bytes than it was given, so the rest is offered again from `done`; an
    // interrupted call is simply repeated.
    for (std::size_t done = 0; done < chunk.size();) {
      const auto w = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = fmt::format("The update could not be saved ({})", std::strerror(errno));
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    // 50 of 200 bytes shows as 0.25. The cap at 1.0 covers a server that sends more than it
    // announced, which is reported as a failure once the stream has ended.
    if (*total > 0) {
      std::lock_guard lock(st.mutex);
      st.status.progress =
          std::min(1.0, static_cast<double>(received) / static_cast<double>(*total));
    }
    return true;
  };
  server::HttpRequest request;
  request.url = offer.url;
  // The archive comes as it was signed: with no content coding, the length the answer
  // announces is the length of the bytes written here.
  request.headers = {{"Accept-Encoding", "identity"}};
  request.https_redirects_only = true;
  const auto got = http().stream(request, sink);
  // An error answer without a body gives the sink nothing to look at, so the status is tested here
  // once more.
  if (!failure && got && (got->status < 200 || got->status > 299))
    failure = fmt::format("Download request failed with status: {}", status_text(got->status));
  if (!failure && !got)
    failure = got.error().kind == server::HttpError::Kind::BrokeOff
                  ? fmt::format("The download broke off before the end ({})", got.error().message)
                  : fmt::format("The update could not be downloaded ({})", got.error().message);
  if (!failure && total && *total > 0 && received < *total)
    failure = std::string("The download broke off before the end");
  if (!failure && total && *total > 0 && received > *total)
    failure = std::string("The update archive was longer than its server announced.");
  // The kernel may report a full or failing disk only when the data is flushed; this catches it
  // before the archive counts as downloaded.
  if (!failure && ::fsync(fd) != 0)
    failure = fmt::format("The update could not be saved ({})", std::strerror(errno));
  ::close(fd);
  // A failed download leaves no file behind. On success the caller owns the file: check_now
  // deletes it if the signature does not fit, otherwise it passes to `pending`.
  if (failure) {
    fs::remove(file, ec);
    return std::unexpected(*failure);
  }
  return Download{file};
}

// A source without a key is an error here, not a pass. Called twice for one archive, after the
// download and again right before installing, because the file lies on disk in between.
std::expected<void, std::string> verify(const Source& source, const fs::path& file,
                                        const std::string& signature) {
  if (source.public_key.empty()) return std::unexpected(std::string(kNoKey));
  const auto key = parse_public_key(source.public_key);
  if (!key) return std::unexpected(key.error());
  return verify_file(*key, signature, file);
}

// Closes the check that check_now opened and tells the main window. "error" and "latest" are
// matched by name; another outcome counts as ready. An error leaves the version as it was, so the
// page can still name the update that failed. The time is stamped for failures too. The caller
// must not hold st.mutex: it is locked here and again inside publish_status.
void end_check(framework::App& app, UpdateState& st, const std::string& outcome,
               const std::optional<std::string>& text, const std::optional<std::string>& version) {
  {
    std::lock_guard lock(st.mutex);
    st.busy = false;
  }
  {
    std::lock_guard lock(st.mutex);
    if (outcome == "error") {
      framework::log::warn(kTarget, "update: {}", text.value_or(""));
      st.status.state = "error";
      st.status.error = text;
    } else if (outcome == "latest") {
      st.status.state = "latest";
      st.status.version.reset();
    } else {
      framework::log::info(kTarget, "update: {} downloaded", version.value_or(""));
      st.status.state = "ready";
      st.status.version = version;
      st.status.progress = 1.0;
    }
    st.status.checked_at = now_ms();
  }
  publish_status(app);
}

}  // namespace

void restart_after_saving(framework::App& app) {
  // The pages save what is being typed when they are told the program goes; the restart
  // waits a moment for their saves to arrive before the loop ends.
  app.emit("before-restart", nullptr);
  app.runtime().post_blocking([&app] {
    if (!app.runtime().pause(1s)) return;
    if (auto restarted = app.restart(); !restarted)
      framework::log::warn(kTarget, "update: could not restart: {}", restarted.error());
  });
}


// Deletes an archive that was downloaded but not installed; one that install took is no longer in
// `pending`. The error code overload keeps a failing delete from throwing out of the destructor.
UpdateState::~UpdateState() {
  if (pending) {
    std::error_code ec;
    fs::remove(pending->archive, ec);
  }
}

Source default_source(framework::App& app) {
  Source s;
  s.feed_url = std::string(BRISKLET_UPDATE_HOST) + "/linux/latest.json";
  s.public_key = BRISKLET_UPDATE_PUBKEY;
  utsname u{};
  // On a 64-bit PC this gives "linux-x86_64". The feed's "platforms" object is searched for
  // exactly this text.
  s.platform = std::string("linux-") + (uname(&u) == 0 ? u.machine : "unknown");
  s.prefix = own_prefix();
  s.identifier = config::kIdentifier;
  s.download_dir = platform::paths::state_dir(config::kIdentifier) / "updates";
  s.enabled = lib::is_bundled_app() && !selftest::active();
  (void)app;
  return s;
}

bool address_allowed(const std::string& url) {
  const auto host = server::url_host(url);
  if (!host) return false;
  if (url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0) return true;
  return url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0 &&
         server::is_loopback_host(*host);
}

// Copies the stored status under the lock and builds the JSON from the copy, so loading the
// settings does not hold up a running download. "off" and "idle" exist just in this output: "off"
// covers whatever is stored, "idle" stands for the empty state before the first check.
Json status(framework::App& app) {
  auto& st = state(app);
  UpdateStatus s;
  {
    std::lock_guard lock(st.mutex);
    s = st.status;
  }
  if (!st.source().enabled)
    s.state = "off";
  else if (s.state.empty())
    s.state = "idle";
  Json out = Json::object();
  out["state"] = s.state;
  out["version"] = s.version ? Json(*s.version) : Json(nullptr);
  out["progress"] = s.progress;
  out["error"] = s.error ? Json(*s.error) : Json(nullptr);
  out["checkedAt"] = s.checked_at ? Json(*s.checked_at) : Json(nullptr);
  out["autoInstall"] = settings::load(app).autoUpdate;
  out["current"] = app.package_info().version.to_string();
  // Not being an installed copy outranks the missing key, so the page gets one reason even if both
  // hold.
  if (!st.source().enabled)
    out["offReason"] = kNotInstalledReason;
  else if (st.source().public_key.empty())
    out["offReason"] = kNoKeyReason;
  else
    out["offReason"] = nullptr;
  return out;
}

// Stricter than check_now, which a page may also call without a key and then gets the missing key
// as an error.
bool scheduled_checks(framework::App& app) {
  const auto& source = state(app).source();
  return source.enabled && !source.public_key.empty();
}

// Builds the status afresh and so locks the state's mutex; calling it with that mutex held would
// deadlock.
void publish_status(framework::App& app) { app.emit_to("main", "update-status", status(app)); }

bool check_is_due(std::chrono::seconds seconds) {
  std::lock_guard lock(g_last_check_mutex);
  if (!g_last_check) return true;
  return std::chrono::steady_clock::now() - *g_last_check >= seconds;
}

void reset_last_check() {
  std::lock_guard lock(g_last_check_mutex);
  g_last_check.reset();
}

// Has three outcomes: an error text, an empty optional when nothing newer is offered, or a
// complete offer whose address and signature are both present.
std::expected<std::optional<Offer>, std::string> fetch_offer(const Source& source,
                                                             const framework::SemVer& running) {
  if (!address_allowed(source.feed_url))
    return std::unexpected(std::string("The update feed address must use https."));
  server::HttpRequest request;
  request.url = source.feed_url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = 60s;
  // address_allowed sees the address asked for, not where a redirect leads, so the client is told
  // to follow to https alone.
  request.https_redirects_only = true;
  const auto got = http().send(request, {}, kMaxFeedBytes);
  constexpr const char* kNoFeed = "Could not fetch a valid release JSON from the remote";
  if (!got) return std::unexpected(fmt::format("{} ({})", kNoFeed, got.error().message));
  if (got->status() < 200 || got->status() > 299)
    return std::unexpected(fmt::format("{} (status {})", kNoFeed, got->status()));
  // With exceptions switched off, a body that does not parse comes back as a discarded value,
  // which has to be tested for before use.
  const auto feed = Json::parse(got->body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object())
    return std::unexpected(fmt::format("{} (not JSON)", kNoFeed));
  const auto offered = framework::SemVer::parse(text_of(feed, "version"));
  if (!offered) return std::unexpected(fmt::format("{} (no version)", kNoFeed));
  // Decided before the platform entry is looked at: a feed that lacks this platform is an error
  // just when it offers something newer.
  if (!older(running, *offered)) return std::optional<Offer>{};
  // A feed without "platforms" carries the address and signature at its top level; with it, they
  // come from this platform's entry.
  Json entry = feed;
  if (auto it = feed.find("platforms"); it != feed.end()) {
    if (!it->is_object() || !it->contains(source.platform))
      return std::unexpected(
          fmt::format("The update feed has no entry for this platform ({}).", source.platform));
    entry = (*it)[source.platform];
  }
  Offer offer{offered->to_string(), text_of(entry, "url"), text_of(entry, "signature")};
  if (offer.url.empty()) return std::unexpected(std::string("The update feed lacks the archive's address."));
  if (offer.signature.empty())
    return std::unexpected(std::string("The update feed lacks the archive's signature."));
  if (!address_allowed(offer.url))
    return std::unexpected(std::string("The update archive address must use https."));
  return std::optional<Offer>{std::move(offer)};
}

// Runs the whole check on the calling thread, download included, so it belongs on a blocking
// thread. Failures are not returned as such; they show in the snapshot's state and error.
Json check_now(framework::App& app) {
  auto& st = state(app);
  if (!st.source().enabled) return status(app);
  bool skip = false;
  {
    // Testing and claiming share one lock, so two callers cannot both start a download. A held
    // update also stops the check: it stays until install takes it.
    std::lock_guard lock(st.mutex);
    skip = st.busy || st.pending.has_value();
    if (!skip) st.busy = true;
  }
  if (skip) return status(app);
  {
    // Stamped at the start, so a failed check counts as well and the next scheduled one waits its
    // full hour.
    std::lock_guard lock(g_last_check_mutex);
    g_last_check = std::chrono::steady_clock::now();
  }
  {
    std::lock_guard lock(st.mutex);
    st.status.state = "checking";
    st.status.error.reset();
  }
  publish_status(app);

  // Without a key no archive could be trusted: nothing is fetched.
  if (st.source().public_key.empty()) {
    end_check(app, st, "error", std::string(kNoKey), std::nullopt);
    return status(app);
  }
  const auto running = app.package_info().version;
  const auto offer = fetch_offer(st.source(), running);
  if (!offer) {
    end_check(app, st, "error", offer.error(), std::nullopt);
    return status(app);
  }
  if (!*offer) {
    end_check(app, st, "latest", std::nullopt, std::nullopt);
    return status(app);
  }
  const auto& found = **offer;
  // Asked before the download, so that no archive is fetched that could not be put in place. The
  // version is stored first, as end_check leaves it alone on an error.
  if (!prefix_writable(st.source().prefix)) {
    {
      std::lock_guard lock(st.mutex);
      st.status.version = found.version;
    }
    end_check(app, st, "error", fmt::format(kNoFolder, found.version), std::nullopt);
    return status(app);
  }
  {
    std::lock_guard lock(st.mutex);
    st.status.state = "downloading";
    st.status.version = found.version;
    st.status.progress = 0.0;
  }
  publish_status(app);
  auto got = download(st, found);
  if (!got) {
    end_check(app, st, "error", got.error(), std::nullopt);
    return status(app);
  }
  if (auto checked = verify(st.source(), got->file, found.signature); !checked) {
    std::error_code ec;
    fs::remove(got->file, ec);
    end_check(app, st, "error", checked.error(), std::nullopt);
    return status(app);
  }
  {
    // Set before end_check announces "ready" and clears `busy`: a page that answers at once finds
    // the update, and no second check slips in between.
    std::lock_guard lock(st.mutex);
    st.pending = Pending{found.version, got->file, found.signature};
  }
  end_check(app, st, "ready", std::nullopt, found.version);
  return status(app);
}

// Installs on the calling thread. Success is returned too: the default restart is only posted and
// comes about a second later, which leaves the caller time to answer.
std::expected<void, std::string> install(framework::App& app) {
  auto& st = state(app);
  std::optional<Pending> taken;
  {
    std::lock_guard lock(st.mutex);
    // Taking the update out under the lock means two installs cannot use the same archive. If a
    // later step fails, `drop` deletes the file and a new check has to download it again.
    taken = std::exchange(st.pending, std::nullopt);
  }
  if (!taken) return std::unexpected(std::string("No update is ready."));
  framework::log::info(kTarget, "update: installing {}", taken->version);
  std::error_code ec;
  auto drop = [&](std::string error) -> std::expected<void, std::string> {
    fs::remove(taken->archive, ec);
    return std::unexpected(std::move(error));
  };
  if (auto checked = verify(st.source(), taken->archive, taken->signature); !checked)
    return drop(checked.error());
  const auto offered = framework::SemVer::parse(taken->version);
  if (!offered) return drop("No update is ready.");
  InstallPlan plan{st.source().prefix, taken->archive, *offered, app.package_info().version,
                   st.source().identifier};
  if (auto done = install_archive(plan); !done) return drop(done.error());
  fs::remove(taken->archive, ec);
  // Written before the restart, because the new process reads it as it starts.
  stamp_quiet_relaunch();
  auto* h = app.try_state<Hooks>();
  if (h && h->restart)
    h->restart(app);
  else
    restart_after_saving(app);
  return {};
}

// Goes through its conditions from cheapest to dearest and gives up quietly at the first that
// fails; the loop asks again a minute later. The lock is released before install, so the update
// may be gone by then, which install reports as an error and this logs.
void auto_install_step(framework::App& app) {
  auto& st = state(app);
  {
    std::lock_guard lock(st.mutex);
    if (!st.pending) return;
  }
  if (!settings::load(app).autoUpdate) return;
  // Windows in which the user may be typing or reading: an install would restart under them.
  for (const char* label : {"main", "card", "overlay", "panel", "mark", "pill", "task"}) {
    // A window that does not exist, is hidden or is minimized does not hold the install back; a
    // single visible one does.
    auto w = app.window(label);
    if (!w || !w->is_visible()) continue;
    if (w->is_minimized()) continue;
    return;
  }
  auto* h = app.try_state<Hooks>();
  if (h && h->busy_elsewhere && h->busy_elsewhere(app)) return;
  if (h && h->tour_open && h->tour_open()) return;
  if (auto done = install(app); !done) framework::log::warn(kTarget, "update: {}", done.error());
}

bool start_background_loop(framework::App& app) {
  if (!scheduled_checks(app)) {
    if (state(app).source().enabled) framework::log::info(kTarget, "update: {}", kNoKey);
    return false;
  }
  // The lambda captures nothing and takes the app as a parameter: parameters live in the
  // coroutine's frame, while captures would vanish with `loop` when this function returns.
  auto loop = [](framework::App& app) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(30s);
    co_await timer.async_wait(asio::use_awaitable);
    app.runtime().post_blocking([&app] { (void)check_now(app); });
    for (;;) {
      timer.expires_after(60s);
      co_await timer.async_wait(asio::use_awaitable);
      // check_now blocks, so it is posted away from the coroutine. The tick is shorter than the
      // check interval because the install step waits for the user to close windows and should
      // notice soon. Posted work is not awaited; a tick during a long download finds no check due
      // and nothing pending.
      app.runtime().post_blocking([&app] {
        if (check_is_due(3600s)) (void)check_now(app);
        auto_install_step(app);
      });
    }
  };
  app.runtime().spawn(loop(app));
  return true;
}

// With a stamp of 1000, a start at 1599 counts and one at 1600 does not. A missing or unreadable
// stamp, or one in the future after the clock was set back, gives false. The stamp is not
// consumed, so a second start within the window counts as well.
bool was_quiet_relaunch() {
  if (!lib::is_bundled_app()) return false;
  std::ifstream in(quiet_stamp_file());
  long long at = 0;
  if (!(in >> at)) return false;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return at <= now && now - at < 600;
}

// A stamp that cannot be written is logged and nothing more; the update goes on and the next start
// looks like an ordinary one.
void stamp_quiet_relaunch() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::error_code ec;
  fs::create_directories(quiet_stamp_file().parent_path(), ec);
  if (auto written = sync_::write_atomically(quiet_stamp_file(), std::to_string(now)); !written)
    framework::log::warn(kTarget, "update: the relaunch stamp was not saved: {}", written.error());
}

void register_commands(lib::Commands& commands) {
  // Answers with the snapshot even when the check failed; the page reads the error from it.
  commands.task("update_check", [](framework::App& app, const framework::Invoke&,
                                   const lib::Args&) -> framework::CommandResult {
    return check_now(app);
  });
  commands.immediate("update_status", [](framework::App& app, const framework::Invoke&,
                                         const lib::Args&) -> framework::CommandResult {
    return status(app);
  });
  // Unpacking and swapping take a while and touch the disk: off the main thread.
  commands.deferred("update_install", [](framework::App& app, const framework::Invoke&,
                                         const lib::Args&, framework::Reply reply) {
    // The reply travels into the posted work and is answered once, after install has returned.
    app.runtime().post_blocking([&app, reply]() mutable {
      if (auto done = install(app); !done)
        reply.fail(done.error());
      else
        reply.ok(nullptr);
    });
  });
}

}  // namespace updater

namespace lib {
bool was_quiet_relaunch() { return updater::was_quiet_relaunch(); }
}  // namespace lib
