// The history: index.json and the picture signature files. The entries read from an index
// must be written in a form that reads back as the same entries.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "asking/history.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    const auto signature = history::decode_signature(in.ConsumeRemainingBytesAsString());
    if (signature) {
      (void)history::match_score(*signature, *signature);
      if (history::decode_signature(history::encode_signature(*signature)) != signature)
        fuzz::broken("history: a signature does not survive writing");
    }
    return 0;
  }
  const auto read = history::parse_index(in.ConsumeRemainingBytesAsString());
  for (const auto& entry : read.entries) {
    (void)history::is_valid_id(entry.id);
    (void)entry.main_level();
  }
  (void)history::list_json(read.entries, std::nullopt);
  const auto again = history::parse_index(history::index_text(read.entries));
  if (again.bad != 0 || again.whole_file_bad || again.entries != read.entries)
    fuzz::broken("history: the written index reads differently");
  return 0;
}
