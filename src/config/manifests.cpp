/*
 * Builds the permission table from which grants.cpp works out the window grants. components()
 * holds each component's commands and default set as plain data, and manifest() turns one such
 * entry into JSON, with an allow and a deny permission per command. manifests() joins the results
 * under the component keys. allow_permission spells the names both here and in the grants, so the
 * two sides match by text alone, and a reference that matches nothing aborts the program while the
 * grant table is built.
 */
#include "config/manifests.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/commands.hpp"

namespace config {
namespace {

using framework::Json;
using Names = std::vector<std::string>;

// Replaces each underscore, so "get_by_id" becomes "get-by-id". Commands keep their underscores in
// the allow and deny lists; only identifiers are hyphenated.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The identifier is stored inside the permission as well as being its key in the manifest, which
// lets manifest() file the extra permissions by it.
Json permission(const std::string& id, Names allow, Names deny) {
  Json p = Json::object();
  p["identifier"] = id;
  // Both lists are written even when empty, because the expansion in grants.cpp reads "allow" and
  // "deny" without asking first whether they exist.
  p["commands"] = {{"allow", std::move(allow)}, {"deny", std::move(deny)}};
  return p;
}

// The default set's members: bare identifiers of this manifest or references to sets of
// other manifests. Empty optional: the component has no default set.
struct Component {
  // Command names as a page sends them, with underscores.
  std::vector<std::string> commands;
  std::optional<Names> defaults;
  // Permissions that do not follow from a command, such as one that carries a scope.
  std::vector<Json> extra_permissions;
};

// Gives bare identifiers, which are looked up in the manifest that names them, so the result suits
// only the component that owns these commands.
Names allow_all(const std::vector<std::string>& commands) {
  Names out;
  for (const auto& c : commands) out.push_back(allow_permission(c));
  return out;
}

// For a component whose default set allows each of its commands. A command added to such a list is
// therefore also granted to every page that holds the set.
Component all_by_default(std::vector<std::string> commands) {
  Component c{std::move(commands), std::nullopt, {}};
  // Reads c.commands because the parameter has been moved from by now.
  c.defaults = allow_all(c.commands);
  return c;
}

// For the command "emit_to" the result holds "allow-emit-to", which allows emit_to, and
// "deny-emit-to", which denies it.
Json manifest(const Component& component) {
  std::map<std::string, Json> permissions;  // byte order of the identifier
  for (const auto& command : component.commands) {
    permissions[allow_permission(command)] = permission(allow_permission(command), {command}, {});
    permissions[deny_permission(command)] = permission(deny_permission(command), {}, {command});
  }
  // Added after the generated ones, so an extra permission would replace a generated one with the
  // same identifier.
  for (const auto& p : component.extra_permissions)
    permissions[p["identifier"].get<std::string>()] = p;

  Json m = Json::object();
  // Tests whether a default set is present, not whether it has members: an empty list still writes
  // a set that grants nothing, while an absent one leaves the key out, and a reference to it then
  // aborts in grants.cpp.
  if (component.defaults)
    m["default_permission"] = {{"identifier", "default"}, {"permissions", *component.defaults}};
  // This object and "permission_sets" are created even if nothing goes into them, since the
  // expansion looks both up without checking that they are there.
  m["permissions"] = Json::object();
  // The local map is not read again, so its values can be moved out.
  for (auto& [id, p] : permissions) m["permissions"][id] = std::move(p);
  m["permission_sets"] = Json::object();
  return m;
}

// The keys are the owner part of a reference: "core:window:allow-close" is split at its last colon
// into the key "core:window" and the identifier "allow-close".
std::map<std::string, Component> components() {
  std::map<std::string, Component> out;

  // The application: every command the dispatcher serves, and nothing else.
  Component app;
  // A command that grants.cpp lists for a page must occur among these specs, or building the grant
  // table aborts. No default set is given, so application commands are granted one by one.
  for (const auto& entry : lib::command_specs()) app.commands.emplace_back(entry.name);
  out[std::string(kAppManifest)] = std::move(app);

  // The framework's core.
  out["core"] = Component{{},
                          Names{"core:path:default", "core:event:default", "core:window:default",
                                "core:webview:default", "core:app:default", "core:image:default",
                                "core:resources:default", "core:menu:default",
                                "core:tray:default"},
                          {}};
  // The default set covers the queries and the listener commands; hiding, exiting, theme and data
  // store commands need a grant of their own.
  out["core:app"] = Component{
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
       "fetch_data_store_identifiers", "fetch_profile_identifiers", "framework_version",
       "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
       "remove_profile", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
       "version"},
      Names{"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
            "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
            "allow-supports-multiple-windows"},
      {}};
  // The small pages get this set without "core:default". It expands to keys such as
  // "plugin:event|listen", which App::core_command answers.
  out["core:event"] = all_by_default({"listen", "unlisten", "emit", "emit_to"});
  out["core:image"] = all_by_default({"new", "from_bytes", "from_path", "rgba", "size"});
  out["core:menu"] = all_by_default(
      {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
       "create_default", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
       "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled", "set_enabled",
       "set_accelerator", "is_checked", "set_checked", "set_icon"});
  out["core:path"] = all_by_default({"resolve_directory", "resolve_external_bin", "resolve",
                                     "normalize", "join", "dirname", "extname", "basename",
                                     "is_absolute"});
  // The pill pages name "core:resources:allow-close" directly, as they do not hold "core:default".
  out["core:resources"] = all_by_default({"close"});
  out["core:tray"] = all_by_default(
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
       "set_icon_templated", "set_icon_with_as_template", "set_native_icon", "set_menu",
       "set_tooltip", "set_title", "set_visible", "set_temp_dir_path",
       "set_show_menu_on_left_click", "set_show_menu_on_right_click", "show_menu"});
  // Creating, moving, resizing and closing webviews stay out of the default set.
  out["core:webview"] = Component{
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
       "set_webview_background_color", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
       "webview_position", "webview_show", "webview_size"},
      Names{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
            "allow-internal-toggle-devtools"},
      {}};
  // Pages may only query their window (and maximize it by a double click); showing, moving,
  // resizing and creating windows is the native side's.
  out["core:window"] = Component{
      {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
       "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
       "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
       "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
       "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
       "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
       "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
       "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
       "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
       "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
       "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor",
       "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
       "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
       "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
       "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
       "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
       "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
      Names{"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
            "allow-outer-position", "allow-inner-size", "allow-outer-size",
            "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
            "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
            "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
            "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
            "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
            "allow-cursor-position", "allow-theme", "allow-is-always-on-top",
            "allow-activity-name", "allow-scene-identifier", "allow-internal-toggle-maximize"},
      {}};

  // The plug-ins: driven by the native side only, so no window is granted anything here.
  out["autostart"] = all_by_default({"enable", "disable", "is_enabled"});
  // The default set is present but empty: a reference to it is valid and adds no command.
  out["clipboard-manager"] =
      Component{{"clear", "read_html", "read_image", "read_text", "write_html", "write_image",
                 "write_text"},
                Names{},
                {}};
  // Only reading the current link is in the default set; registering and unregistering are not.
  out["deep-link"] = Component{{"get_current", "is_registered", "register", "unregister"},
                               Names{"allow-get-current"},
                               {}};
  out["global-shortcut"] = Component{
      {"is_registered", "register", "register_all", "unregister", "unregister_all"}, Names{}, {}};
  out["log"] = all_by_default({"log"});
  out["notification"] = all_by_default(
      {"is_permission_granted", "request_permission", "notify", "register_action_types",
       "register_listener", "remove_listener", "cancel", "get_pending", "remove_active",
       "get_active", "check_permissions", "show", "batch", "list_channels", "delete_channel",
       "create_channel", "permission_state"});

  // Allows no command by itself and only carries the URL patterns. Because it has a scope, a page
  // that was given "opener:default" would make the grant expansion abort.
  Json default_urls = permission("allow-default-urls", {}, {});
  Json urls = Json::array();
  // Each pattern becomes an object of its own, for example {"url": "tel:*"}.
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.push_back(Json::object({{"url", pattern}}));
  // The scope has no "deny" list, as the format leaves out lists that are not used.
  default_urls["scope"] = Json::object({{"allow", std::move(urls)}});
  out["opener"] = Component{{"open_path", "open_url", "reveal_item_in_dir"},
                            Names{"allow-open-url", "allow-reveal-item-in-dir",
                                  "allow-default-urls"},
                            {std::move(default_urls)}};
  out["updater"] = all_by_default({"check", "download", "install", "download_and_install"});
  return out;
}

}  // namespace

// For example, "note_get" gives "allow-note-get". The grants use this same function, so a change
// of spelling here reaches both sides.
std::string allow_permission(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_permission(std::string_view command) { return "deny-" + hyphenated(command); }

framework::Json manifests() {
  Json table = Json::object();
  // components() returns a sorted map, so the manifests are added in ascending byte order of their
  // keys.
  for (const auto& [key, component] : components()) table[key] = manifest(component);
  return table;
}

}  // namespace config
