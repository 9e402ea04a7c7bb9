/*
 * Turns the sign-in state held by clerk into an AccountStatus for the page, and announces it when
 * the account changes. A link from the deep-link plug-in must pass is_sign_in_link before its
 * sign-in is finished on the blocking pool; sign_out runs sync's step, ends the session and then
 * announces through notify_changed. Other subsystems are reached through one shared Hooks value,
 * copied out under its mutex before a hook is called. The token override has its own mutex and is
 * asked before the environment token and the signed-in person.
 */
#include "server/account.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "base/selftest_mode.hpp"
#include "config/context.hpp"
#include "framework/deep_link.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"
#include "server/device.hpp"
#include "server/server.hpp"
#include "services/main_window.hpp"

namespace account {
namespace {

using framework::Json;

std::mutex hooks_mutex;
Hooks hooks;

std::mutex override_mutex;
std::optional<std::optional<std::string>> override_slot;  // created on the first set

// Returns a copy so that the hooks run after the lock is released. A hook that itself calls
// set_hooks or request_menu_rebuild would otherwise lock the same non-recursive mutex twice.
Hooks current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks;
}

// "201", or "0" / "401 signed_out" for a failure.
std::string outcome_text(const std::expected<server::JsonReply, server::ServerError>& r) {
  if (r) return std::to_string(r->status);
  if (r.error().code) return fmt::format("{} {}", r.error().status, *r.error().code);
  return std::to_string(r.error().status);
}

}  // namespace

Json status_json(const AccountStatus& status) {
  Json out;
  out["signedIn"] = status.signed_in;
  if (status.person) {
    out["person"] = {{"id", status.person->id},
                     {"email", status.person->email},
                     {"name", status.person->name},
                     {"photoUrl", status.person->photo_url}};
  } else {
    out["person"] = nullptr;
  }
  out["error"] = status.error ? Json(*status.error) : Json(nullptr);
  return out;
}

AccountStatus current_status(std::optional<std::string> error) {
  auto person = clerk::signed_in_person();
  return {person.has_value(), std::move(person), std::move(error)};
}

AccountStatus status_now() {
  auto person = clerk::person_now();
  return {person.has_value(), std::move(person), std::nullopt};
}

void emit_account_changed(framework::App& app, const AccountStatus& status) {
  app.emit_to("main", "account-changed", status_json(status));
}

void notify_changed(framework::App& app, std::optional<std::string> error) {
  // Read once and used for the log, the page and sync's task, so the three agree even if the
  // account changes again meanwhile. This may wait for the keychain, so it does not belong on the
  // main thread.
  AccountStatus status = current_status(std::move(error));
  framework::log::info(kTarget, "account: {}{}", status.signed_in ? "signed in" : "signed out",
                       status.error ? fmt::format(" ({})", *status.error) : std::string());
  emit_account_changed(app, status);
  const Hooks h = current_hooks();
  if (!selftest::active() && h.account_changed_sync) h.account_changed_sync(app, status.signed_in);
  if (h.request_menu_rebuild) h.request_menu_rebuild();
}

Json registration_body() {
  return {{"name", server::computer_name()},
          {"platform", "linux"},
          {"app_version", server::app_version()},
          {"os_version", server::os_version()}};
}

void register_device() {
  auto token = clerk::session_token();
  // Two levels: fetching the token can fail, or succeed with no token. Either way there is nobody
  // to register for, and nothing is sent or logged.
  if (!token || !*token) return;
  const auto context = server::auth_context(**token);
  auto device = server::send_json(context, "POST", "v1/devices", registration_body());
  // Stays "-" when no time zone name is found and no PATCH goes out. The PATCH does not depend on
  // the POST's outcome, so a log line can read "(401 signed_out), time zone (200)".
  std::string zone_outcome = "-";
  if (auto zone = server::time_zone_name()) {
    auto patched = server::send_json(context, "PATCH", "v1/me", Json{{"timezone", *zone}});
    zone_outcome = outcome_text(patched);
  }
  framework::log::info(kTarget, "account: server told about this computer ({}), time zone ({})",
                       outcome_text(device), zone_outcome);
}

void set_hooks(Hooks h) {
  // Replaces all four hooks at once: a call after set_sync_hooks also overwrites sync's two
  // members with whatever h holds, empty ones included.
  std::lock_guard lock(hooks_mutex);
  hooks = std::move(h);
}

void set_sync_hooks(std::function<void(framework::App&, bool wipe)> sign_out_sync,
                    std::function<void(framework::App&, bool signed_in)> account_changed_sync) {
  std::lock_guard lock(hooks_mutex);
  hooks.sign_out_sync = std::move(sign_out_sync);
  hooks.account_changed_sync = std::move(account_changed_sync);
}

void request_menu_rebuild() {
  if (auto h = current_hooks(); h.request_menu_rebuild) h.request_menu_rebuild();
}

void show_main_window(framework::App& app) {
  if (auto h = current_hooks(); h.show_main_window) return h.show_main_window(app);
  lib::show_main_window(app);
}

