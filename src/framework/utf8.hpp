#pragma once
// Text that comes from outside the program (window titles, process names, accessibility
// reads, recognised text, file contents) is made valid UTF-8 where it enters, so that
// every later step (JSON replies to pages, request bodies, the log) can rely on it.
#include <cstddef>
#include <string>
#include <string_view>

namespace framework::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

// The bytes as valid UTF-8: each maximal invalid subpart becomes one U+FFFD, and an
// incomplete character at the very end (text cut at a byte limit, such as a process name
// of 15 bytes) is dropped. Valid text comes back unchanged.
std::string repair(std::string_view bytes);
// The same, but a character cut off at the end is replaced by U+FFFD like any other invalid
// subpart: for whole texts (a reply, a file), where nothing was cut at a limit.
std::string repair_whole(std::string_view bytes);

// ISO 8859-1 bytes (X11's STRING type) as UTF-8: every byte is the code point of its value.
std::string from_latin1(std::string_view bytes);

// The length in bytes of the Unicode White_Space character that starts at `at` (ASCII
// white space, U+0085, the no-break spaces, the ideographic space and the rest of the
// property), or 0 when none starts there.
std::size_t space_at(std::string_view text, std::size_t at);

// The text split at runs of Unicode white space, the words joined by one ASCII space, with
// nothing at either end.
std::string collapse_spaces(std::string_view text);

// Unicode white space removed at both ends.
std::string_view trim(std::string_view text);

}  // namespace framework::utf8
