#pragma once
// The mock of the hosted sign-in service's frontend API: one client, at most one session,
// a fixed test user, e-mail codes, the Google round trip, session tokens and sign-out, and a
// log of every call for the sign-in checks.
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace selftest {

struct SignInMock {
  std::mutex mutex;
  std::vector<std::string> log;     // "{method} {target} auth={authorization}"
  std::vector<std::string> tokens;  // session tokens handed out
  std::optional<std::pair<std::string, std::string>> session;  // id, e-mail address
  std::uint32_t clients = 0;
  std::uint32_t token_count = 0;
  // The client token made by the last Google completion that carried a nonce.
  std::optional<std::string> rotated_token;
};

inline constexpr std::string_view kEmailAddress = "new-tester@example.com";
inline constexpr std::string_view kGoogleAddress = "google.person@example.com";
inline constexpr std::string_view kNewGoogleAddress = "google.newcomer@example.com";
inline constexpr std::string_view kAcceptedCode = "581603";
inline constexpr std::string_view kClientTokenPrefix = "client-";

// A finished reply of the mock.
struct SignInReply {
  int status = 200;
  std::string body;
  std::optional<std::string> client_token;  // the "Authorization" header of the reply
  std::string http_text() const;
};

// Answers one call. `target` is what follows "/clerk"; `headers` have lower-case names.
SignInReply answer_signin(SignInMock& mock, std::string_view method, std::string_view target,
                          const std::map<std::string, std::string>& headers,
                          std::string_view body);
// Answers and writes the reply to `fd`.
std::expected<void, std::string> mock_signin(int fd, std::string_view method,
                                             std::string_view target,
                                             const std::map<std::string, std::string>& headers,
                                             std::string_view body, SignInMock& mock);

// The client object for the current session (or none).
nlohmann::json mock_client(const SignInMock& mock);
// The value of the first "name=value" pair named `name`; "%40" read as "@", "+" as a space.
std::string form_field(std::string_view body, std::string_view name);
// Whether a query holds a "rotating_token_nonce" pair with a value.
bool has_nonce(std::string_view query);
std::int64_t unix_seconds();
std::string base64url(std::string_view bytes);

}  // namespace selftest
