/*
 * Starts and ends a self-test run, picks its folder from the arguments, and queues the events that
 * pages report meanwhile. start() binds the mock server, points the server and sign-in clients at
 * it, and then spawns the watchdog and run threads. finish() takes this down in a fixed order:
 * watchdog, server, run thread. The event list is shared between threads behind events_mutex,
 * while the session pointer has no lock, so start() and finish() must not overlap.
 */
#include "selftest/selftest.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "framework/app.hpp"
#include "framework/log.hpp"
#include "selftest/mock_server.hpp"
#include "selftest/run.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/server.hpp"
#include "base/commands.hpp"

namespace selftest {
namespace {
std::mutex events_mutex;
EventList events;

// T is std::thread or std::jthread here. A thread that cannot be created ends the process, so
// callers can count on a started one.
template <class T, class F>
T spawn(F&& body) {
  try {
    return T(std::forward<F>(body));
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

// What a run holds for the life of the app: finish() ends and joins all of it.
struct Session {
  std::unique_ptr<MockServer> server;
  std::jthread watchdog;
  std::thread run;
  std::mutex mutex;
  std::condition_variable ran;
  // Guarded by `mutex` and set once run() has returned; `ran` is notified with it.
  bool run_done = false;
};
// Null before start() and after finish(). A plain pointer, so that finish() can leave the object
// alive for a run thread that has not ended.
Session* session = nullptr;

// How long finish() waits for a run thread still inside a check (the app ended under it).
constexpr auto kRunEndWait = std::chrono::seconds(10);

}  // namespace

// Compares canonical paths, so that other spellings and symbolic links are recognised: in
// /home/u/w both "." and "../w" name the working directory. The weak form also accepts a folder
// that does not exist yet.
bool names_working_directory(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  return target == std::filesystem::weakly_canonical(here, ec);
}

// The first "--selftest" decides and later ones are not looked at. {"app", "--selftest", "out"}
// gives "out"; {"app", "--selftest", "--x"} gives kDefaultFolder.
std::optional<std::filesystem::path> output_dir_arg(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--selftest") continue;
    if (i + 1 < args.size() && !args[i + 1].starts_with("--") &&
        !names_working_directory(args[i + 1]))
      return args[i + 1];
    return std::filesystem::path(kDefaultFolder);
  }
  return std::nullopt;
}

// The mutex stays held as long as the returned object lives. It is not recursive, so a thread
// holding one must not call record_event(), take_event() or wait_event().
EventsLock lock_events() { return EventsLock(std::unique_lock(events_mutex), &events); }

void record_event(std::string name) {
  if (!active()) return;
  // The temporary lock lives to the end of this statement, so the append is covered by it.
  lock_events()->names.push_back(std::move(name));
}

bool take_event(std::string_view name) {
  auto list = lock_events();
  for (auto it = list->names.begin(); it != list->names.end(); ++it) {
    if (*it != name) continue;
    // Just one entry goes, so a name reported twice can be taken twice. The erase invalidates the
    // iterator, hence the immediate return.
    list->names.erase(it);
    return true;
  }
  return false;
}

bool wait_event(std::string_view name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The clock is read before the try, so a try is still made after the deadline has passed; a
    // limit of 0 gives exactly one.
    const auto now = std::chrono::steady_clock::now();
    if (take_event(name)) return true;
    if (now >= deadline) return false;
    // The list is not locked during the sleep, so pages can add events meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void register_commands(lib::Commands& commands) {
  commands.immediate("selftest_event",
                     [](framework::App&, const framework::Invoke&, const lib::Args& args)
                         -> framework::CommandResult {
                       record_event(args.text("name"));
                       return nullptr;
                     });
}

void start(framework::App& app, const std::filesystem::path& folder) {
  set_output_dir(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // the report writes then fail and say so

  auto listener = bind_loopback();
  if (!listener) {
    std::fputs(fmt::format("the self-test's server could not start: {}\n", listener.error()).c_str(),
               stderr);
    framework::log::flush();
    std::_Exit(1);
  }
  const std::string base = fmt::format("http://127.0.0.1:{}", listener->port);
  MockShared shared;
  MockHandle handle{base, shared.requests, shared.signin, shared.store};
  session = new Session;
  session->server = std::make_unique<MockServer>(*listener, shared);

  // The overrides are set before the run thread is spawned, so the checks start with the clients
  // already pointed at the mock server.
  server::set_base_url_override(base);
  std::string clerk_base = base + "/clerk";
  while (clerk_base.ends_with('/')) clerk_base.pop_back();
  clerk::set_base_override(clerk_base);
  clerk::set_keychain_off();
  {
    auto state = clerk::lock_state();
    *state = clerk::SignInState{};
    // Set after the reset, which would overwrite it. The state's lock is released at the end of
    // this block, before any thread starts.
    state->loaded = true;
  }
  account::set_token_override(std::string(kTestToken));
  framework::log::info(kLogTarget, "selftest: mock server on {}", base);

  // The folder is copied because the thread outlives this call. std::jthread passes in its own
  // stop token, the one finish() triggers through request_stop().
  session->watchdog =
      spawn<std::jthread>([folder](std::stop_token stop) { watchdog(folder, kWatchdogLimit, stop); });
  // `s` is a copy of the pointer because finish() may null the global `session` while this thread
  // still runs. `app` is held by reference and must outlive the run.
  session->run = spawn<std::thread>([&app, folder, handle, s = session] {
    run(app, folder, handle);
    // Changing the flag under the mutex keeps finish() from missing the notification between
    // testing the flag and going to sleep.
    std::lock_guard lock(s->mutex);
    s->run_done = true;
    s->ran.notify_all();
  });
}

void finish() {
  if (!session) return;
  // The watchdog goes first, so that its time limit cannot end the process in the middle of the
  // shutdown.
  session->watchdog.request_stop();
  if (session->watchdog.joinable()) session->watchdog.join();
  // Without its server a check still running fails fast instead of waiting out its limit.
  session->server->stop();
  bool done;
  {
    std::unique_lock lock(session->mutex);
    // The flag is tested before any waiting, so a run that has already ended costs no time. On
    // timeout the result is the flag's last value.
    done = session->ran.wait_for(lock, kRunEndWait, [] { return session->run_done; });
  }
  if (done) {
    // The join must come before the delete: the thread may still be releasing the session's mutex
    // after setting the flag.
    session->run.join();
    delete session;
  } else {
    // The session stays for the thread that still uses it; the process ends it.
    framework::log::warn(kLogTarget, "selftest: the run did not end with the app");
    session->run.detach();
  }
  // A second finish() then returns at once.
  session = nullptr;
}

}  // namespace selftest
