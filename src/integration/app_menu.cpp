/*
 * Hands the Close item to the main window's page when that window is focused, otherwise declines.
 */
#include "integration/app_menu.hpp"

namespace lib {

bool on_app_menu_event(framework::App& app, std::string_view id) {
  if (id != kAppCloseId) return false;
  auto main = app.window("main");
  if (!main || !main->is_focused()) return false;
  app.emit_to("main", "menu-close", nullptr);
  return true;
}

}  // namespace lib
