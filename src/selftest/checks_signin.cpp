/*
 * Runs the sign-in paths one after another: email code, an ask made while signed in, sign-out,
 * then Google through a deep link. The app's own sign-in calls are made, and the verdicts come
 * from what the mock logged, the tokens it handed out and the person now signed in. The rows
 * depend on their order, since the ask needs the email session and the last verdict reads the log
 * gathered by the rows before it. Tokens go into the report as a length and a fingerprint. At the
 * end the session is closed and the fixed test token is put in force.
 */
#include "selftest/checks_signin.hpp"

#include <fmt/format.h>

#include <thread>

#include "asking/ask.hpp"
#include "asking/askmode.hpp"
#include "asking/card.hpp"
#include "framework/app.hpp"
#include "framework/json.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/server.hpp"
#include "services/main_window.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Follows the keys down through nested objects. A missing key, a step that is not an object or a
// final value other than the boolean true gives false, so odd replies need no handling by the
// caller.
bool is_true_at(const json& body, std::initializer_list<std::string_view> path) {
  const json* at = &body;
  for (auto key : path) {
    if (!at->is_object()) return false;
    auto it = at->find(key);
    if (it == at->end()) return false;
    at = &*it;
  }
  return at->is_boolean() && at->get<bool>();
}

std::string debug_person(const std::optional<clerk::Person>& person) {
  if (!person) return "None";
  return fmt::format("Some(Person {{ id: {}, email: {}, name: {}, photo_url: {} }})",
                     debug_quoted(person->id), debug_quoted(person->email),
                     debug_quoted(person->name), debug_quoted(person->photo_url));
}

std::string debug_person_result(const std::expected<clerk::Person, clerk::ClerkError>& result) {
  if (result) return fmt::format("Ok({})", debug_person(*result));
  return fmt::format("Err(ClerkError {{ code: {}, message: {} }})", debug_quoted(result.error().code),
                     debug_quoted(result.error().message));
}

// Returns a copy made under the lock, so it can be searched while the mock keeps logging.
std::vector<std::string> signin_log(const CheckContext& c) {
  std::lock_guard lock(c.mock.signin->mutex);
  return c.mock.signin->log;
}

}  // namespace

// ---- Verdicts -------------------------------------------------------------------------------

std::string secret_note(std::string_view secret) {
  std::uint32_t h = 2166136261u;  // FNV-1a: enough to tell two values apart, not to recover one
  // Read as unsigned char, so bytes above 127 are not sign-extended before the xor. The
  // multiplication wraps at 32 bits, as this hash expects.
  for (unsigned char ch : secret) {
    h ^= ch;
    h *= 16777619u;
  }
  // An empty text gives "0 bytes, fingerprint 811c9dc5", the start value unchanged.
  return fmt::format("{} bytes, fingerprint {:08x}", secret.size(), h);
}

// Everything after the first " auth=" is replaced, so the token must be the last thing on the
// line. "GET /x auth=abc" becomes "GET /x auth=<3 bytes, fingerprint ...>"; a line without a value
// stays as it is.
std::string redact_auth(std::string_view line) {
  auto at = line.find(" auth=");
  if (at == std::string_view::npos) return std::string(line);
  const auto value = line.substr(at + 6);
  if (value.empty()) return std::string(line);
  return fmt::format("{} auth=<{}>", line.substr(0, at), secret_note(value));
}

// Both sign-in ways must be on. The home address only goes into the success text and may be empty.
CheckResult judge_environment(const json& body) {
  const bool google = is_true_at(body, {"user_settings", "social", "oauth_google", "enabled"});
  const bool email =
      is_true_at(body, {"user_settings", "attributes", "email_address", "used_for_first_factor"});
  std::string home;
  if (body.is_object())
    if (auto config = body.find("display_config"); config != body.end() && config->is_object())
      if (auto url = config->find("home_url"); url != config->end() && url->is_string())
        home = url->get<std::string>();
  if (google && email) return fmt::format("Google + email code on ({})", home);
  return fail_with(fmt::format("google {}, email code {}", google, email));
}

CheckResult judge_session_header(std::string_view header, const std::vector<std::string>& tokens,
                                 std::string_view drawn) {
  const std::string_view token = header.starts_with("Bearer ") ? header.substr(7) : std::string_view();
  // The test for an empty token keeps a missing or different header from matching an empty entry
  // in the list.
  for (const auto& t : tokens)
    if (!token.empty() && token == t) return fmt::format("{}; Bearer = the session's token", drawn);
  std::string carried;
  // Tells apart the ways to fail: nothing sent, the fixed token still in use, or some other value,
  // which is shown only as a fingerprint.
  if (header.empty()) carried = "no authorization";
  else if (token == kTestToken) carried = "the fixed test token";
  else carried = fmt::format("an authorization of {}", secret_note(header));
  return fail_with(fmt::format("the ask carried {}, not a session token ({} handed out)", carried,
                               tokens.size()));
}

