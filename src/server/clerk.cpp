/*
 * Sends requests to the sign-in service and keeps the shared SignInState in step with the answers.
 * A request first makes sure the stored client token is loaded, goes out with it, takes over a
 * replacement from the answer's header, and on a 2xx status applies the client object to the
 * session, person and JWT. session_token works on that state and fetches a new JWT when the cached
 * one is about to run out. Threads reach the state through lock_state, holding the lock for short
 * copies and updates and letting go before network and keychain calls.
 */
#include "server/clerk.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "framework/json.hpp"
#include "config/context.hpp"
#include "framework/log.hpp"
#include "platform/clock.hpp"
#include "server/account.hpp"
#include "server/http_client.hpp"

namespace clerk {
namespace {

using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::clerk";

// Deployment settings: the publishable key names the frontend host ("auth.brisk.invalid"
// in base64 after the live prefix); the default host serves when the key cannot be read.
constexpr std::string_view kPublishableKey = "pk_live_YXV0aC5icmlzay5pbnZhbGlkJA";
constexpr std::string_view kDefaultHost = "auth.brisk.invalid";
constexpr std::string_view kLivePrefix = "pk_live_";
constexpr std::string_view kTestPrefix = "pk_test_";

std::mutex state_mutex;
SignInState& state() {
  static SignInState s;
  return s;
}

// Serialises the keychain read in ensure_loaded. It is taken before state_mutex and not while that
// one is held; the reverse order could deadlock.
std::mutex load_mutex;
std::atomic<bool> keychain_is_off{false};
std::mutex base_mutex;
std::optional<std::string> base_override;

// The sign-in service's own client, never destroyed (like the server's).
server::HttpClient& client() {
  static server::HttpClient* c = new server::HttpClient(server::HttpClient::Settings{
      std::chrono::seconds(15), std::chrono::seconds(30), "http::client"});
  return *c;
}

// A missing member, a non-string and a non-object all give none, while an empty string counts as
// present.
std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Returns a reference into the object, or to a static null that outlives the call, so lookups can
// be chained without checks. The object must outlive the result.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// The header value as text when it is all visible ASCII (and tabs).
bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return false;
  }
  return true;
}

// The service's codes whose messages are ours.
std::optional<std::string_view> fixed_message(std::string_view code) {
  if (code == "action_blocked")
    return "Sign-up was blocked from this network. Try signing up from another network (a phone "
           "works), then sign in here.";
  if (code == "too_many_requests") return "Too many tries. Wait a minute, then try again.";
  if (code == "form_identifier_not_found") return "There is no account with that email.";
  if (code == "verification_expired") return "That code has expired. Send a new one.";
  if (code == "form_code_incorrect") return "That code isn't right. Check the email and try again.";
  return std::nullopt;
}

// Only the first entry of "errors" is used. With no entry, first refers to the static null, so the
// code becomes "error" and the message falls back to the one with the status.
ClerkError error_of_answer(std::uint16_t status, const Json& body) {
  const Json& errors = member(body, "errors");
  const Json& first = errors.is_array() && !errors.empty() ? errors.front() : member(Json(), "");
  std::string code = text(first, "code").value_or("error");
  std::string message = text(first, "long_message")
                            .or_else([&] { return text(first, "message"); })
                            .value_or(fmt::format("The sign-in service answered with status {}.",
                                                  server::status_text(status)));
  // Our wording replaces the message but leaves the code as the service sent it, because
  // start_email_sign_in and session_token branch on codes.
  if (auto fixed = fixed_message(code)) message = std::string(*fixed);
  return {std::move(code), std::move(message)};
}

bool photo_ok(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().size() >= 8 &&
         value.get_ref<const std::string&>().starts_with("https://");
}

}  // namespace

// The mutex is not recursive: a thread that still holds a StateLock must not call this again, nor
// call anything that does, such as frontend_request.
StateLock lock_state() { return StateLock(std::unique_lock(state_mutex), &state()); }

ClerkError make_error(std::string code, std::string message) {
  return {std::move(code), std::move(message)};
}

void set_base_override(std::string base) {
  std::lock_guard lock(base_mutex);
  base_override = std::move(base);
}

