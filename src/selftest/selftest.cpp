#include "selftest/selftest.hpp"

#include <mutex>

namespace selftest {
namespace {
std::mutex marker_mutex;
std::optional<std::filesystem::path> marker;
}  // namespace

std::optional<std::filesystem::path> output_dir() {
  std::lock_guard lock(marker_mutex);
  return marker;
}

std::filesystem::path set_output_dir(std::filesystem::path dir) {
  std::lock_guard lock(marker_mutex);
  if (!marker) marker = std::move(dir);
  return *marker;
}

std::optional<std::filesystem::path> output_dir_arg(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--selftest") continue;
    if (i + 1 < args.size() && !args[i + 1].starts_with("--")) return args[i + 1];
    return std::filesystem::path("selftest-out");
  }
  return std::nullopt;
}

}  // namespace selftest
