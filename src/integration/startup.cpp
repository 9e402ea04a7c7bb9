#include "integration/startup.hpp"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "integration/permissions.hpp"
#include "integration/updater.hpp"
#include "services/login.hpp"

namespace lib {
namespace {

using namespace std::chrono_literals;

// Runs `job` on the blocking pool once `wait` has passed. A timer of the runtime rather than
// a thread of its own: it goes with the application, so a program that quits within the wait
// never runs the job on an application that is gone.
void after(framework::App& app, std::chrono::milliseconds wait, std::function<void()> job) {
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), wait);
  timer->async_wait([timer, &app, job = std::move(job)](const std::error_code& error) mutable {
    if (!error) app.runtime().post_blocking(std::move(job));
  });
}

}  // namespace

bool should_prompt_permissions(bool tour_shown, bool perm_resume, bool missing,
                               std::string_view checked_version, std::string_view version) {
  if (!tour_shown) return false;  // the tour starting now covers the permissions
  if (perm_resume) return true;
  if (!missing) return false;
  return checked_version != version;
}

bool record_permissions_check(framework::App& app, bool missing) {
  const auto prefs = settings::load(app);
  const auto version = app.package_info().version.to_string();
  const bool prompt = should_prompt_permissions(prefs.tourShown, prefs.permResume, missing,
                                                prefs.permsCheckedVersion, version);
  settings::update(app, [&](settings::Settings& s) {
    s.permResume = false;
    s.permsCheckedVersion = version;
  });
  if (prompt)
    framework::log::info("brisklet_desktop_lib::permissions",
                         "permissions: tour on its permissions step (resume {}, missing {})",
                         prefs.permResume ? "true" : "false", missing ? "true" : "false");
  return prompt;
}

void start_jobs(framework::App& app, const settings::Settings& prefs, const StartupJobs& jobs) {
  if (selftest::active()) return;
  if (!prefs.tourShown && jobs.open_tour)
    after(app, std::chrono::milliseconds(1200), [&app, open = jobs.open_tour] {
      settings::first_launch_tour(app, [open](framework::App& a) { open(a); });
    });

  using permissions::PermissionKind;
  // Accessibility is only asked about once the screen can be read, as the prompt covers
  // one at a time.
  const bool screen = permissions::is_granted(PermissionKind::Screen);
  const bool missing = !(screen && permissions::is_granted(PermissionKind::Accessibility));
  if (record_permissions_check(app, missing) && jobs.open_tour_at_permissions)
    after(app, std::chrono::milliseconds(1500), [&app] { permissions::prompt_at_start(app); });

  if (jobs.update_loop && is_bundled_app()) updater::start_background_loop(app);
}

void on_main_focused_for_updates(framework::App& app) {
  if (!is_bundled_app() || selftest::active() || !updater::scheduled_checks(app) ||
      !updater::check_is_due(900s))
    return;
  app.runtime().post_blocking([&app] { (void)updater::check_now(app); });
}

}  // namespace lib