void set_keychain_off() { keychain_is_off.store(true); }
bool keychain_off() { return keychain_is_off.load(); }

// A key without a known prefix is decoded as it stands. Padding is cut before decoding and
// trailing '$' signs after it; bad base64, invalid UTF-8 or nothing left gives none.
std::optional<std::string> host_from_key(std::string_view key) {
  while (key.starts_with(kLivePrefix)) key.remove_prefix(kLivePrefix.size());
  while (key.starts_with(kTestPrefix)) key.remove_prefix(kTestPrefix.size());
  while (key.ends_with('=')) key.remove_suffix(1);
  auto bytes = server::base64_decode(key);
  if (!bytes || !server::is_valid_utf8(*bytes)) return std::nullopt;
  std::string host = std::move(*bytes);
  while (!host.empty() && host.back() == '$') host.pop_back();
  if (host.empty()) return std::nullopt;
  return host;
}

std::string_view publishable_key() { return kPublishableKey; }

std::string base_address() {
  {
    std::lock_guard lock(base_mutex);
    // The override is used as it is, and request paths begin with "/", so it should not end in
    // one.
    if (base_override) return *base_override;
  }
  return "https://" + host_from_key(kPublishableKey).value_or(std::string(kDefaultHost));
}

// ensure_loaded and store_client_token both get their entry here, so the read and the write agree
// on service and account. None means the platform offers no keychain.
std::optional<KeychainEntry> keychain_entry() {
  platform::Keychain* k = platform::keychain();
  if (!k) return std::nullopt;
  return KeychainEntry{k, std::string(kAppId), std::string(kKeychainAccount)};
}

bool loaded() { return lock_state()->loaded; }

void ensure_loaded() {
  {
    auto s = lock_state();
    if (s->loaded) return;
  }
  // Only the read itself is under this lock, and the state's lock is never held across
  // it: readers of the state as it stands are not held up by a slow keychain.
  std::lock_guard once(load_mutex);
  {
    // Checked again because another thread may have finished the read while this one waited for
    // load_mutex.
    auto s = lock_state();
    if (s->loaded) return;
  }
  std::optional<std::string> token;
  if (!keychain_off()) {
    if (auto entry = keychain_entry()) {
      auto secret = entry->keychain->read(entry->service, entry->account);
      // A failed read, a missing entry and an empty secret all end as no token.
      if (secret && *secret && !(*secret)->empty()) token = std::move(**secret);
    }
  }
  auto s = lock_state();
  // Set even when no token was found, so a failed read is not tried again in this run. Both fields
  // change under one lock, so nobody sees loaded without its token.
  s->loaded = true;
  s->client_token = std::move(token);
}

void store_client_token(const std::string& token) {
  if (keychain_off()) return;
  auto entry = keychain_entry();
  if (!entry) return;
  // A failed write is only logged: frontend_request has already put the token in the state, so
  // this run goes on with it.
  if (auto written = entry->keychain->write(entry->service, entry->account, token); !written)
    framework::log::warn(kTarget, "clerk: keychain: {}", written.error());
}

Person person_from_user(const Json& user) {
  Person p;
  p.id = text(user, "id").value_or("");
  const Json& emails = member(user, "email_addresses");
  if (emails.is_array() && !emails.empty()) {
    const auto primary = text(user, "primary_email_address_id");
    // The first address stands in when no entry matches the primary id.
    const Json* chosen = &emails.front();
    for (const auto& e : emails)
      if (text(e, "id") == primary) {
        chosen = &e;
        break;
      }
    p.email = text(*chosen, "email_address").value_or("");
  }
  const auto first = text(user, "first_name").value_or("");
  const auto last = text(user, "last_name").value_or("");
  // Avoids a stray space: "Ann" and "" give "Ann", "Ann" and "Lee" give "Ann Lee", and two empty
  // parts give "".
  p.name = first.empty() ? last : (last.empty() ? first : first + " " + last);
  const Json& has_image = member(user, "has_image");
  // Only an explicit false rules the user's own image out; a missing or non-boolean "has_image"
  // still lets "image_url" be tried.
  const bool may_have = !(has_image.is_boolean() && !has_image.get<bool>());
  if (may_have && photo_ok(member(user, "image_url"))) {
    p.photo_url = member(user, "image_url").get<std::string>();
  } else if (const Json& accounts = member(user, "external_accounts"); accounts.is_array()) {
    // The first account with a usable address wins, and within one account "image_url" goes before
    // "avatar_url".
    for (const auto& a : accounts) {
      for (const char* key : {"image_url", "avatar_url"}) {
        if (photo_ok(member(a, key))) {
          p.photo_url = member(a, key).get<std::string>();
          break;
        }
      }
      // The break above leaves only the loop over the two keys; this one ends the search through
      // the accounts.
      if (!p.photo_url.empty()) break;
    }
  }
  return p;
}

