/*
 * Holds the one installed PillDesktop behind a mutex; callers get a shared pointer of their own,
 * so replacing it does not destroy an implementation still in use.
 */
#include "platform/pill_desktop.hpp"

#include <mutex>

namespace platform {
namespace {

std::mutex& installed_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<PillDesktop>& installed() {
  static std::shared_ptr<PillDesktop> d;
  return d;
}

}  // namespace

void install_pill_desktop(std::shared_ptr<PillDesktop> desktop) {
  std::lock_guard lock(installed_mutex());
  installed() = std::move(desktop);
}

std::shared_ptr<PillDesktop> pill_desktop() {
  std::lock_guard lock(installed_mutex());
  return installed();
}

}  // namespace platform
