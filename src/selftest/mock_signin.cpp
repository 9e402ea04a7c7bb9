#include "selftest/mock_signin.hpp"

#include <fmt/format.h>

#include <chrono>

#include "selftest/mock_server.hpp"

namespace selftest {
namespace {

using nlohmann::json;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool ends_with_step(std::string_view path, std::string_view a, std::string_view b) {
  return path.size() >= 21 && (path.ends_with(a) || path.ends_with(b));
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Unprocessable Entity";
  }
}

}  // namespace

std::string SignInReply::http_text() const {
  std::string auth = client_token ? fmt::format("Authorization: {}\r\n", *client_token) : "";
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\n{}Content-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, reason(status), auth, body.size(), body);
}

std::string form_field(std::string_view body, std::string_view name) {
  while (true) {
    auto amp = body.find('&');
    auto pair = body.substr(0, amp);
    auto eq = pair.find('=');
    auto key = pair.substr(0, eq);
    if (key == name) {
      std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      value = replace_all(std::move(value), "%40", "@");
      return replace_all(std::move(value), "+", " ");
    }
    if (amp == std::string_view::npos) return {};
    body.remove_prefix(amp + 1);
  }
}

bool has_nonce(std::string_view query) {
  while (true) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    if (pair.starts_with("rotating_token_nonce=") && pair.size() > 21) return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

std::int64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : s;
}

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

json mock_client(const SignInMock& mock) {
  if (!mock.session) return {{"last_active_session_id", nullptr}, {"sessions", json::array()}};
  const auto& [id, address] = *mock.session;
  json user = {{"id", "user_test"},
               {"first_name", "Test"},
               {"primary_email_address_id", "idn_1"},
               {"email_addresses", json::array({{{"id", "idn_1"}, {"email_address", address}}})}};
  return {{"last_active_session_id", id},
          {"sessions", json::array({{{"id", id}, {"status", "active"}, {"user", user}}})}};
}

SignInReply answer_signin(SignInMock& mock, std::string_view method, std::string_view target,
                          const std::map<std::string, std::string>& headers,
                          std::string_view body) {
  auto found = headers.find("authorization");
  const std::string auth = found == headers.end() ? "" : found->second;
  std::lock_guard lock(mock.mutex);
  mock.log.push_back(fmt::format("{} {} auth={}", method, target, auth));

  auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);

  SignInReply reply;
  auto new_client = [&] { reply.client_token = fmt::format("{}{}", kClientTokenPrefix, ++mock.clients); };
  if (auth.empty()) new_client();

  auto error = [&](int status, std::string_view code, std::string_view message) {
    reply.status = status;
    reply.body = json{{"errors", json::array({{{"code", code}, {"message", message}}})}}.dump();
    return reply;
  };
  auto answer = [&](json response) {
    reply.body = json{{"response", std::move(response)}, {"client", mock_client(mock)}}.dump();
    return reply;
  };

  const bool get = method == "GET", post = method == "POST";
  if (get && path == "/v1/client") return answer(mock_client(mock));
  if (get && path == "/v1/client/sign_ins/sia_google") {
    // Any nonce the link carried completes the sign-in and rotates the client token, as
    // the real service does; the application's link decides the value, not the mock.
    if (has_nonce(query)) {
      new_client();
      mock.rotated_token = reply.client_token;
      mock.session = {"sess_google", std::string(kGoogleAddress)};
      return answer({{"id", "sia_google"},
                     {"status", "complete"},
                     {"created_session_id", "sess_google"},
                     {"first_factor_verification", {{"status", "verified"}}}});
    }
    return answer({{"id", "sia_google"},
                   {"status", "needs_first_factor"},
                   {"first_factor_verification", {{"status", "transferable"}}}});
  }
  if (post && path == "/v1/client/sign_ins") {
    if (form_field(body, "strategy") == "oauth_google")
      return answer(
          {{"id", "sia_google"},
           {"status", "needs_first_factor"},
           {"first_factor_verification",
            {{"status", "unverified"},
             {"external_verification_redirect_url",
              "https://accounts.google.com/o/oauth2/v2/auth?selftest=1"}}}});
    if (form_field(body, "identifier").starts_with("new-"))
      return error(422, "form_identifier_not_found", "Couldn't find your account.");
    return answer({{"id", "sia_email"},
                   {"status", "needs_first_factor"},
                   {"supported_first_factors",
                    json::array({{{"strategy", "email_code"}, {"email_address_id", "idn_1"}}})}});
  }
  if (post && path == "/v1/client/sign_ups") {
    if (form_field(body, "transfer") == "true") {
      mock.session = {"sess_google_new", std::string(kNewGoogleAddress)};
      return answer(
          {{"id", "sua_t"}, {"status", "complete"}, {"created_session_id", "sess_google_new"}});
    }
    return answer({{"id", "sua_email"},
                   {"status", "missing_requirements"},
                   {"unverified_fields", json::array({"email_address"})}});
  }
  if (post && ends_with_step(path, "/prepare_first_factor", "/prepare_verification"))
    return answer({{"id", "x"}, {"status", "needs_first_factor"}});
  if (post && ends_with_step(path, "/attempt_first_factor", "/attempt_verification")) {
    if (form_field(body, "code") != kAcceptedCode)
      return error(422, "form_code_incorrect", "Incorrect code");
    mock.session = {"sess_email", std::string(kEmailAddress)};
    return answer({{"id", "s"}, {"status", "complete"}, {"created_session_id", "sess_email"}});
  }
  if (post && path.starts_with("/v1/client/sessions/") && path.ends_with("/tokens")) {
    ++mock.token_count;
    // "exp" before "n": written by hand, since the JSON writer sorts keys.
    const auto payload = fmt::format("{{\"exp\":{},\"n\":{}}}", unix_seconds() + 60, mock.token_count);
    auto token = fmt::format("eyJhbGciOiJSUzI1NiJ9.{}.sig", base64url(payload));
    mock.tokens.push_back(token);
    reply.body = json{{"object", "token"}, {"jwt", token}}.dump();
    return reply;
  }
  if (post && path.starts_with("/v1/client/sessions/") && path.ends_with("/remove")) {
    mock.session.reset();
    return answer({{"status", "removed"}});
  }
  return error(404, "resource_not_found", "not found");
}

std::expected<void, std::string> mock_signin(int fd, std::string_view method,
                                             std::string_view target,
                                             const std::map<std::string, std::string>& headers,
                                             std::string_view body, SignInMock& mock) {
  auto reply = answer_signin(mock, method, target, headers, body);  // unlocked again here
  return write_all(fd, reply.http_text());
}

}  // namespace selftest
