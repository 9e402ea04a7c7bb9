/*
 * Splits an answer script into trimmed lines and reads them as JSON objects. lines() feeds both
 * readers: objects() skips the lines read_object() cannot read, while is_words_answer() judges the
 * first line alone and more strictly. No state is kept, and lines() returns views into the text it
 * is given, which must outlive them.
 */
#include "asking/script.hpp"

#include "framework/json.hpp"

namespace script {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_fence(std::string_view trimmed_line) { return trimmed_line.starts_with("```"); }

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    if (!line.empty() && !is_fence(line)) out.push_back(line);
    // The last line may lack a newline. Going on would add 1 to npos, which wraps to 0, so nothing
    // would be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string kind_of(const framework::Json& object) {
  if (!object.is_object()) return {};
  auto t = object.find("t");
  // A "t" that is present but not text gives an empty kind; "type" is not tried then.
  if (t == object.end()) t = object.find("type");
  if (t == object.end() || !t->is_string()) return {};
  return t->get<std::string>();
}

std::optional<framework::Json> read_object(std::string_view line) {
  if (line.ends_with(',')) line.remove_suffix(1);
  if (!line.starts_with('{')) return std::nullopt;
  auto parsed = framework::json::parse(line).value_or(framework::Json::value_t::discarded);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::vector<framework::Json> objects(std::string_view text) {
  std::vector<framework::Json> out;
  for (auto line : lines(text))
    if (auto object = read_object(line)) out.push_back(std::move(*object));
  return out;
}

}  // namespace script

namespace ask {

bool is_words_answer(std::string_view text) {
  auto all = script::lines(text);
  if (all.empty()) return false;
  // Only the first line counts, and as it stands: no comma is dropped here.
  auto first = framework::json::parse(all.front()).value_or(framework::Json::value_t::discarded);
  if (first.is_discarded() || !first.is_object()) return false;
  return script::kind_of(first) == "words";
}

}  // namespace ask
