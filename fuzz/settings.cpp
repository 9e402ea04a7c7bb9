// settings.json: the strict reader, and the written form of what it read, which must read
// back as the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/settings.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = settings::read_json(fuzz::text(data, size));
  if (!read) return 0;
  (void)settings::explain_level(*read);
  (void)settings::ask_mode(*read);
  std::string written;
  if (!settings::write_json(*read, written)) return 0;
  auto again = settings::read_json(written);
  if (!again) fuzz::broken("settings: the written record does not read");
  if (!(*again == *read)) fuzz::broken("settings: the written record reads differently");
  return 0;
}
