#pragma once
// The tray on Linux desktops: a StatusNotifierItem on the session bus (KDE, GNOME with the
// AppIndicator extension, XFCE, Cinnamon, waybar) with its menu over com.canonical.dbusmenu.
// All bus work runs on the GLib default main context: the GTK loop in the program, a thread
// iterating it in tests.
#include <string>

#include "platform/tray.hpp"

namespace platform::sni {

// The icon's factory. The icon registers with the desktop's StatusNotifierWatcher whenever
// one is on the bus (now or later); while none is, the program goes on without an icon and
// says so once in the log.
tray::StatusIconFactory status_icon_factory();

// The About panel with the program's name, version and copyright line (main thread).
void show_about(const std::string& name, const std::string& version, const std::string& copyright);

}  // namespace platform::sni
