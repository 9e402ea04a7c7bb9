#include <initializer_list>
#include <string>
#include <vector>

#include "config/context.hpp"

namespace config {
namespace {

using Keys = std::vector<std::string>;

Keys prefixed(const char* component, std::initializer_list<const char*> commands) {
  Keys out;
  for (const char* c : commands) out.push_back(std::string("plugin:") + component + "|" + c);
  return out;
}

Keys event_set() { return prefixed("event", {"listen", "unlisten", "emit", "emit_to"}); }

// The framework's default permissions: read-only queries, events, menus, paths, images,
// resources, the tray and the double-click maximize; no window may be moved, shown or
// created from a page.
Keys full_default_set() {
  Keys out = prefixed("app", {"version", "name", "identifier", "bundle_type", "register_listener",
                              "remove_listener", "supports_multiple_windows", "framework_version"});
  auto add = [&](Keys more) { out.insert(out.end(), more.begin(), more.end()); };
  add(event_set());
  add(prefixed("image", {"new", "from_bytes", "from_path", "rgba", "size"}));
  add(prefixed("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items",
                        "get", "popup", "create_default", "set_as_app_menu",
                        "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                        "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled",
                        "set_enabled", "set_accelerator", "is_checked", "set_checked",
                        "set_icon"}));
  add(prefixed("path", {"resolve_directory", "resolve_external_bin", "resolve", "normalize",
                        "join", "dirname", "extname", "basename", "is_absolute"}));
  add(prefixed("resources", {"close"}));
  add(prefixed("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                        "set_icon_templated", "set_icon_with_as_template", "set_native_icon",
                        "set_menu", "set_tooltip", "set_title", "set_visible",
                        "set_temp_dir_path", "set_show_menu_on_left_click",
                        "set_show_menu_on_right_click", "show_menu"}));
  add(prefixed("webview", {"get_all_webviews", "webview_position", "webview_size",
                           "internal_toggle_devtools"}));
  add(prefixed("window",
               {"get_all_windows", "scale_factor", "inner_position", "outer_position",
                "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
                "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
                "current_monitor", "primary_monitor", "monitor_from_point",
                "available_monitors", "cursor_position", "theme", "activity_name",
                "scene_identifier", "internal_toggle_maximize"}));
  return out;
}

struct GrantSet {
  std::vector<std::string> windows;
  Keys commands;
};

std::vector<GrantSet> grant_sets() {
  auto with = [](Keys base, std::initializer_list<const char*> more) {
    for (const char* m : more) base.emplace_back(m);
    return base;
  };
  return {
      {{"main"},
       with(full_default_set(), {"plugin:window|close", "plugin:window|start_dragging"})},
      {{"card"}, with(full_default_set(), {"plugin:window|start_dragging"})},
      {{"mark"}, full_default_set()},
      {{"panel"}, with(full_default_set(), {"plugin:window|start_dragging"})},
      {{"pointer"}, full_default_set()},
      {{"pill", "pill-zone"},
       with(event_set(), {"plugin:menu|new", "plugin:menu|popup", "plugin:resources|close"})},
      {{"export"}, event_set()},
      {{"overlay"}, event_set()},
      {{"perm-helper"}, event_set()},
      {{"task"}, event_set()},
      {{"tour"}, event_set()},
      {{"stage"}, {}},
  };
}

}  // namespace

framework::GrantTable grant_table() {
  framework::GrantTable table;
  for (const auto& set : grant_sets())
    for (const auto& key : set.commands) table[key].push_back({set.windows, {}});
  return table;
}

}  // namespace config
