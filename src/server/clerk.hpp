#pragma once
// The client of the hosted sign-in service (its frontend API in native-application mode):
// the process-wide sign-in state, the one request routine with the rotating client token,
// the keychain entry that keeps that token, session tokens, and the sign-in flows.
// Requests block the calling thread; callers run them as tasks of the blocking pool.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/encoding.hpp"
#include "framework/app.hpp"
#include "framework/json.hpp"
#include "platform/keychain.hpp"

namespace lib {
class Commands;
}

namespace clerk {

struct Person {
  std::string id, email, name, photo_url;
  bool operator==(const Person&) const = default;
};

struct EmailSignIn { std::string id; bool operator==(const EmailSignIn&) const = default; };
struct EmailSignUp { std::string id; bool operator==(const EmailSignUp&) const = default; };
struct GoogleSignIn { std::string id; bool operator==(const GoogleSignIn&) const = default; };
using PendingSignIn = std::variant<EmailSignIn, EmailSignUp, GoogleSignIn>;

struct SignInState {
  bool loaded = false;
  std::optional<PendingSignIn> pending;
  std::optional<std::string> client_token;
  std::optional<std::string> session_id;
  std::optional<Person> person;
  std::optional<std::string> jwt;
  std::uint64_t jwt_expiry = 0;
};

// Exclusive access to the state until this goes away. Never held across a request, a
// keychain call or a wait.
class StateLock {
 public:
  SignInState& operator*() const { return *state_; }
  SignInState* operator->() const { return state_; }

 private:
  friend StateLock lock_state();
  StateLock(std::unique_lock<std::mutex> lock, SignInState* state)
      : lock_(std::move(lock)), state_(state) {}
  std::unique_lock<std::mutex> lock_;
  SignInState* state_;
};
StateLock lock_state();

struct ClerkError {
  std::string code;
  std::string message;  // what the page is shown
  bool operator==(const ClerkError&) const = default;
};
ClerkError make_error(std::string code, std::string message);

// The sign-in app id: the "x-bundle-id" header, the keychain service of the client token
// and the scheme of the Google callback link.
inline constexpr std::string_view kAppId = "app.brisklet.desktop";
inline constexpr std::string_view kKeychainAccount = "clerk-client";
inline constexpr std::string_view kSignInLink = "app.brisklet.desktop://callback";
inline constexpr std::string_view kApiVersion = "2026-11-18";

// Overrides, set only by self-test mode: the whole "https://host" part of the service's
// address, and a marker that keeps the keychain untouched.
void set_base_override(std::string base);
void set_keychain_off();
bool keychain_off();
// "https://" + the frontend host decoded from the publishable key (or the default host).
std::string base_address();
// The deployment's publishable key of the sign-in service.
std::string_view publishable_key();
// The host inside a publishable key, none when it cannot be decoded.
std::optional<std::string> host_from_key(std::string_view key);

// The first call reads the client token from the keychain; later calls do nothing. A call
// while another thread reads waits for that read. The Secret Service can take any time to
// answer (a locked or hung keyring), so this runs on the blocking pool, never on the main
// thread: readers there use person_now().
void ensure_loaded();
// Whether the keychain read has been done.
bool loaded();
struct KeychainEntry {
  platform::Keychain* keychain;
  std::string service, account;
};
std::optional<KeychainEntry> keychain_entry();
void store_client_token(const std::string& token);

enum class Method { Get, Post };
struct FrontendRequest {
  Method method = Method::Get;
  std::string path;   // "/v1/client…"
  server::Pairs form;  // the body of a POST
  server::Pairs query;  // after "_is_native=true"
};
// The whole answer; the client object in it updates the sign-in state.
std::expected<framework::Json, ClerkError> frontend_request(const FrontendRequest& request);
// The answer's "response" member (null when missing).
std::expected<framework::Json, ClerkError> send(const FrontendRequest& request);
// Applies the client object of an answer to the state (used by frontend_request).
void update_from_answer(const FrontendRequest& request, const framework::Json& answer);
Person person_from_user(const framework::Json& user);

// A copy of the signed-in person (loading the state first), none when nobody is signed in.
// May wait for the keychain: for the blocking pool.
std::optional<Person> signed_in_person();
// The signed-in person as the state stands now, without loading it or waiting for a load
// in progress (none until the start-up load has read the keychain). For the main thread.
std::optional<Person> person_now();

// The bearer token of the maker's server: the self-test override, "BRISKLET_TOKEN", the
// cached session token while it has more than 10 s to live, else a fresh one. None when
// nobody is signed in.
std::expected<std::optional<std::string>, ClerkError> session_token();
std::uint64_t jwt_expiry(std::string_view token);

// E-mail code sign-in and sign-up.
std::expected<void, ClerkError> start_email_sign_in(std::string_view address);
std::expected<Person, ClerkError> verify_email_code(std::string_view code);
std::expected<Person, ClerkError> activate_session(const framework::Json& object);

// Google sign-in through the browser; the link back ends it.
std::expected<void, std::string> start_google_sign_in();
void finish_google_sign_in(framework::App& app, const std::string& url);
// The Google outcome without the announcement (for tests and finish_google_sign_in).
std::expected<Person, ClerkError> complete_google_sign_in(const std::string& url);
// The value of the first "rotating_token_nonce" of the link's query, as it stands there.
std::optional<std::string> nonce_of_link(std::string_view url);

// Start-up: reads the client once, registers the computer when signed in, announces.
void refresh_client(framework::App& app);
// The service's part of sign-out: removes the session there and forgets it here.
void sign_out();

// sign_in_email_start, sign_in_email_verify, sign_in_google.
void register_commands(lib::Commands& commands);

}  // namespace clerk
