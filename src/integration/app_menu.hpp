#pragma once
// The app menu's own item, "Close" (Ctrl+W): it closes what the user is looking at. With the
// main window in front its page decides ("menu-close": the current note tab, else the
// window); any other window in front gets an ordinary close request from the desktop side.
// Quit (Ctrl+Q) and Toggle Full Screen (F11) are the desktop side's own; Minimize and Zoom
// are the window manager's, the Edit items each page's (the web view's editing keys and
// context menu).
#include <string_view>

#include "framework/app.hpp"

namespace lib {

inline constexpr std::string_view kAppCloseId = "app-close";

// True when the program took the item; false leaves it to the desktop side (the close
// request of the window in front). Main thread.
bool on_app_menu_event(framework::App& app, std::string_view id);

}  // namespace lib
