/*
 * Checks, repairs and converts text at the byte level. piece_at classifies the bytes at one
 * position, and both the validity check and the repairs walk the text by the lengths it returns.
 * space_at plays the same part for white space, and collapse_spaces and trim are built on it.
 */
#include "framework/utf8.hpp"

namespace framework::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What starts at `at`: a whole character of `length` bytes, a maximal invalid subpart of
// `length` bytes, or the start of a character that the text's end cuts off.
struct Piece {
  enum Kind { Character, Invalid, CutOff } kind;
  std::size_t length;
};

// Needs at < s.size(). The length is at least 1, so callers' loops always advance. An invalid
// piece stops before the offending byte, which is then examined afresh: E2 82 41 gives an invalid
// piece of 2 bytes, then the character 41.
Piece piece_at(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return {Piece::Character, 1};
  std::size_t need;
  // The allowed range of the second byte rules out overlong forms, surrogates and code
  // points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {Piece::Invalid, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Reached only when the bytes so far fit, so a bad byte near the end counts as invalid, not as
    // cut off.
    if (at + k >= s.size()) return {Piece::CutOff, k};
    const unsigned char n = byte(at + k);
    if (n < (k == 1 ? lo : 0x80) || n > (k == 1 ? hi : 0xBF)) return {Piece::Invalid, k};
  }
  return {Piece::Character, need + 1};
}

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Piece p = piece_at(bytes, at);
    if (p.kind != Piece::Character) return false;
    at += p.length;
  }
  return true;
}

namespace {

std::string repaired(std::string_view bytes, bool drop_cut_end) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Piece p = piece_at(bytes, at);
    // A cut-off piece reaches to the end of the text, so nothing after it is lost by stopping.
    if (p.kind == Piece::CutOff && drop_cut_end) break;
    if (p.kind == Piece::Character)
      out.append(bytes.substr(at, p.length));
    else
      out += kReplacement;
    at += p.length;
  }
  return out;
}

}  // namespace

std::string repair(std::string_view bytes) { return repaired(bytes, true); }
std::string repair_whole(std::string_view bytes) { return repaired(bytes, false); }

std::string from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the first byte and the low six into the second: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::size_t space_at(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  const std::size_t left = s.size() - at;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  // The checks below read two bytes past the first.
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned char d = b(2);
    // U+2000…U+200A, U+2028, U+2029, U+202F
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t n = space_at(text, at)) {
      gap = true;
      at += n;
      continue;
    }
    // A space is written only when another word follows, which leaves none at either end.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    // Copying single bytes is enough: in valid UTF-8 a continuation byte never matches the start
    // of a white space character.
    out += text[at++];
  }
  return out;
}

// Scans forward, since space_at recognises a character only from its first byte. For " a b " start
// is 1 and end becomes 4, giving "a b"; text of white space alone gives an empty view. The result
// points into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (const std::size_t n = space_at(text, start)) start += n;
  std::size_t end = start;  // one past the last byte that is not white space
  for (std::size_t at = start; at < text.size();) {
    if (const std::size_t n = space_at(text, at)) {
      at += n;
    } else {
      end = ++at;
    }
  }
  return text.substr(start, end - start);
}

}  // namespace framework::utf8
