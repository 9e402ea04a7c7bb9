// The classic app's formatted notes: RTF text and the bytes of its attachments (pictures
// among them, TIFF decoded by libtiff). Whatever they hold, the note HTML is UTF-8 and no
// longer than the limit unless every picture has left it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/utf8.hpp"
#include "integration/classic_rtfd.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
  const std::string file = in.ConsumeRandomLengthString(1 << 16);
  const std::string rtf = in.ConsumeRemainingBytesAsString();
  const classic_import::AttachmentReader files = [&](std::string_view) -> std::optional<std::string> {
    return file;
  };
  const auto paragraphs = classic_import::read_rtf(rtf, files);
  if (!paragraphs) return 0;
  if (paragraphs->empty()) fuzz::broken("classic notes: no paragraph at all");
  const std::string whole = classic_import::write_html(*paragraphs);
  if (!framework::utf8::is_valid(whole)) fuzz::broken("classic notes: the HTML is not UTF-8");
  const std::string capped = classic_import::write_html(*paragraphs, limit);
  // Text is escaped, so "<img" can only be a picture.
  if (capped.size() > limit && capped.find("<img") != std::string::npos)
    fuzz::broken("classic notes: a picture was kept in a note over the limit");
  return 0;
}
