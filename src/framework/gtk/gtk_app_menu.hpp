#pragma once
// The app menu's keys on every window of the program, as Linux users know them: Ctrl+W
// closes what is in front, Ctrl+Q quits, F11 toggles full screen. (GTK 3 without an
// application object has no menu bar to put them in; the window manager's menu carries
// Minimize and Maximize, and the web views their editing keys and context menu.)
#include <functional>

namespace framework::gtk {

struct AppMenu {
  // "Close": true when the program took it; otherwise the window in front gets an
  // ordinary close request.
  std::function<bool()> close;
  std::function<void()> quit;
};

// Main thread, after the backend's init; replaces an earlier one.
void install_app_menu(AppMenu menu);

}  // namespace framework::gtk
