#pragma once
// Text rules of the user's records: Unicode white space, letter case, lengths counted in
// characters (Unicode scalar values) and the ids that name record files. Invalid UTF-8
// bytes are kept as they are and count as one character each, never as white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace notes::text {

// Unicode White_Space removed at both ends.
std::string_view trim(std::string_view text);
// Full lower-casing: each letter's lower-case form, the dotted capital I as "i" with a
// combining dot, and a capital sigma at the end of a word as the final sigma.
std::string lower(std::string_view text);
// Each letter's upper-case form.
std::string upper(std::string_view text);
// The first `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count);

// Equal length and equal bytes once A-Z are folded to a-z; no other folding.
bool iequals_ascii(std::string_view a, std::string_view b);
// A UUID in hyphenated form: 36 characters, 8-4-4-4-12 hexadecimal digits in either case.
bool is_uuid(std::string_view text);
// A new random (version 4) UUID, upper case with hyphens.
std::string new_uuid();

}  // namespace notes::text
