/*
 * Parses record text into a JSON value with a list of its repeated keys, then reads typed fields
 * from it. parse collects the repeats while the parser runs, because the finished value no longer
 * shows them. A caller passes the value through record_object, which gives both record shapes one
 * form keyed by name, and builds a FieldReader on the result. Duplicate paths describe the text as
 * parsed, so inside a record written as a list they hold positions, not field names.
 */
#include "notes/record_fields.hpp"

#include <limits>
#include <set>

#include <fmt/format.h>

namespace notes::fields {
namespace {

using framework::Json;

// One open object or array while parsing.
struct Frame {
  bool is_array = false;
  std::string place;  // this container's key or position in its parent
  // Array only: counts scalars and containers alike, so the position stays right in a mixed array.
  std::size_t next_index = 0;
  std::string key;  // object: the key whose value comes next
  std::set<std::string, std::less<>> keys;
};

// Worded for error messages. The parser types 3.0 as a float, so it is reported as "a fraction"
// even though its value is whole.
std::string kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a fraction";
    default: return "a number";
  }
}

std::string wrong_type(std::string_view key, const Json& v, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, kind_name(v), expected);
}

std::optional<sync_::Time> read_date(const std::string& text, Dates dates) {
  return dates == Dates::Precise ? sync_::parse_date_precise(text) : sync_::parse_date(text);
}

}  // namespace

// Follows the parser's events with a stack of open containers. For {"a":[1,{"b":1,"b":2}]} the
// second "b" is recorded with path ["a","1"] and key "b". A key found three times in one object is
// recorded twice.
std::expected<Parsed, std::string> parse(std::string_view text) {
  Parsed out;
  std::vector<Frame> stack;
  // A new value starts inside the innermost container: its place there.
  auto place_of_next = [&]() -> std::string {
    if (stack.empty()) return {};
    Frame& top = stack.back();
    if (top.is_array) return std::to_string(top.next_index++);
    return top.key;
  };
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame frame;
        frame.is_array = event == Json::parse_event_t::array_start;
        // Taken before the push, while the parent is still the innermost frame; afterwards the new
        // frame would be asked for its own place.
        frame.place = place_of_next();
        stack.push_back(std::move(frame));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key: {
        // A key event comes only inside an open object, so the stack is not empty here.
        Frame& top = stack.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) {
          Duplicate d;
          // The outermost frame is the top value itself and has no place.
          for (std::size_t i = 1; i < stack.size(); ++i) d.path.push_back(stack[i].place);
          d.key = top.key;
          out.duplicates.push_back(std::move(d));
        }
        break;
      }
      case Json::parse_event_t::value:
        // Called for its side effect: a scalar in an array uses up a position, so a container
        // after it gets the right one.
        place_of_next();
        break;
    }
    // Returning false would make the parser drop the value from the result; this callback only
    // observes.
    return true;
  };
  auto value = framework::json::parse(text, callback);
  if (!value) return std::unexpected(std::move(value.error()));
  out.value = std::move(*value);
  return out;
}

// An empty path means the top object itself.
const Duplicate* duplicate_at(const Parsed& parsed, const std::vector<std::string>& path) {
  for (const auto& d : parsed.duplicates)
    if (d.path == path) return &d;
  return nullptr;
}

std::expected<Json, std::string> record_object(const Json& value,
                                               std::initializer_list<std::string_view> keys) {
  if (value.is_object()) return value;
  if (!value.is_array()) return std::unexpected("invalid type: " + kind_name(value) + ", expected a record");
  // A longer list has values that no key could name, so it is refused, not cut short.
  if (value.size() > keys.size())
    return std::unexpected(
        fmt::format("invalid length {}, expected at most {} values", value.size(), keys.size()));
  Json object = Json::object();
  std::size_t i = 0;
  for (auto key : keys) {
    // Keys beyond the list's end stay absent, not null, so the reader gives them their fallbacks:
    // with keys id and title, ["x"] becomes {"id":"x"}.
    if (i == value.size()) break;
    object[std::string(key)] = value[i++];
  }
  return object;
}

void FieldReader::fail(std::string message) {
  // Later failures do not replace the first message, so the error names the earliest bad field in
  // reading order.
  if (!error_) error_ = std::move(message);
}

// The pointer leads into the object the reader refers to, and that object must outlive both.
const Json* FieldReader::raw(std::string_view key) const {
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string FieldReader::text(std::string_view key, std::string fallback) {
  const Json* v = raw(key);
  if (!v) return fallback;
  if (!v->is_string()) {
    fail(wrong_type(key, *v, "a text"));
    return fallback;
  }
  return v->get<std::string>();
}

std::string FieldReader::required_text(std::string_view key) {
  if (!raw(key)) {
    fail(fmt::format("missing field `{}`", key));
    return {};
  }
  // The key is present, so text() can now fail only on a wrong type; an empty text is accepted.
  return text(key);
}

bool FieldReader::boolean(std::string_view key, bool fallback) {
  const Json* v = raw(key);
  if (!v) return fallback;
  if (!v->is_boolean()) {
    fail(wrong_type(key, *v, "a boolean"));
    return fallback;
  }
  return v->get<bool>();
}

std::int64_t FieldReader::whole(std::string_view key, std::int64_t fallback) {
  const Json* v = raw(key);
  if (!v) return fallback;
  // is_number_integer() is true for unsigned values too, so they are excluded here and
  // range-checked below. 9223372036854775807 is accepted, while 9223372036854775808 fails instead
  // of turning negative.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  fail(wrong_type(key, *v, "a whole number that fits in 64 bits"));
  return fallback;
}

std::vector<std::string> FieldReader::texts(std::string_view key) {
  const Json* v = raw(key);
  if (!v) return {};
  std::vector<std::string> out;
  if (!v->is_array()) {
    fail(wrong_type(key, *v, "a list of texts"));
    return out;
  }
  for (const auto& item : *v) {
    if (!item.is_string()) {
      fail(wrong_type(key, item, "a list of texts"));
      // One wrong item gives up the whole list, including the texts already gathered.
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

sync_::Time FieldReader::time(std::string_view key, sync_::Time fallback, Dates dates) {
  const Json* v = raw(key);
  if (!v) return fallback;
  if (!v->is_string()) {
    fail(wrong_type(key, *v, "a date-time text"));
    return fallback;
  }
  const auto& s = v->get_ref<const std::string&>();
  auto t = read_date(s, dates);
  if (!t) {
    fail("not a date: " + s);
    return fallback;
  }
  return *t;
}

std::optional<std::string> FieldReader::optional_text(std::string_view key) {
  const Json* v = raw(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(wrong_type(key, *v, "a text or null"));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<sync_::Time> FieldReader::optional_time(std::string_view key, Dates dates,
                                                      bool bad_is_absent) {
  const Json* v = raw(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(wrong_type(key, *v, "a date-time text or null"));
    return std::nullopt;
  }
  const auto& s = v->get_ref<const std::string&>();
  auto t = read_date(s, dates);
  // `bad_is_absent` forgives only a text that does not parse as a date. A number or other non-text
  // value has already failed above, whatever the flag says.
  if (!t && !bad_is_absent) fail("not a date: " + s);
  return t;
}

}  // namespace notes::fields
