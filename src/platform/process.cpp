/*
 * Reads a process's name from /proc, without its final newline and repaired to UTF-8.
 */
#include "platform/process.hpp"

#include <fstream>
#include <iterator>

#include "framework/utf8.hpp"

namespace platform {

std::optional<std::string> process_name(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm", std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.ends_with('\n')) bytes.pop_back();
  std::string name = framework::utf8::repair(bytes);
  // Tested after the repair, which can itself drop bytes.
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace platform
