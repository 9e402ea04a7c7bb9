#pragma once
// The maker's public web host (share links, invitation links, the PDF footer), a build-time
// setting (BRISKLET_WEB_HOST).
#include <string_view>

namespace config {

// Without scheme or "www.", e.g. "brisklet.invalid".
std::string_view web_host();

}  // namespace config
