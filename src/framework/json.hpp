#pragma once
// JSON values as the framework passes them between pages and commands. Key order is kept
// because several reply shapes fix the order of their keys.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace framework {
using Json = nlohmann::ordered_json;

namespace json {

// The deepest nesting of arrays and objects any JSON text read by the program may have.
// The parser itself does not recurse, but copying, comparing and writing a value do, so a
// value nested a hundred thousand levels deep would overflow the stack long after it was
// read; such text is refused where it is read.
inline constexpr std::size_t kMaxDepth = 512;

// Whether the arrays and objects of `text` nest deeper than `limit` (brackets inside
// strings do not count). Linear, no recursion; meant to run before the parser.
bool nests_deeper_than(std::string_view text, std::size_t limit = kMaxDepth);

// The message of a refusal for depth.
std::string too_deep_message(std::size_t limit = kMaxDepth);

// Parses `text` as one JSON value (nothing but white space around it), refusing text
// nested deeper than kMaxDepth. The error is the parser's message, or too_deep_message().
// `callback` is the parser's event callback; a top value it discards counts as an error.
template <class J = Json>
std::expected<J, std::string> parse(std::string_view text,
                                    typename J::parser_callback_t callback = nullptr) {
  if (nests_deeper_than(text)) return std::unexpected(too_deep_message());
  try {
    J value = J::parse(text.begin(), text.end(), std::move(callback), /*allow_exceptions=*/true);
    if (value.is_discarded()) return std::unexpected(std::string("the value was discarded"));
    return value;
  } catch (const typename J::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// As parse, but a key that appears twice in one object makes the text unreadable (the
// parser alone would keep the last of the two). The error names the repeated key.
std::expected<Json, std::string> parse_unique_keys(std::string_view text);

}  // namespace json
}  // namespace framework
