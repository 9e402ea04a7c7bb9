#include "base/selftest_mode.hpp"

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

}  // namespace selftest
