#pragma once
// The sign-in rows: the live service's settings, an e-mail sign-up, an ask while signed in,
// sign-out, the Google round trip through the deep link, and the mock's call log. Details
// never carry a token or a piece of one: a length and a fingerprint stand in for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "selftest/checks.hpp"
#include "selftest/report.hpp"

namespace framework {
class App;
}

namespace selftest {

inline constexpr std::string_view kGoogleLink =
    "app.brisklet.desktop://callback?rotating_token_nonce=efmzt-5";
inline constexpr std::string_view kGoogleNonce = "efmzt-5";
inline constexpr std::string_view kSignedInQuestion = "[signed in] How does the F-35B hover?";

// The sign-in checks, each blocking until it ends.
CheckResult check_signin_service(std::string_view publishable_key);
CheckResult check_email_signup();
CheckResult check_sign_out();
CheckResult start_google(framework::App& app);
CheckResult final_sign_out();

// The live service's environment: Google and e-mail code both on.
CheckResult judge_environment(const nlohmann::json& body);
// A secret as the rows may show it: "{n} bytes, fingerprint {8 hex}".
std::string secret_note(std::string_view secret);
// A call-log line with its authorization value replaced by secret_note.
std::string redact_auth(std::string_view line);
// The ask's "authorization" value against the session tokens handed out (`drawn` is the
// card's success text).
CheckResult judge_session_header(std::string_view header, const std::vector<std::string>& tokens,
                                 std::string_view drawn);
// After the Google link: the nonce sent, and whether a later call used the rotated token.
CheckResult judge_google_log(std::string_view email, const std::vector<std::string>& log,
                             const std::optional<std::string>& rotated_token);
// Every call of the log carries "_is_native=true".
CheckResult judge_native_calls(const std::vector<std::string>& log);

// Checks 28 to 34 and the closing sign-out.
Flow signin_rows(CheckContext& c);

}  // namespace selftest