bool is_sign_in_link(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  char *scheme = nullptr, *host = nullptr, *path = nullptr, *user = nullptr, *port = nullptr,
       *fragment = nullptr;
  // The flag lets curl parse a scheme it has no protocol for; without it the app's own scheme is
  // refused. The chain stops at the first failure, leaving the later pointers null.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
    // With flags 0 curl reports a part that is absent as an error, so CURLUE_OK means the link
    // really carries a user, a port or a fragment. The query is not looked at, which is how any
    // query passes.
    const bool extra = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK ||
                       curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK ||
                       curl_url_get(u, CURLUPART_FRAGMENT, &fragment, 0) == CURLUE_OK;
    // curl gives "/" for a link without a path. So "callback?x=1" passes, "callback/other" fails
    // on the path, and "callbacks" fails on the host although the text starts with the link.
    const std::string p = path;
    // The text itself must start with the link as written: no other spelling of it counts.
    ok = !extra && url.starts_with(clerk::kSignInLink) && std::string_view(scheme) == clerk::kAppId &&
         std::string_view(host) == "callback" && (p == "/" || p.empty());
  }
  // The parts are separate allocations owned by this function. Those not reached are still null,
  // which curl_free accepts.
  for (char* part : {scheme, host, path, user, port, fragment}) curl_free(part);
  curl_url_cleanup(u);
  return ok;
}

void handle_deep_link(framework::App& app, const std::string& url) {
  if (!is_sign_in_link(url)) {
    framework::log::info(kTarget, "deep link ignored (not the sign-in link)");
    return;
  }
  framework::log::info(kTarget, "deep link: Google sign-in came back");
  // The url is copied because the task can outlive the caller's string; app is held by reference
  // and must outlive the task.
  app.runtime().post_blocking([&app, url] { clerk::finish_google_sign_in(app, url); });
}

void listen_for_deep_links(framework::App& app) {
  auto* links = app.plugin<framework::DeepLinkPlugin>();
  if (!links) return;
  // The listener is in place before the launch links are read, so a link that arrives between the
  // two steps already has a receiver.
  links->listen([&app](const std::vector<std::string>& urls) {
    for (const auto& url : urls) handle_deep_link(app, url);
  });
  for (const auto& url : links->current()) handle_deep_link(app, url);
}

AccountStatus sign_out(framework::App& app, bool wipe) {
  // Runs before clerk::sign_out because sync's step may still need the session, which is gone
  // afterwards.
  if (auto h = current_hooks(); h.sign_out_sync) h.sign_out_sync(app, wipe);
  clerk::sign_out();
  std::error_code ec;
  // The name must match cache_file in account_photo.cpp, or the old picture stays on disk. Errors
  // go to ec and are dropped: a missing file is normal, and a failed removal must not stop the
  // sign-out.
  std::filesystem::remove(platform::paths::data_dir(config::kIdentifier) / "account-photo.json", ec);
  notify_changed(app, std::nullopt);
  return current_status();
}

std::optional<std::string> token_override() {
  std::lock_guard lock(override_mutex);
  // Not set yet and set to none look the same to the caller: both give none.
  if (!override_slot) return std::nullopt;
  return *override_slot;
}

void set_token_override(std::optional<std::string> token) {
  std::lock_guard lock(override_mutex);
  override_slot = std::move(token);
}

std::optional<std::string> env_token() {
  const char* value = std::getenv("BRISKLET_TOKEN");
  if (!value) return std::nullopt;
  std::string token(value);
  // Trimming serves only the blank test: "  " counts as no token, while " abc" is returned with
  // its space.
  if (!server::is_valid_utf8(token) || server::trim(token).empty()) return std::nullopt;
  if (server::has_control_chars(token)) {
    static std::once_flag warned;
    // is_signed_in comes through here at each call without an override, so the warning is limited
    // to one per run.
    std::call_once(warned, [] {
      framework::log::warn(kTarget, "account: BRISKLET_TOKEN holds control characters; ignored");
    });
    return std::nullopt;
  }
  return token;
}

bool is_signed_in() {
  if (token_override()) return true;
  if (env_token()) return true;
  return clerk::person_now().has_value();
}

void register_commands(lib::Commands& commands) {
  // Answers at once from status_now, which does not wait for the keychain. The other two commands
  // are tasks because they can wait for the keychain, the network or sync.
  commands.immediate("account_status",
                     [](framework::App&, const framework::Invoke&, const lib::Args&)
                         -> framework::CommandResult { return status_json(status_now()); });
  commands.task("sign_out",
                [](framework::App& app, const framework::Invoke&, const lib::Args& args)
                    -> framework::CommandResult {
                  // A missing "wipe" counts as false, so wiping has to be asked for.
                  return status_json(sign_out(app, args.optional_bool("wipe").value_or(false)));
                });
  commands.task("account_photo",
                [](framework::App&, const framework::Invoke&, const lib::Args&)
                    -> framework::CommandResult {
                  if (auto data = account_photo()) return Json(*data);
                  return nullptr;
                });
}

}  // namespace account
