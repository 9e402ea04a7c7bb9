/*
 * Converts versions to and from three-part text and builds URLs for the embedded front end.
 */
#include "framework/context.hpp"

#include <charconv>

#include "framework/backend.hpp"

namespace framework {

std::string SemVer::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars accepts a minus sign, so "1.-2.0" is refused here; overflow shows in ec.
    if (ec != std::errc() || next == p || *parts[i] < 0) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // Text left after the third number, as in "1.2.3-beta", fails the whole parse.
  if (p != end) return std::nullopt;
  return v;
}

// Leading slashes are dropped, so "/index.html" and "index.html" give the same URL.
std::string asset_url(std::string_view key) {
  while (!key.empty() && key.front() == '/') key.remove_prefix(1);
  std::string url(kAssetScheme);
  url += "://localhost/";
  url += key;
  return url;
}

}  // namespace framework
