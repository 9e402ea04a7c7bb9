#pragma once
// Small text codecs shared by the server and sign-in clients: trimming, UTF-8 repair,
// base64, form encoding and the standard reason phrases of HTTP statuses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// White space at both ends removed (space, tab, line ends, form feed, vertical tab).
std::string_view trim(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);
// True when `text` holds a C0 control character or DEL.
bool has_control_chars(std::string_view text);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// Standard (or, with url_alphabet, the URL-safe) alphabet without padding; none when a
// character is outside the alphabet or the length cannot be base64.
std::optional<std::string> base64_decode(std::string_view text, bool url_alphabet = false);

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" as they are, space
// as "+", every other byte as %XX.
std::string form_encode(std::string_view text);
std::string form_encode(const Pairs& pairs);
// %XX sequences decoded once; everything else, "+" included, kept.
std::string percent_decode(std::string_view text);

// "Not Found" for 404; empty for a status without a standard phrase.
std::string_view reason_phrase(std::uint16_t status);
// "404 Not Found"; "599 <unknown status code>" without a standard phrase.
std::string status_text(std::uint16_t status);

}  // namespace server
