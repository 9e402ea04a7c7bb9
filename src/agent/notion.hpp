#pragma once
#include <optional>
#include <string>

namespace notion {

// The identifier of the installed bundle this process runs from, none when it runs from a
// build tree. An installed copy carries it in <prefix>/share/brisklet/bundle-identifier.
std::optional<std::string> bundle_identifier();

}  // namespace notion