// Fails only when no logged call carried the nonce. Whether the token rotated is reported but does
// not change the verdict.
CheckResult judge_google_log(std::string_view email, const std::vector<std::string>& log,
                             const std::optional<std::string>& rotated_token) {
  const std::string nonce_pair = fmt::format("rotating_token_nonce={}", kGoogleNonce);
  // The log's size stands for "not found", as no valid index can equal it.
  std::size_t first = log.size();
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].find(nonce_pair) != std::string::npos) {
      first = i;
      break;
    }
  if (first == log.size()) return fail_with("the nonce was not sent");
  // Rotated only when the mock made a new client token at that completion and a later call
  // came with exactly that token.
  bool rotated = false;
  if (rotated_token && !rotated_token->empty()) {
    // Matching " auth=" plus the token at the line's end demands the whole value, so a longer
    // token that merely ends the same way does not count.
    const std::string with = " auth=" + *rotated_token;
    // Starts after the completion call, since only a later call can show that the new token was
    // taken up.
    for (std::size_t i = first + 1; i < log.size() && !rotated; ++i)
      rotated = log[i].ends_with(with);
  }
  // The text must keep ending in the true or false value: the wait in the Google row looks for
  // "true" at its end.
  return fmt::format("signed in as {}; client token rotated: {}", email, rotated);
}

CheckResult judge_native_calls(const std::vector<std::string>& log) {
  // An empty log fails, as it would prove nothing about the calls.
  bool all = !log.empty();
  for (const auto& line : log) all = all && line.find("_is_native=true") != std::string::npos;
  if (all) return fmt::format("{} calls with _is_native=true", log.size());
  std::string list = "[";
  for (std::size_t i = 0; i < log.size(); ++i)
    list += (i ? ", " : "") + debug_quoted(redact_auth(log[i]));
  return fail_with(list + "]");
}

// ---- The checks -----------------------------------------------------------------------------

CheckResult check_signin_service(std::string_view publishable_key) {
  const std::string host = clerk::host_from_key(publishable_key).value_or("");
  server::HttpRequest request;
  request.url = fmt::format("https://{}/v1/environment?_is_native=true", host);
  request.headers = {{"clerk-api-version", std::string(clerk::kApiVersion)}};
  request.timeout = 15s;  // offline, this row must not hold the run up
  auto response = server::http_client().send(request, {}, 4 * 1024 * 1024);
  if (!response) return fail_with(response.error().message);
  // Parsed before the status is looked at, so an error reply that is not JSON is reported as a
  // parse error.
  auto body = framework::json::parse<nlohmann::json>(response->body);
  if (!body) return fail_with(body.error());
  if (response->status() < 200 || response->status() > 299)
    return fail_with(fmt::format("status {}", response->status()));
  return judge_environment(*body);
}

// The wrong code goes first, so the row also shows that the pending sign-in survives a mistake and
// still accepts the right code.
CheckResult check_email_signup() {
  if (auto started = clerk::start_email_sign_in(kEmailAddress); !started)
    return fail_with(started.error().message);
  auto wrong = clerk::verify_email_code("000000");
  // An accepted wrong code ends the test at its first half, so error() is read only when there is
  // one.
  if (wrong || wrong.error().code != "form_code_incorrect")
    return fail_with(fmt::format("a wrong code gave {}", debug_person_result(wrong)));
  auto right = clerk::verify_email_code(kAcceptedCode);
  if (!right) return fail_with(right.error().message);
  return fmt::format("signed up as {}; a wrong code says \"{}\"", right->email, wrong.error().message);
}

// Only a successful answer without a token passes. A token still there fails, and so does an
// error, because it does not show that the session is gone.
CheckResult check_sign_out() {
  clerk::sign_out();
  auto token = clerk::session_token();
  if (token && !*token) return std::string("signed out, no token");
  if (token) return fail_with(fmt::format("still a token: Ok(Some(<{}>))", secret_note(**token)));
  return fail_with(fmt::format("still a token: Err({})", debug_quoted(token.error().message)));
}

