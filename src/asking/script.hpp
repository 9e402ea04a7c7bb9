#pragma once
// Reading an answer script: the text of an answer on the card, one JSON object per line,
// each naming its kind under "t" (or "type"). The native side never draws a script; it
// stores it, replays it and reads only the first line's kind and the labelled texts. These
// are the reading rules every native reader shares.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"

namespace script {

// A line that opens or closes a code fence: three backticks, with or without a language.
bool is_fence(std::string_view trimmed_line);

// The script's lines, each trimmed of white space at both ends, without the empty lines and
// the fence lines, in order.
std::vector<std::string_view> lines(std::string_view text);

// The kind of a line's object: the text under "t", or under "type" when there is no "t";
// empty when that is not text or the value is not an object.
std::string kind_of(const framework::Json& object);

// The block reader's reading of one line left by lines(): one trailing comma dropped, then
// the line must begin with "{" and be a JSON object; none otherwise.
std::optional<framework::Json> read_object(std::string_view line);

// The objects of every line the block reader keeps, in order.
std::vector<framework::Json> objects(std::string_view text);

}  // namespace script

namespace ask {

// True when the script is an answer in words: its first line (after the empty and fence
// lines) is a JSON object of kind "words", exactly. A drawing, a 3D line, text that is not
// JSON and an empty script are not.
bool is_words_answer(std::string_view script);

}  // namespace ask
