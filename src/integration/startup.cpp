#include "integration/startup.hpp"

#include <thread>

#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "integration/login.hpp"
#include "integration/permissions.hpp"
#include "integration/updater.hpp"

namespace lib {
namespace {

using namespace std::chrono_literals;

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
    std::thread([&app, open = jobs.open_tour] {
      settings::first_launch_tour(app, [open](framework::App& a) { open(a); });
    }).detach();

  using permissions::PermissionKind;
  // Accessibility is only asked about once the screen can be read, as the prompt covers
  // one at a time.
  const bool screen = permissions::is_granted(PermissionKind::Screen);
  const bool missing = !(screen && permissions::is_granted(PermissionKind::Accessibility));
  if (record_permissions_check(app, missing) && jobs.open_tour_at_permissions)
    std::thread([&app] { permissions::prompt_at_start(app); }).detach();

  if (jobs.update_loop && is_bundled_app()) updater::start_background_loop(app);
}

void on_main_focused_for_updates(framework::App& app) {
  if (!is_bundled_app() || selftest::active() || !updater::check_is_due(900s)) return;
  app.runtime().post_blocking([&app] { (void)updater::check_now(app); });
}

}  // namespace lib
