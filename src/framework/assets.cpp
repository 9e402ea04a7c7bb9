/*
 * Tells a content type by the extension of a path's last segment, ignoring case, from a fixed
 * table.
 */
#include "framework/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace framework {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"woff2", "font/woff2"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"ndjson", "application/x-ndjson"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"wasm", "application/wasm"},
    {"ico", "image/x-icon"},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative char values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // Query and fragment go first, so that their dots and slashes cannot pass for the file's:
  // "/app.js?v=1.2" gives "js".
  path = path.substr(0, path.find_first_of("?#"));
  // Without a slash, npos + 1 wraps to 0 and keeps the whole path.
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  // A name whose only dot leads, such as ".json", has no extension here.
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view ext = name.substr(dot + 1);
    for (const auto& [known, type] : kContentTypes) {
      if (equal_ignoring_case(ext, known)) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace framework
