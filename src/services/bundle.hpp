#pragma once
// The bundle this process runs from: the identity an installed copy carries, which decides
// whether it is the release app, names its keychain entries and its deep links.
#include <optional>
#include <string>

namespace notion {

// The identifier of the installed bundle this process runs from, none when it runs from a
// build tree. An installed copy carries it in <prefix>/share/brisklet/bundle-identifier.
std::optional<std::string> bundle_identifier();

}  // namespace notion
