// The sign-in flows: e-mail code (sign-in or sign-up), Google through the browser and the
// link back, the start-up refresh and the service's part of sign-out.
#include <fmt/format.h>

#include "framework/log.hpp"
#include "platform/opener.hpp"
#include "base/selftest_mode.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "base/commands.hpp"

namespace clerk {
namespace {

using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::clerk";

// Gives "" when the answer has no string id.
std::string id_of(const Json& object) {
  if (object.is_object())
    if (auto it = object.find("id"); it != object.end() && it->is_string())
      return it->get<std::string>();
  return "";
}

// Same contract as the helper in clerk.cpp: the result points into the object or at a static null,
// so the object must stay alive while it is used.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::optional<std::string> text(const Json& object, const char* key) {
  const Json& v = member(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// An id from the service as one path segment: it can never add segments or a query.
std::string segment(const std::string& id) { return server::form_encode(id); }

// The query stays empty; frontend_request adds the part that each request carries.
FrontendRequest post(std::string path, server::Pairs form) {
  return {Method::Post, std::move(path), std::move(form), {}};
}

// The Google page to open: only an https address is handed to the browser.
std::optional<std::string> browser_address(const Json& answer) {
  // The answers that create and that prepare a sign-in are both read at this place, so
  // start_google_sign_in can use this for either.
  auto url = text(member(answer, "first_factor_verification"), "external_verification_redirect_url");
  if (!url || !url->starts_with("https://")) return std::nullopt;
  return url;
}

}  // namespace

// Takes two steps: create the attempt, then ask for the code to be sent. pending is set only after
// both succeed, so a failure leaves an earlier attempt in place.
std::expected<void, ClerkError> start_email_sign_in(std::string_view typed) {
  const std::string address(server::trim(typed));
  // Only the '@' is tested, to spare a request for plain typing slips; the service judges the
  // rest.
  if (address.find('@') == std::string::npos)
    return std::unexpected(make_error("form_param_format_invalid", "Enter an email address."));

  auto sign_in = send(post("/v1/client/sign_ins", {{"identifier", address}}));
  // Relies on the service's code coming through unchanged, even though its message has been
  // replaced with ours.
  if (!sign_in && sign_in.error().code == "form_identifier_not_found") {
    // No account has this address yet: sign up instead, with the same code step.
    auto sign_up = send(post("/v1/client/sign_ups", {{"email_address", address}}));
    if (!sign_up) return std::unexpected(std::move(sign_up.error()));
    const std::string id = id_of(*sign_up);
    auto prepared = send(post(fmt::format("/v1/client/sign_ups/{}/prepare_verification", segment(id)),
                              {{"strategy", "email_code"}}));
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // The type stored here decides which path verify_email_code uses: sign-ups and sign-ins have
    // different attempt endpoints.
    lock_state()->pending = EmailSignUp{id};
    return {};
  }
  if (!sign_in) return std::unexpected(std::move(sign_in.error()));

  const std::string id = id_of(*sign_in);
  // Points into *sign_in, which lives until the function returns, so it stays valid after the
  // loop.
  const Json* factor = nullptr;
  if (const Json& factors = member(*sign_in, "supported_first_factors"); factors.is_array())
    for (const auto& f : factors)
      if (text(f, "strategy") == "email_code") {
        factor = &f;
        break;
      }
  // The account exists but does not offer "email_code", for instance when it has only other
  // strategies, so no code can be sent.
  if (!factor)
    return std::unexpected(
        make_error("strategy_unavailable", "Email codes are not turned on for this account."));
  const std::string address_id = text(*factor, "email_address_id").value_or("");
  auto prepared = send(post(fmt::format("/v1/client/sign_ins/{}/prepare_first_factor", segment(id)),
                            {{"strategy", "email_code"}, {"email_address_id", address_id}}));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  lock_state()->pending = EmailSignIn{id};
  return {};
}

// A wrong code leaves pending alone, so the user can type another one for the same attempt. It is
// cleared in activate_session once a session was created.
std::expected<Person, ClerkError> verify_email_code(std::string_view typed) {
  const std::string code(server::trim(typed));
  // The temporary lock ends with this statement; working on a copy lets send take the lock again
  // below.
  std::optional<PendingSignIn> pending = lock_state()->pending;
  std::string path;
  if (pending && std::holds_alternative<EmailSignIn>(*pending)) {
    path = fmt::format("/v1/client/sign_ins/{}/attempt_first_factor",
                       segment(std::get<EmailSignIn>(*pending).id));
  } else if (pending && std::holds_alternative<EmailSignUp>(*pending)) {
    path = fmt::format("/v1/client/sign_ups/{}/attempt_verification",
                       segment(std::get<EmailSignUp>(*pending).id));
  } else {
    // Reached with nothing pending and also with a Google sign-in pending, which has no code to
    // check.
    return std::unexpected(make_error("no_pending", "Send a code first."));
  }
  auto answer = send(post(std::move(path), {{"strategy", "email_code"}, {"code", code}}));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return activate_session(*answer);
}

// Expects the "response" of a sign-in or sign-up attempt. Success needs the status "complete" and
// a person in the state.
std::expected<Person, ClerkError> activate_session(const Json& object) {
  const auto status = text(object, "status");
  // The status doubles as the error code. A missing one differs from "complete" too and is shown
  // as "unknown".
  if (status != "complete") {
    const std::string shown = status.value_or("unknown");
    return std::unexpected(
        make_error(shown, fmt::format("Sign-in isn't finished ({}). Try again.", shown)));
  }
  if (auto created = text(object, "created_session_id")) {
    auto s = lock_state();
    // The answer's client object may already have stored a JWT for this very session, so the JWT
    // is dropped only when the id differs.
    if (s->session_id != *created) s->jwt.reset();
    s->session_id = *created;
    s->pending.reset();
  }
  // Often filled by now, since frontend_request applied the client object of the same answer.
  // Otherwise the client is read once more; that call's result is ignored because what counts is
  // the person it leaves in the state.
  if (auto person = lock_state()->person) return *person;
  (void)send({Method::Get, "/v1/client", {}, {}});
  if (auto person = lock_state()->person) return *person;
  return std::unexpected(
      make_error("no_session", "Signed in, but the account could not be read. Try again."));
}

// Only starts the flow: success means the browser was asked to open, and the sign-in itself ends
// in complete_google_sign_in.
std::expected<void, std::string> start_google_sign_in() {
  const server::Pairs pairs{{"strategy", "oauth_google"}, {"redirect_url", std::string(kSignInLink)}};
  auto started = send(post("/v1/client/sign_ins", pairs));
  if (!started) return std::unexpected(started.error().message);
  const std::string id = id_of(*started);
  auto address = browser_address(*started);
  // The first answer may already hold the page's address; if not, the attempt is prepared
  // explicitly and asked once more.
  if (!address) {
    auto prepared =
        send(post(fmt::format("/v1/client/sign_ins/{}/prepare_first_factor", segment(id)), pairs));
    if (!prepared) return std::unexpected(prepared.error().message);
    address = browser_address(*prepared);
    if (!address) return std::unexpected(std::string("Google sign-in could not start. Try again."));
  }
  // Set before the browser opens, because complete_google_sign_in turns away a link that finds no
  // Google sign-in pending.
  lock_state()->pending = GoogleSignIn{id};
  // Self-tests stop here, with pending set as in a real run but no browser opened.
  if (selftest::active()) return {};
  if (auto opened = platform::open_url(*address); !opened) return std::unexpected(opened.error());
  return {};
}

// For "?a=1&rotating_token_nonce=x%2By#z" the fragment is cut, "a=1" is passed over and "x%2By" is
// returned, still encoded.
std::optional<std::string> nonce_of_link(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (true) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    // The whole name must match, and a piece without '=' is skipped. Only the first '=' splits, so
    // later ones stay in the value.
    if (auto eq = piece.find('='); eq != std::string_view::npos && piece.substr(0, eq) == "rotating_token_nonce")
      return std::string(piece.substr(eq + 1));
    // Tested after the piece is examined, so the last parameter is looked at as well.
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

// Reads the pending attempt again after the browser has done its part, then finishes it as a
// sign-in or a transfer. A link that comes after an e-mail sign-in took over pending is refused.
std::expected<Person, ClerkError> complete_google_sign_in(const std::string& url) {
  std::optional<PendingSignIn> pending = lock_state()->pending;
  if (!pending || !std::holds_alternative<GoogleSignIn>(*pending))
    return std::unexpected(
        make_error("no_pending", "This sign-in link has expired. Start again from brisklet."));
  // With the nonce "x%2By", decoding gives "x+y" and sending encodes it back to "x%2By"; without
  // the decoding it would go out as "x%252By".
  FrontendRequest read{Method::Get,
                       fmt::format("/v1/client/sign_ins/{}", segment(std::get<GoogleSignIn>(*pending).id)),
                       {},
                       {}};
  // The link carries the nonce percent-encoded; the query is encoded again when it is sent.
  if (auto nonce = nonce_of_link(url))
    read.query.emplace_back("rotating_token_nonce", server::percent_decode(*nonce));
  auto answer = send(read);
  if (!answer) return std::unexpected(std::move(answer.error()));

  const Json& verification = member(*answer, "first_factor_verification");
  // Checked before the error and the attempt's own status, because here it is the new sign-up that
  // completes and gets handed to activate_session.
  if (text(verification, "status") == "transferable") {
    // A Google account without a user here continues as a sign-up.
    auto transfer = send(post("/v1/client/sign_ups", {{"transfer", "true"}}));
    if (!transfer) return std::unexpected(std::move(transfer.error()));
    return activate_session(*transfer);
  }
  // An error without any message falls through to activate_session, which reports the attempt's
  // status instead.
  if (const Json& error = member(verification, "error"); error.is_object()) {
    if (auto message = text(error, "long_message").or_else([&] { return text(error, "message"); }))
      return std::unexpected(make_error(text(error, "code").value_or("oauth"), *message));
  }
  return activate_session(*answer);
}

// The computer is registered only on success and before the change is announced. A failure is
// announced too, with its message, and the window is shown in both cases.
void finish_google_sign_in(framework::App& app, const std::string& url) {
  auto outcome = complete_google_sign_in(url);
  if (outcome) account::register_device();
  account::notify_changed(app, outcome ? std::nullopt : std::optional(outcome.error().message));
  account::show_main_window(app);
}

void refresh_client(framework::App& app) {
  ensure_loaded();
  // Without a client token there is no session to read, so start-up makes no request and goes
  // straight to the announcement.
  const bool has_client = lock_state()->client_token.has_value();
  if (has_client) {
    // A failure is only logged. The person is not kept in the keychain, so after a failed read the
    // state may simply have nobody signed in.
    if (auto answer = frontend_request({Method::Get, "/v1/client", {}, {}}); !answer)
      framework::log::warn(kTarget, "clerk: {}", answer.error().message);
    if (lock_state()->person) account::register_device();
  }
  // Announced on each path, including no token and a failed request.
  account::notify_changed(app, std::nullopt);
}

void sign_out() {
  // Copied out first, since send takes the state's lock itself.
  std::optional<std::string> session_id = lock_state()->session_id;
  if (session_id) {
    auto removed =
        send(post(fmt::format("/v1/client/sessions/{}/remove", segment(*session_id)), {}));
    // A failed removal does not stop the sign-out; the state below is cleared either way.
    if (!removed) framework::log::warn(kTarget, "clerk: sign-out: {}", removed.error().message);
  }
  // Clears the session even when the answer brought no client object, and drops a half-done
  // sign-in. client_token is left, so later requests still carry it.
  auto s = lock_state();
  s->session_id.reset();
  s->person.reset();
  s->jwt.reset();
  s->pending.reset();
}

// The handlers make blocking requests and are registered as tasks. On failure the page gets the
// message and not the code.
void register_commands(lib::Commands& commands) {
  commands.task("sign_in_email_start",
                [](framework::App&, const framework::Invoke&, const lib::Args& args)
                    -> framework::CommandResult {
                  if (auto started = start_email_sign_in(args.text("email")); !started)
                    return std::unexpected(started.error().message);
                  return nullptr;
                });
  commands.task("sign_in_email_verify",
                [](framework::App& app, const framework::Invoke&, const lib::Args& args)
                    -> framework::CommandResult {
                  auto person = verify_email_code(args.text("code"));
                  if (!person) return std::unexpected(person.error().message);
                  // Registration comes before the announcement, and the returned status is read
                  // last, after both.
                  account::register_device();
                  account::notify_changed(app, std::nullopt);
                  return account::status_json(account::current_status());
                });
  commands.task("sign_in_google",
                [](framework::App&, const framework::Invoke&, const lib::Args&)
                    -> framework::CommandResult {
                  // Returns once the browser has been asked to open; the outcome reaches the page
                  // later through finish_google_sign_in.
                  if (auto started = start_google_sign_in(); !started)
                    return std::unexpected(started.error());
                  return nullptr;
                });
}

}  // namespace clerk
