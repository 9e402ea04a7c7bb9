/*
 * Takes the installed copy's identity from a marker file located relative to the running
 * executable, with every failure along the way counting as no identity.
 */
#include "services/bundle.hpp"

#include <filesystem>
#include <fstream>

namespace notion {

std::optional<std::string> bundle_identifier() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // /opt/app/bin/x leads to /opt/app/share.
  auto marker = exe.parent_path().parent_path() / "share" / "brisklet" / "bundle-identifier";
  std::ifstream in(marker);
  std::string id;
  if (!in || !std::getline(in, id)) return std::nullopt;
  while (!id.empty() && (id.back() == '\r' || id.back() == ' ')) id.pop_back();
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace notion
