#pragma once
// The client of the maker's server: its address, the shared HTTP client, the identity of a
// request and its headers, the two JSON request functions and the error of every call.
// Requests block the calling thread; callers run them as tasks of the blocking pool.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "server/http_client.hpp"

namespace server {

// The identity of one request (or one task's requests).
struct AuthContext {
  std::string device_id;
  std::string app_version;
  std::optional<std::string> session_token;
  // "X-Ask-Source": "mark", "typed" or "hq-flat"; none for the account's own requests.
  std::optional<std::string> ask_source;
};

// An identity from this installation's device id and version.
AuthContext auth_context(std::optional<std::string> session_token,
                         std::optional<std::string> ask_source = std::nullopt);

// The failure of every call to the maker's server. Never shown to a page as it is.
struct ServerError {
  std::string message;              // one sentence for the user
  std::optional<std::string> code;  // "signed_out", "invalid_token", "network_final", or the server's
  std::uint16_t status = 0;         // 0 when no answer arrived
  bool operator==(const ServerError&) const = default;
};

struct JsonReply {
  std::uint16_t status = 0;
  framework::Json body;  // null when the body was empty or not JSON
};

// The origin of the maker's server without a trailing slash: the override, else
// "BRISKLET_API_URL" when it is https (or http to a loopback host), else the built-in one.
std::string base_url();
// Set only by self-test mode, to its local mock.
void set_base_url_override(std::string url);

// The one client for the maker's server (and the downloads that go with it): connect
// time-out 20 s, whole-request time-out 150 s unless a request sets its own.
HttpClient& http_client();

// "X-Device-Id", "X-App-Version", "X-Device-Hash" (when known), "X-Ask-Source" (when set).
void add_device_headers(HttpRequest& request, const AuthContext& context);

// GET base + "/" + path (20 s). Any status is returned; the caller judges it.
std::expected<JsonReply, ServerError> get_json(const AuthContext& context, std::string_view path);
// `method` base + "/" + path with `body` as JSON (30 s).
std::expected<JsonReply, ServerError> send_json(const AuthContext& context,
                                                std::string_view method, std::string_view path,
                                                const framework::Json& body);

// The body of a 2xx answer, else the text for the page ("sign_in" when the user must
// sign in).
std::expected<framework::Json, std::string> check_status(std::uint16_t status,
                                                         const framework::Json& body);

ServerError signed_out_error();
ServerError error_from_message(std::string message);
ServerError mark_final(ServerError error);

}  // namespace server
