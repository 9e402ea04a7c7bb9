#pragma once
// What the framework needs of the embedded front end: bytes by path and the script hashes
// that a page's content security policy allows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Uncompressed bytes of the file at `path` ("/index.html" or "index.html"), or none.
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  // "'sha256-…'" sources to add to script-src for the page at `page_key`.
  virtual std::vector<std::string> script_hashes_for(std::string_view page_key) const = 0;
};

// Content type told by a file's extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace framework
