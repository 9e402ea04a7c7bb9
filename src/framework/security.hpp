#pragma once
#include <string>
#include <utility>
#include <vector>

namespace framework {

struct SecurityConfig {
  // Directive → sources, in the order they are written into the header.
  std::vector<std::pair<std::string, std::string>> csp;
  // Directives that receive no script hashes.
  std::vector<std::string> exempt;
};

// The Content-Security-Policy header value for a page: "script-src" (unless exempt) gets
// the page's hashes appended after its configured sources.
std::string csp_header(const SecurityConfig& security, const std::vector<std::string>& hashes);

}  // namespace framework
