/*
 * Returns the host name that the build sets as BRISKLET_WEB_HOST.
 */
#include "config/hosts.hpp"

namespace config {

std::string_view web_host() { return BRISKLET_WEB_HOST; }

}  // namespace config
