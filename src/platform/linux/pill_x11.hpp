#pragma once
// The pill's desktop side on X11 (GTK windows, XDND drops, _NET_ACTIVE_WINDOW).
#include <memory>

#include "platform/pill_desktop.hpp"

namespace platform::x11 {

std::shared_ptr<PillDesktop> open_pill_desktop();

}  // namespace platform::x11