// Answers carry the client beside "response", except that a GET of "/v1/client" may have it as the
// "response" itself. An answer with neither leaves the state as it was.
void update_from_answer(const FrontendRequest& request, const Json& answer) {
  const Json* client = nullptr;
  if (const Json& c = member(answer, "client"); c.is_object()) {
    client = &c;
  } else if (request.method == Method::Get && request.path == "/v1/client" && answer.is_object()) {
    if (const Json& r = member(answer, "response"); r.is_object()) client = &r;
  }
  if (!client) return;

  const Json* chosen = nullptr;
  if (const Json& sessions = member(*client, "sessions"); sessions.is_array()) {
    // The last active session is preferred; the first one with status "active" is taken only when
    // that id matches nothing.
    const auto last_active = text(*client, "last_active_session_id");
    for (const auto& s : sessions)
      if (text(s, "id") == last_active) {
        chosen = &s;
        break;
      }
    if (!chosen)
      for (const auto& s : sessions)
        if (text(s, "status") == "active") {
          chosen = &s;
          break;
        }
  }
  // A chosen session without a status counts as active.
  const bool active = chosen && text(*chosen, "status").value_or("active") == "active";
  auto s = lock_state();
  // No active session means signed out here. pending and client_token stay, so a sign-in still
  // waiting for its code can go on.
  if (!active) {
    s->session_id.reset();
    s->person.reset();
    s->jwt.reset();
    return;
  }
  std::string id = text(*chosen, "id").value_or("");
  // A cached JWT belongs to one session, so it goes when the id changes. This has to compare
  // before session_id is overwritten below.
  if (s->session_id != id) s->jwt.reset();
  if (auto jwt = text(member(*chosen, "last_active_token"), "jwt")) {
    // The expiry is read before the move empties the string.
    s->jwt_expiry = jwt_expiry(*jwt);
    s->jwt = std::move(*jwt);
  }
  s->person = person_from_user(member(*chosen, "user"));
  s->session_id = std::move(id);
}

// Expects a path without a query, since "?" and the query are appended here. Answers outside 2xx
// become errors and leave session and person alone, though a new client token is still kept.
std::expected<Json, ClerkError> frontend_request(const FrontendRequest& request) {
  ensure_loaded();
  std::optional<std::string> sent_token;
  {
    auto s = lock_state();
    // Copied so that the lock is free during the request and the answer's token can be compared
    // with the one sent.
    sent_token = s->client_token;
  }

  server::HttpRequest http;
  http.method = request.method == Method::Get ? "GET" : "POST";
  std::string query = "_is_native=true";
  if (!request.query.empty()) query += "&" + server::form_encode(request.query);
  http.url = base_address() + request.path + "?" + query;
  http.headers = {{"clerk-api-version", std::string(kApiVersion)},
                  {"x-mobile", "0"},
                  {"x-app-version", config::kVersion},
                  {"x-bundle-id", std::string(kAppId)}};
  if (sent_token) http.headers.emplace_back("Authorization", *sent_token);
  if (request.method != Method::Get) {
    http.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    http.body = server::form_encode(request.form);
  }

  auto response = client().send(http);
  // An answer that broke off still has a status, so it is judged by that status with a null body
  // instead of being reported as unreachable.
  if (!response && response.error().kind != server::HttpError::Kind::BrokeOff)
    return std::unexpected(
        make_error("network", "Couldn't reach the sign-in service: " + response.error().message));
  const std::uint16_t status = response ? response->status() : response.error().status;

  if (response) {
    // Taken before the status is checked, so a token that arrives with an error answer is not
    // lost. An unchanged token causes no keychain write.
    if (auto header = response->head.header("authorization"); header && is_visible_ascii(*header)) {
      std::string_view token = *header;
      while (token.starts_with("Bearer ")) token.remove_prefix(7);
      // A header trimmed down to the scheme word alone carries no token either.
      if (!token.empty() && token != "Bearer" && (!sent_token || *sent_token != token)) {
        std::string rotated(token);
        {
          auto s = lock_state();
          s->client_token = rotated;
        }
        store_client_token(rotated);
      }
    }
  }

  // Stays null when the body is not JSON; member and text find nothing in null, so an error page
  // still yields the general message with its status.
  Json body;
  if (response) {
    auto parsed = framework::json::parse(response->body);
    if (parsed) body = std::move(*parsed);
  }
  if (status < 200 || status > 299) return std::unexpected(error_of_answer(status, body));
  // Has to happen here, because send passes on only "response" and drops a client object beside
  // it.
  update_from_answer(request, body);
  return body;
}

