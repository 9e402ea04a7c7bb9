#pragma once
// Reading the record files of notes, folders, snippets and reminders: JSON text parsed with
// note of keys that occur twice (the parsed value keeps only one of them), and the typed
// fields of one record read with their defaults. Shared by the three record modules.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "store/files.hpp"

namespace notes::fields {

// A key found twice in one object. `path` leads from the top value to that object: object
// keys as they are, array positions as decimal text.
struct Duplicate {
  std::vector<std::string> path;
  std::string key;
};

struct Parsed {
  framework::Json value;
  std::vector<Duplicate> duplicates;
};

// Parses UTF-8 JSON text; the error is the parser's message, or the refusal of text nested
// deeper than framework::json::kMaxDepth.
std::expected<Parsed, std::string> parse(std::string_view text);

// The first duplicate whose object lies at exactly `path`, if any.
const Duplicate* duplicate_at(const Parsed& parsed, const std::vector<std::string>& path);

// A record is an object, or an array of its values in the order of `keys` (trailing values
// may be left off). Either way the result is an object keyed by name.
std::expected<framework::Json, std::string> record_object(const framework::Json& value,
                                                          std::initializer_list<std::string_view> keys);

enum class Dates {
  Whole,    // the fraction of a second is dropped on reading
  Precise,  // kept to the nanosecond
};

// Reads typed fields from one record object. The first failure is kept and later reads
// return their fallbacks, so a reader reads every field and checks error() once.
class FieldReader {
 public:
  explicit FieldReader(const framework::Json& object) : object_(object) {}

  // Missing key: the fallback. Present: must have the type, null included as a failure.
  std::string text(std::string_view key, std::string fallback = {});
  std::string required_text(std::string_view key);
  bool boolean(std::string_view key, bool fallback);
  std::int64_t whole(std::string_view key, std::int64_t fallback);
  std::vector<std::string> texts(std::string_view key);
  sync_::Time time(std::string_view key, sync_::Time fallback, Dates dates);

  // Missing or null: none.
  std::optional<std::string> optional_text(std::string_view key);
  // Missing or null: none. A text that is not a date fails the read, or reads as none when
  // `bad_is_absent`.
  std::optional<sync_::Time> optional_time(std::string_view key, Dates dates,
                                           bool bad_is_absent = false);

  // The value as it stands, nullptr when the key is missing.
  const framework::Json* raw(std::string_view key) const;

  const std::optional<std::string>& error() const { return error_; }

 private:
  void fail(std::string message);
  const framework::Json& object_;
  std::optional<std::string> error_;
};

}  // namespace notes::fields
