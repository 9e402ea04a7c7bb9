/*
 * Builds a request to the maker's server, sends it while the caller waits, and turns the outcome
 * into a JSON reply or a ServerError. get_json and send_json both go through run, which needs a
 * session token, takes the address from base_url and adds the identity headers before the bearer
 * token. An HTTP error status still counts as a reply, so callers pass it to check_status to get a
 * body or a text for the page. The state shared between threads is the address override, kept
 * under a mutex, and one HTTP client made on first use.
 */
#include "server/server.hpp"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "framework/json.hpp"
#include "server/device.hpp"

namespace server {
namespace {

// The maker's server of this build.
constexpr std::string_view kBuiltInUrl = "https://api.brisklet.invalid";

// Guards url_override, which a request on another thread may read while it is being set.
std::mutex override_mutex;
std::optional<std::string> url_override;

std::string join(std::string_view path) { return fmt::format("{}/{}", base_url(), path); }

std::expected<JsonReply, ServerError> run(const AuthContext& context, std::string method,
                                          std::string_view path,
                                          const framework::Json* body,
                                          std::chrono::milliseconds timeout) {
  // Without a token nothing is sent. The error has the status and code of a signed-out answer, so
  // callers need no separate case for it.
  if (!context.session_token) return std::unexpected(signed_out_error());
  HttpRequest request;
  request.method = std::move(method);
  request.url = join(path);
  add_device_headers(request, context);
  request.timeout = timeout;
  request.headers.emplace_back("Authorization", "Bearer " + *context.session_token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    // Text read from the desktop can still hold bytes that are not UTF-8; writing them as
    // U+FFFD sends the request, where the strict writer would throw on this thread.
    request.body = body->dump(-1, ' ', false, framework::Json::error_handler_t::replace);
  }
  auto response = http_client().send(request);
  if (!response) {
    // Only a missing answer becomes a ServerError, with status 0. If the status arrived but the
    // body did not, the reply keeps that status with a null body, so a 200 still passes
    // check_status and yields null.
    if (response.error().kind == HttpError::Kind::NoAnswer)
      return std::unexpected(error_from_message(response.error().message));
    // The answer came but its body could not be read: it counts as no body.
    return JsonReply{response.error().status, nullptr};
  }
  JsonReply reply{response->status(), nullptr};
  auto parsed = framework::json::parse(response->body);
  // A body that does not parse, such as an HTML error page, leaves the null set above, and the
  // status is still reported.
  if (parsed) reply.body = std::move(*parsed);
  return reply;
}

}  // namespace

AuthContext auth_context(std::optional<std::string> session_token,
                         std::optional<std::string> ask_source) {
  return {device_id(), app_version(), std::move(session_token), std::move(ask_source)};
}

// Looks the address up afresh on each call and returns a copy, so a later override cannot change a
// string already in use. The override is returned exactly as set, so it must come without a
// trailing slash. An environment value that fails the test below is passed over silently in favour
// of the built-in address.
std::string base_url() {
  {
    std::lock_guard lock(override_mutex);
    if (url_override) return *url_override;
  }
  if (const char* env = std::getenv("BRISKLET_API_URL")) {
    std::string url(env);
    const bool https = url.starts_with("https://");
    const bool http = url.starts_with("http://");
    // Plain http would carry the bearer token in the clear: only to this machine.
    if (is_valid_utf8(url) && (https || (http && is_loopback_host(url_host(url).value_or(""))))) {
      while (!url.empty() && url.back() == '/') url.pop_back();
      return url;
    }
  }
  return std::string(kBuiltInUrl);
}

void set_base_url_override(std::string url) {
  std::lock_guard lock(override_mutex);
  url_override = std::move(url);
}

// The static is initialised once even when several threads make the first call together.
HttpClient& http_client() {
  // Never destroyed: requests may still run on other threads while the process exits.
  static HttpClient* client = new HttpClient(HttpClient::Settings{
      std::chrono::seconds(20), std::chrono::seconds(150), "http::client"});
  return *client;
}

void add_device_headers(HttpRequest& request, const AuthContext& context) {
  request.headers.emplace_back("X-Device-Id", context.device_id);
  request.headers.emplace_back("X-App-Version", context.app_version);
  if (auto hash = device_hash()) request.headers.emplace_back("X-Device-Hash", *hash);
  if (context.ask_source) request.headers.emplace_back("X-Ask-Source", *context.ask_source);
}

std::expected<JsonReply, ServerError> get_json(const AuthContext& context, std::string_view path) {
  return run(context, "GET", path, nullptr, std::chrono::seconds(20));
}

std::expected<JsonReply, ServerError> send_json(const AuthContext& context,
                                                std::string_view method, std::string_view path,
                                                const framework::Json& body) {
  return run(context, std::string(method), path, &body, std::chrono::seconds(30));
}

// A refusal that means signing in again is tested before the server's own message, so it becomes
// "sign_in" even when a message came too. For example, 403 with code "invalid_token" gives
// "sign_in", 500 with message "Busy" gives "Busy", and 502 with a null body gives the general
// sentence with 502 in it.
std::expected<framework::Json, std::string> check_status(std::uint16_t status,
                                                         const framework::Json& body) {
  if (status >= 200 && status <= 299) return body;
  const framework::Json* error = nullptr;
  if (body.is_object()) {
    auto it = body.find("error");
    if (it != body.end() && it->is_object()) error = &*it;
  }
  // A missing or non-string member reads as absent, so get never meets a wrong type and cannot
  // throw.
  auto member = [&](const char* key) -> std::optional<std::string> {
    if (!error) return std::nullopt;
    auto it = error->find(key);
    if (it == error->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto code = member("code");
  if (status == 401 || code == "signed_out" || code == "sign_in_required" ||
      code == "invalid_token")
    return std::unexpected(std::string("sign_in"));
  if (auto message = member("message")) return std::unexpected(*message);
  return std::unexpected(
      fmt::format("brisklet's server answered with status {}. Try again.", status));
}

ServerError signed_out_error() { return {"Sign in to ask.", "signed_out", 401}; }

ServerError error_from_message(std::string message) { return {std::move(message), std::nullopt, 0}; }

// Replaces whatever code the error had; the message and status stay.
ServerError mark_final(ServerError error) {
  error.code = "network_final";
  return error;
}

}  // namespace server
