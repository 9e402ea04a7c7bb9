#include "platform/time_zone.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

const date::time_zone* locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The zone "TZ" names, none when it names none of the database.
const date::time_zone* zone_of_tz(std::string name) {
  if (name.starts_with(':')) name.erase(0, 1);
  if (name.empty()) return locate("Etc/UTC");
  if (auto at = name.rfind("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
  for (std::string_view tree : {"posix/", "right/"})
    if (name.starts_with(tree)) name.erase(0, tree.size());
  return locate(name);
}

const date::time_zone* system_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* find_zone() {
  const char* tz = std::getenv("TZ");
  static std::mutex mutex;
  static std::optional<std::string> seen_tz;
  static const date::time_zone* zone = nullptr;
  static bool looked = false;
  std::lock_guard lock(mutex);
  std::optional<std::string> now_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
  if (looked && now_tz == seen_tz) return zone;
  looked = true;
  seen_tz = now_tz;
  zone = now_tz ? zone_of_tz(*now_tz) : nullptr;
  if (!zone) zone = system_zone();
  if (!zone) zone = locate("Etc/UTC");
  if (!zone) zone = locate("UTC");
  return zone;
}

}  // namespace

const date::time_zone& local_zone() {
  if (const auto* zone = find_zone()) return *zone;
  // Without any time-zone data at all there are no local times to keep; this ends the
  // process the way a missing database ends any other use of the library.
  return *date::locate_zone("UTC");
}

std::optional<std::string> local_zone_name() {
  const auto* zone = find_zone();
  if (!zone) return std::nullopt;
  return std::string(zone->name());
}

}  // namespace platform
