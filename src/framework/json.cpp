/*
 * Checks JSON text before and while it is parsed. parse, in the header, runs the depth scan first,
 * and parse_unique_keys goes through parse with a callback that watches the keys.
 */
#include "framework/json.hpp"

#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace framework::json {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth; malformed text is left for the
        // parser to refuse.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::string too_deep_message(std::size_t limit) {
  return fmt::format("the JSON text nests deeper than {} levels", limit);
}

std::expected<Json, std::string> parse_unique_keys(std::string_view text) {
  // One key set per object still open, innermost last, so {"a":{"a":1}} passes while {"a":1,"a":2}
  // is refused.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> repeated;
  Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && !repeated &&
        !open.back().insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    // Keeps every value, so a repeat is reported below and not as a discarded value.
    return true;
  };
  auto value = parse<Json>(text, check);
  if (!value) return value;
  if (repeated) return std::unexpected(fmt::format("the key \"{}\" appears twice", *repeated));
  return value;
}

}  // namespace framework::json