// Starts the browser sign-in, then hands the app the fixed link as if the browser had come back.
// An empty text means success, and signing in may finish later, so the caller polls.
CheckResult start_google(framework::App& app) {
  if (auto started = clerk::start_google_sign_in(); !started) return fail_with(started.error());
  account::handle_deep_link(app, std::string(kGoogleLink));
  return std::string();
}

CheckResult final_sign_out() {
  clerk::sign_out();
  return std::string();
}

// ---- The rows -------------------------------------------------------------------------------

Flow signin_rows(CheckContext& c) {
  {
    const auto start = Clock::now();
    // Asks the host named in the publishable key, so the result depends on the network; it is
    // recorded as a soft row.
    record_soft(c.report, "Clerk production instance answers", start,
                check_signin_service(clerk::publishable_key()));
  }
  {
    const auto start = Clock::now();
    record(c.report, "Email code: a new email signs up", start, check_email_signup());
    // The person is read back and announced, so the rest of the app learns of a sign-in made here
    // by direct calls.
    auto person = clerk::signed_in_person();
    account::emit_account_changed(c.app, account::AccountStatus{person.has_value(), person, std::nullopt});
  }
  {
    const auto start = Clock::now();
    auto result = [&]() -> CheckResult {
      // The count doubles as an index: with 5 requests before, requests[5] is the first one this
      // ask sent.
      const auto before = model_requests(*c.mock.requests).size();
      ask::start(c.app, std::string(kSignedInQuestion), askmode::current(c.app));
      auto drawn = wait_card_drawn(c.app, kSignedInQuestion);
      if (!drawn) return drawn;
      const auto requests = model_requests(*c.mock.requests);
      std::string header;
      if (before < requests.size())
        if (auto it = requests[before].headers.find("authorization"); it != requests[before].headers.end())
          header = it->second;
      // Read after the drawing, so a token handed out for this very ask is in the list.
      std::vector<std::string> tokens;
      {
        std::lock_guard lock(c.mock.signin->mutex);
        tokens = c.mock.signin->tokens;
      }
      return judge_session_header(header, tokens, *drawn);
    }();
    record(c.report, "Signed in: the ask carries the session token", start, result);
    if (auto card_window = c.app.window("card")) {
      card::reset(c.app);
      card_window->hide();
    }
    lib::show_main_window(c.app);
    pause(400ms);
  }
  {
    const auto start = Clock::now();
    record_soft(c.report, "Main window picture (signed in)", start,
                window_picture(c.report.folder, c.app, "main", "main-signed-in.png"));
  }
  {
    const auto start = Clock::now();
    // Ends the email session, so the Google row starts signed out.
    record(c.report, "Sign out", start, check_sign_out());
  }
  {
    const auto start = Clock::now();
    auto result = [&]() -> CheckResult {
      if (auto started = start_google(c.app); !started) return started;
      const auto deadline = Clock::now() + 10s;
      std::optional<clerk::Person> person;
      while (true) {
        // The clock is read before the person, so a sign-in found during the last look still
        // counts even if that look ran past the deadline.
        const auto now = Clock::now();
        person = clerk::signed_in_person();
        if (person && person->email.size() >= 6 && person->email.starts_with("google")) break;
        if (now >= deadline)
          return fail_with(fmt::format("not signed in after the deep link: {}", debug_person(person)));
        pause(100ms);
      }
      std::optional<std::string> rotated;
      {
        std::lock_guard lock(c.mock.signin->mutex);
        rotated = c.mock.signin->rotated_token;
      }
      // Let the completion's own follow-up calls (the session token) reach the mock first.
      const auto settle = Clock::now() + 2s;
      // Reads the log until rotation shows or two seconds pass. The final judgement then stands
      // either way, so a token that did not rotate costs time but does not fail the row.
      auto log = signin_log(c);
      while (!judge_google_log(person->email, log, rotated).value_or("").ends_with("true") &&
             Clock::now() < settle) {
        pause(100ms);
        log = signin_log(c);
      }
      return judge_google_log(person->email, log, rotated);
    }();
    record(c.report, "Google: browser + deep link back", start, result);
  }
  {
    const auto start = Clock::now();
    // Runs after the other sign-in rows, so that the log holds their calls as well.
    record(c.report, "Every Clerk call is a native one", start, judge_native_calls(signin_log(c)));
  }
  (void)final_sign_out();
  // Comes after the sign-out, so whatever runs next uses the fixed token; invite_asks_the_server
  // accepts no other.
  account::set_token_override(std::string(kTestToken));
  return Flow::Next;
}

}  // namespace selftest
