/*
 * Works on UTF-8 text one character at a time and makes and checks the ids of records. trim,
 * lower, upper and first_chars all step through the text with decode, which reports a bad byte as
 * a character of length one, so every scan advances and damaged text passes through unchanged.
 * Case changes go through one lazily created locale shared by the whole process, with ASCII
 * handled apart from it.
 */
#include "store/text.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <openssl/rand.h>
#include <wctype.h>

#include <array>
#include <cstdlib>

namespace notes::text {
namespace {

// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// One character at `at`: its code point (kInvalid for a byte that starts no valid sequence)
// and its length in bytes.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// `at` must be inside the text. A failed sequence consumes only its first byte, and decoding
// resumes at the next: a cut-off E2 82 at the end counts as two invalid characters.
Decoded decode(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return {c, 1};
  const std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) return {kInvalid, 1};
  char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[at + k]);
    if ((cc >> 6) != 0x2) return {kInvalid, 1};
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, len};
}

// Does not check `cp`: callers must copy the raw byte for kInvalid instead of passing it here.
// U+00E9 takes the two-byte branch and gives C3 A9.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The Unicode White_Space property.
bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The case tables of the C.UTF-8 locale cover all of Unicode whatever the process's own
// locale is; without it only ASCII letters change.
locale_t unicode_locale() {
  // Created on first use and kept for the life of the process. newlocale gives a null handle when
  // the locale is not installed, so each user tests it before the call.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

char32_t lower_of(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (locale_t loc = unicode_locale()) return static_cast<char32_t>(towlower_l(wint_t(cp), loc));
  return cp;
}

char32_t upper_of(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (locale_t loc = unicode_locale()) return static_cast<char32_t>(towupper_l(wint_t(cp), loc));
  return cp;
}

bool is_letter(char32_t cp) {
  // Setting bit 32 folds A-Z onto a-z, so one range test serves both cases: 'A' 0x41 becomes 0x61.
  if (cp < 0x80) return (cp | 32) >= 'a' && (cp | 32) <= 'z';
  if (cp == kInvalid) return false;
  if (locale_t loc = unicode_locale()) return iswalpha_l(wint_t(cp), loc) != 0;
  return false;
}

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = decode(s, start);
    if (!is_space(d.cp)) break;
    start += d.len;
  }
  // Found by scanning forward, because decode reads from a lead byte. For " a b " start is 1 and
  // end moves to 2, then 4, giving "a b"; text of white space only leaves both equal and gives an
  // empty view. The result points into the caller's bytes.
  std::size_t end = start;  // one past the last character that is not white space
  for (std::size_t at = start; at < s.size();) {
    auto d = decode(s, at);
    at += d.len;
    if (!is_space(d.cp)) end = at;
  }
  return s.substr(start, end - start);
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Whether the previous character was a letter, which a capital sigma needs to know: in ΣΑΣ the
  // first has no letter before it and becomes σ, the last has one before and none after and
  // becomes ς.
  bool after_letter = false;
  for (std::size_t at = 0; at < s.size();) {
    auto d = decode(s, at);
    if (d.cp == kInvalid) {
      out += s[at];
    } else if (d.cp == 0x130) {  // İ
      // One character becomes two, "i" and U+0307, so the result can be longer than the input.
      out += "i\xcc\x87";
    } else if (d.cp == 0x3A3) {  // Σ: final form when a word ends with it
      bool letter_follows = at + d.len < s.size() && is_letter(decode(s, at + d.len).cp);
      encode(after_letter && !letter_follows ? 0x3C2 : 0x3C3, out);
    } else {
      encode(lower_of(d.cp), out);
    }
    // White space, digits and invalid bytes all end a word for the sigma rule.
    after_letter = is_letter(d.cp);
    at += d.len;
  }
  return out;
}

// Maps one character to one, so a letter whose full upper-case form is two letters, such as ß, is
// not expanded.
std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    auto d = decode(s, at);
    if (d.cp == kInvalid)
      out += s[at];
    else
      encode(upper_of(d.cp), out);
    at += d.len;
  }
  return out;
}

std::string_view first_chars(std::string_view s, std::size_t count) {
  std::size_t at = 0;
  // Advances by whole characters, so the cut never splits a valid sequence: one character of "é!"
  // is two bytes. A count beyond the end gives the whole text.
  for (std::size_t n = 0; n < count && at < s.size(); ++n) at += decode(s, at).len;
  return s.substr(0, at);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The hyphens follow 8, 4, 4 and 4 digits, which puts them at 8, 13, 18 and 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !hex(s[i])) return false;
  }
  return true;
}

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  // Without the system's random source no id could be trusted to be unique.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
  // Fixes the version digit at 4 and keeps the low half random: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Sets the top two bits to 10, the standard variant, so this digit is 8, 9, A or B: 0xFF becomes
  // 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Counted in bytes, two digits each, so a hyphen before byte 4 follows eight digits. 32 digits
    // and four hyphens make the 36 characters is_uuid expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02X}", b[i]);
  }
  return out;
}

}  // namespace notes::text
