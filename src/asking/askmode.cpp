/*
 * Turns ask modes into their setting words and back, and reads the stored one. parse compares with
 * what name gives, so the words are spelt in one place.
 */
#include "asking/askmode.hpp"

#include <string>

namespace askmode {

std::string_view name(AskMode mode) {
  switch (mode) {
    case AskMode::Visual: return "visual";
    case AskMode::Text: return "text";
    case AskMode::Auto: break;
  }
  return "auto";
}

std::optional<AskMode> parse(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string key(text);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The whole word must match: " Visual\n" gives Visual, while "visual mode" gives none.
  for (auto mode : {AskMode::Auto, AskMode::Visual, AskMode::Text})
    if (key == name(mode)) return mode;
  return std::nullopt;
}

AskMode current(framework::App& app) {
  return parse(settings::load(app).askMode).value_or(AskMode::Auto);
}

}  // namespace askmode
