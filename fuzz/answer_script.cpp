// Answer scripts: the text of an answer as the model wrote it or as it was saved, one JSON
// object per line.
#include <cstddef>
#include <cstdint>

#include "asking/script.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto script = fuzz::text(data, size);
  for (auto line : script::lines(script)) {
    (void)script::is_fence(line);
    if (auto object = script::read_object(line)) (void)script::kind_of(*object);
  }
  for (const auto& object : script::objects(script)) (void)script::kind_of(object);
  (void)ask::is_words_answer(script);
  return 0;
}
