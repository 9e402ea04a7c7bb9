#pragma once
// The desktop seen through X11 (window list, pictures, the capture probe) and AT-SPI 2
// (other applications' accessibility trees, the accessibility bus's enabled flag).
#include <memory>

#include "platform/accessibility.hpp"

namespace platform::x11 {

// Never fails: without a display the window answers are empty and capture is not allowed;
// without an accessibility bus the trees are null and accessibility counts as off.
std::shared_ptr<DesktopAccess> open_desktop_access();

}  // namespace platform::x11
