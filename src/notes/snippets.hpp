#pragma once
// The snippets module: short texts, mostly code, kept for copying again. This header holds
// the record and its JSON forms (the snippet file and the same object in command replies).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "store/files.hpp"

namespace snippets {

struct Snippet {
  std::string id;  // a UUID as text, kept as read
  std::string title;
  std::string language = "plain";
  bool language_is_manual = false;  // the user picked the language
  std::string code;
  std::string source;
  bool is_pinned = false;
  sync_::Time created_at{};
  sync_::Time updated_at{};
  std::optional<sync_::Time> last_copied_at;
  std::int64_t copy_count = 0;

  bool operator==(const Snippet&) const = default;
};

std::string default_language();  // "plain"

// The record as a JSON object: keys in record order, lastCopiedAt left out when absent,
// times as RFC 3339 UTC text with whole seconds.
framework::Json to_json(const Snippet& snippet);

// The bytes of a snippet file: two-space indentation, no final line break.
std::string snippet_file_text(const Snippet& snippet);

// Reads the bytes of one snippet file: an object with keys in any order (unknown ones
// ignored, a key given twice fails), or an array of the eleven values in record order. Only
// id is required; a missing createdAt or updatedAt is the time of reading; a null
// lastCopiedAt is absent; times keep their fraction of a second.
std::expected<Snippet, std::string> read_snippet(std::string_view bytes);

}  // namespace snippets
