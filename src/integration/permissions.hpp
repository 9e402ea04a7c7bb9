#pragma once
// The two permissions the assistant needs: reading the screen (for pictures of a marking)
// and the accessibility service (for the reads of other applications and the ⌘-drag
// gesture). Checks them, tells the pages when either changes, and runs a request: the
// desktop's own switch, its settings window when there is one, and the helper card beside
// it until the permission is on, the settings window is gone, or the user closes the card.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "platform/accessibility.hpp"

namespace lib {
class Commands;
}

namespace permissions {

enum class PermissionKind { Screen = 0, Accessibility = 1 };

std::string_view kind_id(PermissionKind kind);    // "screen", "ax"
std::string_view list_name(PermissionKind kind);  // the list the helper card names

// The live checks: a one-pixel capture of the screen, and the accessibility bus's enabled
// flag.
bool is_granted(PermissionKind kind);
// The desktop's own switch: switches the accessibility service on; reading the screen
// needs no switch on X11.
void trigger_system_prompt(PermissionKind kind);

// {"asked": {"ax", "screen"}, "ax", "screen"}: the live checks and the asked flags.
framework::Json status_json();
// Tells the main window, the tour and the tray menu when a value changed since the last
// publication (always with `force`).
void publish(framework::App& app, bool force);
void request(framework::App& app, PermissionKind kind);
void finish_prompt(framework::App& app, bool activate);
// Starts the desktop's settings on their page for the kind: GNOME's Settings
// (gnome-control-center universal-access) or KDE's System Settings (systemsettings
// kcm_access), whichever XDG_CURRENT_DESKTOP names first, else the one found on PATH. Fails,
// starting nothing, when the kind has no page here (reading the screen has no switch on X11)
// or no settings program could be started.
std::expected<void, std::string> open_settings_pane(PermissionKind kind);
// The command open_settings_pane starts for the kind; none when it would start nothing.
std::optional<std::vector<std::string>> settings_command(PermissionKind kind);
// Records that the permission flow resumes after the restart, then restarts the app.
void restart_for_permission(framework::App& app);
// The start-up job run 1.5 s after start: opens the tour at its permissions step.
void prompt_at_start(framework::App& app);

// ---- The helper card ---------------------------------------------------------------------

// The follower thread: keeps the card beside the settings window while a prompt is pending
// (or publishes while the tour shows). At most one runs; none in self-test mode.
void start_helper_follower(framework::App& app);

// The size a "size" message asks for: w clamped to 200…700 and h to 60…400, rounded up.
framework::Size helper_size_for(double w, double h);
// Where the card goes for a settings window `frame`: centred on its content (right of the
// sidebar) near its bottom edge, or just below the window when it is short.
framework::Point helper_position(const platform::ScreenRect& frame, framework::Size helper);
framework::Size helper_size();

// The page's messages ("ready", "close", "reset", "restart", "size"); fails only when
// `msg` cannot be read, with the reason.
std::expected<void, std::string> helper_event(framework::App& app, const framework::Json& msg);

// What the permission flow reaches in other parts of the program; registered as managed
// state by the application, a missing entry is skipped.
struct Hooks {
  std::function<bool()> tour_open;
  std::function<bool()> tour_ready;
  std::function<void(framework::App&, std::string_view fn, framework::Json args)> tour_send;
  std::function<void(framework::App&)> tour_show;  // show and focus the tour window
  std::function<void(framework::App&)> open_tour_at_permissions;  // main thread
  std::function<void()> request_menu_rebuild;
  // Replaces the program's own restart (App::restart) when set.
  std::function<void(framework::App&)> restart;
};

// For tests: forgets the asked flags, the last publication, the prompt and the card.
void reset_state();
// Whether a prompt is pending, and for which kind.
std::optional<PermissionKind> pending_prompt();
// Whether a follower thread is alive (it may be about to end).
bool follower_active();

// open_screen_settings, open_accessibility_settings, perm_helper_event.
void register_commands(lib::Commands& commands);

}  // namespace permissions
