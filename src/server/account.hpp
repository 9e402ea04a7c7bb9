#pragma once
// Who is signed in, for the rest of the program and the main window's page: the account
// record, the announcement after every change, the registration of this computer, the
// sign-in link, sign-out, the account photo and the session-token override.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "server/clerk.hpp"

namespace lib {
class Commands;
}

namespace account {

inline constexpr std::string_view kTarget = "brisklet_desktop_lib::account";

struct AccountStatus {
  bool signed_in = false;
  std::optional<clerk::Person> person;
  std::optional<std::string> error;
};

// {"signedIn", "person": {"id", "email", "name", "photoUrl"} or null, "error"}.
framework::Json status_json(const AccountStatus& status);
// Loads the sign-in state first (may wait for the keychain: blocking pool).
AccountStatus current_status(std::optional<std::string> error = std::nullopt);
// The status as the sign-in state stands, without waiting for the keychain (main thread).
AccountStatus status_now();
void emit_account_changed(framework::App& app, const AccountStatus& status);
// The one announcement after a change of account: log, "account-changed" to "main", the
// sync module's account task, a menu rebuild.
void notify_changed(framework::App& app, std::optional<std::string> error);
// Tells the maker's server about this computer (and the time zone); the outcome is only
// logged.
void register_device();
// The device registration body.
framework::Json registration_body();

// The other subsystems' parts of an account change, installed by start-up. Each may be
// empty; then that part is skipped.
struct Hooks {
  // Sync's sign-out step, with the wipe flag; waited for before the session goes.
  std::function<void(framework::App&, bool wipe)> sign_out_sync;
  // Sync's account task (it starts its own work and returns); skipped in self-test mode.
  std::function<void(framework::App&, bool signed_in)> account_changed_sync;
  // The menu-bar menu's rebuild request.
  std::function<void()> request_menu_rebuild;
  // Brings the main window to the front after a Google sign-in came back; when empty,
  // lib::show_main_window.
  std::function<void(framework::App&)> show_main_window;
};
void set_hooks(Hooks hooks);
// Sets only sync's two members, leaving the others as they are.
void set_sync_hooks(std::function<void(framework::App&, bool wipe)> sign_out_sync,
                    std::function<void(framework::App&, bool signed_in)> account_changed_sync);
void request_menu_rebuild();
void show_main_window(framework::App& app);

// The sign-in link: exactly "app.brisklet.desktop://callback" (scheme, host and path), any
// query. Other links are logged and ignored.
bool is_sign_in_link(const std::string& url);
void handle_deep_link(framework::App& app, const std::string& url);
// Hands the launch links and every later link of the deep-link plug-in to handle_deep_link.
void listen_for_deep_links(framework::App& app);

// sign_out: sync's step, the service's sign-out, the photo cache removed, the announcement.
AccountStatus sign_out(framework::App& app, bool wipe);

// The session-token override of self-test mode.
std::optional<std::string> token_override();
void set_token_override(std::optional<std::string> token);
// "BRISKLET_TOKEN" when it is UTF-8, not blank and free of control characters (a header
// cannot carry those), as it stands (untrimmed).
std::optional<std::string> env_token();
// The override, the environment token, or a signed-in person as the sign-in state stands
// (never waits for the keychain, so the main thread may ask).
bool is_signed_in();

// The signed-in person's picture as a data URL, from the cache or downloaded; none when
// there is no person, no photo or no picture.
std::optional<std::string> account_photo();
// "png", "jpeg", "webp" or "gif" by the first bytes; none for anything else.
std::optional<std::string_view> picture_format(std::string_view bytes);
// The addresses to try for a photo URL, in order.
std::vector<std::string> photo_candidates(const std::string& photo_url);
inline constexpr std::size_t kMaxPictureBytes = 2'000'000;
inline constexpr std::string_view kImageHostPrefix = "https://img.clerk.com/";

// account_status, account_photo, sign_out.
void register_commands(lib::Commands& commands);

}  // namespace account
