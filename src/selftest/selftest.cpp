#include "selftest/selftest.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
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

template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace

bool names_working_directory(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  return target == std::filesystem::weakly_canonical(here, ec);
}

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

EventsLock lock_events() { return EventsLock(std::unique_lock(events_mutex), &events); }

void record_event(std::string name) {
  if (!active()) return;
  lock_events()->names.push_back(std::move(name));
}

bool take_event(std::string_view name) {
  auto list = lock_events();
  for (auto it = list->names.begin(); it != list->names.end(); ++it) {
    if (*it != name) continue;
    list->names.erase(it);
    return true;
  }
  return false;
}

bool wait_event(std::string_view name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (take_event(name)) return true;
    if (now >= deadline) return false;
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
  spawn_detached([l = *listener, shared] { serve_mock(l, shared); });

  server::set_base_url_override(base);
  std::string clerk_base = base + "/clerk";
  while (clerk_base.ends_with('/')) clerk_base.pop_back();
  clerk::set_base_override(clerk_base);
  clerk::set_keychain_off();
  {
    auto state = clerk::lock_state();
    *state = clerk::SignInState{};
    state->loaded = true;
  }
  account::set_token_override(std::string(kTestToken));
  framework::log::info(kLogTarget, "selftest: mock server on {}", base);

  spawn_detached([folder] { watchdog(folder); });
  spawn_detached([&app, folder, handle] { run(app, folder, handle); });
}

}  // namespace selftest
