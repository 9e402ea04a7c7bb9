#pragma once
// The referral programme: joining it, accepting a friend's code, the programme's state, the
// prompt rule for new accounts, payout claims (multipart, with an identity photo) and the
// guarded copying and opening of invitation links. The server's JSON goes to the pages
// unchanged; nothing is stored and nothing is logged.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "server/server.hpp"

namespace lib {
class Commands;
}

namespace referrals {

// The identity of a referral request; "sign_in" when nobody is signed in, the sign-in
// service's message when the token cannot be had.
std::expected<server::AuthContext, std::string> auth_context();

// Whether to offer the programme to this account: the programme is on, the user was not
// invited yet, and the account is younger than the programme's window (7 days unless it
// names another number of days).
bool should_prompt(const framework::Json& programme, const framework::Json& account,
                   std::int64_t now_ms);

// "AB12CD" of "ab-12 cd".
std::string clean_code(std::string_view code);
// 1 to 64 ASCII letters, digits, "-" or "_".
bool is_claim_id(std::string_view id);
// The photo's file name as sent: letters, digits, ".", "-" and "_", at most 80; "id-card".
std::string photo_file_name(const std::optional<std::string>& chosen);

// The claim as the page sends it, read and checked before anything is sent.
struct Claim {
  std::string college_name, payee_name, payout_method;
  std::string upi_id, account_no, account_no_confirm, ifsc;
  bool confirm = false;
  std::optional<std::string> photo;       // decoded bytes
  std::optional<std::string> photo_name;  // as the user chose it
};
// The page's "claim" record; the failure is the sentence for the page.
std::expected<Claim, std::string> read_claim(const framework::Json& claim);
// The multipart/form-data body for `boundary`.
std::string claim_body(const Claim& claim, std::string_view boundary);

// Whether "referrals_open" may open `url` (trimmed): https on the maker's web host (with or
// without "www.") or one of WhatsApp's two sharing hosts.
bool may_open(std::string_view url);

void register_commands(lib::Commands& commands);

}  // namespace referrals
