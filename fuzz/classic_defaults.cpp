// The classic app's preferences file, in either property-list form, as the import reads it
// before libplist sees it. Whatever the bytes, the reader returns (no stack runs out on a
// deep file), and what it keeps are the table's keys with values JSON can write as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "integration/classic_import.hpp"
#include "platform/classic_defaults.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = classic_import::preference_table();
  const auto got = platform::classic_macos::read_defaults_bytes(fuzz::text(data, size), "fuzz.plist", table);
  if (!got.problem.empty() && !got.values.empty())
    fuzz::broken("classic preferences: values kept from a file with a problem");
  for (const auto& [key, value] : got.values) {
    bool listed = false;
    for (const auto& row : table) listed = listed || row.key == key;
    if (!listed) fuzz::broken("classic preferences: a key outside the table was kept");
    const std::string text = value.dump();  // throws (and so fails) on text that is not UTF-8
    if (!fuzz::valid_utf8(text)) fuzz::broken("classic preferences: a value is not UTF-8");
  }
  return 0;
}
