#pragma once
// Text files that the build links into the program (cmake/linked_texts.cmake): each becomes
// the pair of symbols <prefix>_<name>_start and <prefix>_<name>_end. Both are weak, so a file
// the build does not carry leaves them null and reads as none.
#include <cstddef>
#include <optional>
#include <string_view>

#define BRISKLET_LINKED_TEXT(prefix, name)                                      \
  extern "C" const char prefix##_##name##_start[] __attribute__((weak)); \
  extern "C" const char prefix##_##name##_end[] __attribute__((weak));

namespace config {

inline std::optional<std::string_view> linked_text(const char* start, const char* end) {
  if (start == nullptr || end == nullptr || end <= start) return std::nullopt;
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace config