std::expected<Json, ClerkError> send(const FrontendRequest& request) {
  auto answer = frontend_request(request);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return member(*answer, "response");
}

std::optional<Person> signed_in_person() {
  ensure_loaded();
  return person_now();
}

std::optional<Person> person_now() {
  auto s = lock_state();
  return s->person;
}

// Reads "exp" from the middle part: "aaa.bbb.ccc" gives the payload "bbb". Anything unreadable,
// negative or not an integer gives 0, which session_token treats as expired.
std::uint64_t jwt_expiry(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return 0;
  auto rest = token.substr(first + 1);
  auto payload = rest.substr(0, rest.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = server::base64_decode(payload, /*url_alphabet=*/true);
  if (!bytes) return 0;
  auto claims = framework::json::parse(*bytes).value_or(Json::value_t::discarded);
  if (claims.is_discarded() || !claims.is_object()) return 0;
  const Json& exp = member(claims, "exp");
  if (exp.is_number_unsigned()) return exp.get<std::uint64_t>();
  if (exp.is_number_integer() && exp.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(exp.get<std::int64_t>());
  return 0;
}

std::expected<std::optional<std::string>, ClerkError> session_token() {
  // Both overrides come before ensure_loaded, so a token from either needs no keychain read and no
  // request.
  if (auto token = account::token_override()) return token;
  if (auto token = account::env_token()) return token;
  ensure_loaded();
  std::optional<std::string> session_id, jwt;
  std::uint64_t expiry = 0;
  {
    auto s = lock_state();
    session_id = s->session_id;
    jwt = s->jwt;
    expiry = s->jwt_expiry;
  }
  // Being signed out is a successful result holding no token, distinct from the errors below.
  if (!session_id) return std::optional<std::string>();
  const auto since_epoch = platform::clock().wall().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 counts as 0; a direct cast would turn the negative value into a huge
  // one.
  const std::uint64_t now = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
  // With now at 1000, an expiry of 1011 is reused while 1010 fetches a new token, leaving the
  // caller time to use it.
  if (jwt && expiry > now + 10) return jwt;

  FrontendRequest request{Method::Post,
                          fmt::format("/v1/client/sessions/{}/tokens",
                                      server::form_encode(*session_id)),
                          {},
                          {}};
  auto answer = frontend_request(request);
  if (!answer) {
    const auto& code = answer.error().code;
    // These codes mean the session itself is gone, so it is forgotten here. Other failures, such
    // as "network", keep it and a later call can try again.
    if (code == "authentication_invalid" || code == "resource_not_found" ||
        code.starts_with("session")) {
      auto s = lock_state();
      s->session_id.reset();
      s->person.reset();
      s->jwt.reset();
    }
    return std::unexpected(std::move(answer.error()));
  }
  // The token may be at the top level or under "response", which is why this calls
  // frontend_request and not send.
  auto token = text(*answer, "jwt").or_else([&] { return text(member(*answer, "response"), "jwt"); });
  if (!token) return std::unexpected(make_error("no_token", "The sign-in service sent no token."));
  {
    auto s = lock_state();
    s->jwt = *token;
    s->jwt_expiry = jwt_expiry(*token);
  }
  return token;
}

}  // namespace clerk
