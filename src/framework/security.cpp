/*
 * Joins the configured directives into one policy string in their given order, adding script
 * hashes where they belong.
 */
#include "framework/security.hpp"

#include <algorithm>

namespace framework {

std::string csp_header(const SecurityConfig& security, const std::vector<std::string>& hashes) {
  std::string out;
  for (const auto& [directive, sources] : security.csp) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += sources;
    bool exempt = std::find(security.exempt.begin(), security.exempt.end(), directive) !=
                  security.exempt.end();
    if (directive == "script-src" && !exempt) {
      for (const auto& h : hashes) {
        // Hashes are copied as given, so each must already be a quoted source expression.
        out += ' ';
        out += h;
      }
    }
  }
  return out;
}

}  // namespace framework
