#pragma once
// The small jobs setup starts that must not hold up the start: the first-launch tour, the
// permissions check with its prompt, and the update loop; and the main window's focus rule
// of the updater.
#include <string_view>

#include "framework/app.hpp"
#include "services/settings.hpp"

namespace lib {

// Whether the start-up permissions check asks for the tour's permissions step (pure).
bool should_prompt_permissions(bool tour_shown, bool perm_resume, bool missing,
                               std::string_view checked_version, std::string_view version);

// The jobs in their order: the tour thread (tourShown false), the permissions check and its
// prompt thread, the update loop (installed copy). None in self-test mode. `open_tour` and
// `open_tour_at_permissions` run on the main thread.
struct StartupJobs {
  void (*open_tour)(framework::App&) = nullptr;
  void (*open_tour_at_permissions)(framework::App&) = nullptr;
  bool update_loop = false;
};
void start_jobs(framework::App& app, const settings::Settings& prefs, const StartupJobs& jobs);

// The check itself: records it (permResume false, permsCheckedVersion this version) and
// answers whether to prompt. `missing` is what the live checks found.
bool record_permissions_check(framework::App& app, bool missing);

// The main window gained the focus: an installed copy outside self-test mode starts an
// update check when none began in the last 900 s.
void on_main_focused_for_updates(framework::App& app);

}  // namespace lib
