/*
 * Checks which window may call which command, and the permission manifests that describe the same
 * commands. The grant table is asked through the gate itself, once by counting per window and once
 * command by command with the windows that must be refused. The manifests are compared in both
 * directions with the application's command table, so a command missing on either side fails. The
 * counts are fixed on purpose here: adding a command or a grant means changing the numbers that
 * follow from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "config/manifests.hpp"
#include "framework/gate.hpp"
#include "base/commands.hpp"

using framework::Json;

namespace {

// The labels each listed command is tried from. "settings" is left out because it stands for a
// window that has no grants.
const std::vector<std::string> kLabels = {"main", "card",      "mark",   "panel",   "pointer",
                                          "pill", "pill-zone", "export", "overlay", "perm-helper",
                                          "task", "tour",      "stage"};

// Asks the gate as a page in the window with this label would. The label fills both name fields of
// the caller, and local set to false stands for a page from another origin.
bool allowed(const framework::GrantTable& table, const std::string& label, std::string_view key,
             bool local = true) {
  return framework::gate_allows(table, {}, key, {label, label, local});
}

// The command table is the reference for application commands; both the grants and the manifest
// are held against it.
std::set<std::string> app_commands() {
  std::set<std::string> out;
  for (const auto& entry : lib::command_specs()) out.emplace(entry.name);
  return out;
}

}  // namespace

TEST(Grants, TableHoldsEveryApplicationCommandAndTheFrameworkDefaults) {
  const auto table = config::grant_table();
  // 136 application commands and 99 framework ones.
  EXPECT_EQ(table.size(), 235u);
  std::set<std::string> app_keys;
  std::size_t framework_keys = 0;
  for (const auto& [key, grants] : table) {
    // The prefix alone tells a framework command from one of the application.
    if (key.starts_with("plugin:"))
      ++framework_keys;
    else
      app_keys.insert(key);
    // One grant per set that allows the command, never two from one set.
    EXPECT_GE(grants.size(), 1u) << key;
    EXPECT_LE(grants.size(), 11u) << key;
    // The list of windows identifies the set a grant came from, so the same list twice under one
    // key means the set granted the command twice.
    std::set<std::vector<std::string>> sets;
    for (const auto& g : grants) {
      EXPECT_TRUE(sets.insert(g.windows).second) << key;
      // Grants go by window only; a webview label in one would be a second way in that the counts
      // below do not consider.
      EXPECT_TRUE(g.webviews.empty()) << key;
    }
  }
  EXPECT_EQ(framework_keys, 99u);
  // Equal in both directions: a command without a grant fails, and so does a grant for a command
  // that does not exist.
  EXPECT_EQ(app_keys, app_commands());
}

TEST(Grants, EachWindowHoldsItsOwnSet) {
  const auto table = config::grant_table();
  // The number of application and framework commands the gate lets this window call.
  struct Case {
    const char* label;
    std::size_t app;
    std::size_t framework;
  } cases[] = {
      {"main", 113, 99},  {"card", 2, 98},       {"mark", 13, 97},     {"panel", 1, 98},
      {"pointer", 1, 97}, {"pill", 30, 7},       {"pill-zone", 30, 7}, {"export", 1, 4},
      {"overlay", 1, 4},  {"perm-helper", 1, 4}, {"task", 1, 4},       {"tour", 1, 4},
      {"stage", 1, 0},    {"settings", 0, 0},
  };
  for (const auto& c : cases) {
    std::size_t app = 0, fw = 0;
    // Tries every key of the table from this window. The conditional picks the counter itself, so
    // the increment lands on fw or app according to the prefix.
    for (const auto& [key, grants] : table)
      if (allowed(table, c.label, key)) ++(key.starts_with("plugin:") ? fw : app);
    EXPECT_EQ(app, c.app) << c.label;
    EXPECT_EQ(fw, c.framework) << c.label;
  }
  // The main window gets every application command but the other pages' own.
  const std::set<std::string> elsewhere = {
      "ask_mode_get",   "ask_mode_pick",   "ask_mode_set",      "card_event", "card_quiz",
      "copy_text",      "export_reply",    "hq_event",          "mark_ask",   "mark_done",
      "mark_hide",      "mark_page_ready", "mark_save_text",    "mark_text",  "mark_wants_text",
      "overlay_event",  "panel_event",     "perm_helper_event", "pill_event", "pointer_page_ready",
      "selftest_event", "task_event",      "tour_event"};
  // Ties the list to the count above: 136 application commands less these 23 leave the 113 of the
  // main window.
  ASSERT_EQ(elsewhere.size(), 23u);
  // Exactly one of the two must hold: either main may call the command or it is listed as
  // belonging elsewhere. A new command that main is not granted fails until it is added to the
  // list.
  for (const auto& name : app_commands())
    EXPECT_NE(allowed(table, "main", name), elsewhere.count(name) == 1) << name;
}

TEST(Grants, CallsAllowedAndRefused) {
  const auto table = config::grant_table();
  struct Case {
    const char* key;
    std::vector<std::string> allowed_in;  // every other window is refused
  } cases[] = {
      {"plugin:window|close", {"main"}},
      {"plugin:window|start_dragging", {"main", "card", "panel"}},
      {"plugin:window|internal_toggle_maximize", {"main", "card", "mark", "panel", "pointer"}},
      {"plugin:window|set_position", {}},
      {"plugin:window|show", {}},
      {"plugin:window|create", {}},
      {"plugin:webview|create_webview_window", {}},
      {"plugin:app|framework_version", {"main", "card", "mark", "panel", "pointer"}},
      {"plugin:app|exit", {}},
      {"plugin:menu|new", {"main", "card", "mark", "panel", "pointer", "pill", "pill-zone"}},
      {"plugin:menu|popup", {"main", "card", "mark", "panel", "pointer", "pill", "pill-zone"}},
      {"plugin:menu|append", {"main", "card", "mark", "panel", "pointer"}},
      {"plugin:resources|close", {"main", "card", "mark", "panel", "pointer", "pill", "pill-zone"}},
      {"plugin:event|listen",
       {"main", "card", "mark", "panel", "pointer", "pill", "pill-zone", "export", "overlay",
        "perm-helper", "task", "tour"}},
      {"plugin:event|emit_to",
       {"main", "card", "mark", "panel", "pointer", "pill", "pill-zone", "export", "overlay",
        "perm-helper", "task", "tour"}},
      {"plugin:notification|notify", {}},
      {"plugin:clipboard-manager|write_text", {}},
      {"plugin:opener|open_url", {}},
      {"plugin:global-shortcut|register", {}},
      {"pill_setup", {"main", "pill", "pill-zone"}},
      {"note_html_pending", {"main"}},
      {"notes_list", {"main"}},
      {"note_get", {"main"}},
      {"sync_previous_items", {"main"}},
      {"sync_previous_unsent", {"main"}},
      {"note_create", {"main", "pill", "pill-zone"}},
      {"folder_delete", {"main"}},
      {"reminders_clear_completed", {"main"}},
      {"hq_event", {"stage"}},
      {"ask_mode_get", {"mark", "pill", "pill-zone"}},
      {"ask_mode_pick", {"mark", "pill", "pill-zone"}},
      {"ask_mode_set", {"mark", "pill", "pill-zone"}},
      {"pill_event", {"pill", "pill-zone"}},
      {"mark_done", {"mark"}},
      {"open_screen_settings", {"main", "mark"}},
      {"selftest_event", {"mark"}},
      {"card_quiz", {"card"}},
      {"panel_event", {"panel"}},
      {"pointer_page_ready", {"pointer"}},
      {"export_reply", {"export"}},
      {"overlay_event", {"overlay"}},
      {"perm_helper_event", {"perm-helper"}},
      {"task_event", {"task"}},
      {"tour_event", {"tour"}},
      {"tour_show", {"main"}},
      {"platform_info", {"main", "pill", "pill-zone"}},
      {"note_frobnicate", {}},
      {"Note_create", {}},
  };
  // Each command is tried from all the labels, so a grant too many fails just like a missing one.
  // An empty list means refused everywhere, which also covers keys the table does not hold:
  // "note_frobnicate" is no command, and "Note_create" differs from a real one by its first
  // letter.
  for (const auto& c : cases)
    for (const auto& label : kLabels) {
      bool expect =
          std::find(c.allowed_in.begin(), c.allowed_in.end(), label) != c.allowed_in.end();
      EXPECT_EQ(allowed(table, label, c.key), expect) << c.key << " from " << label;
    }
  // A page from another origin gets nothing, whatever the window; so does an unknown window.
  EXPECT_FALSE(allowed(table, "main", "note_save", /*local=*/false));
  // The main window may listen when its page is local, as the table above shows, so here the
  // origin alone is the reason for the refusal.
  EXPECT_FALSE(allowed(table, "main", "plugin:event|listen", /*local=*/false));
  // Nearly every window may listen, but a label that no grant names still gets nothing.
  EXPECT_FALSE(allowed(table, "settings", "plugin:event|listen"));
  // The message carries the full key, with its plugin prefix.
  EXPECT_EQ(framework::acl_refusal("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
}

TEST(Manifests, ComponentsInByteOrder) {
  const Json m = config::manifests();
  // Collected in the order the object gives them, so the comparison covers order as well as names.
  // In byte order the underscore comes before small letters, which puts "__app-acl__" first, and
  // "core" comes before "core:app" because it is the shorter prefix.
  std::vector<std::string> keys;
  for (const auto& [key, _] : m.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "__app-acl__", "autostart", "clipboard-manager", "core", "core:app",
                      "core:event", "core:image", "core:menu", "core:path", "core:resources",
                      "core:tray", "core:webview", "core:window", "deep-link", "global-shortcut",
                      "log", "notification", "opener", "updater"}));
}

TEST(Manifests, ApplicationManifestIsThePermissionSideOfTheCommandTable) {
  // Takes a value of its own, so the references below do not point into the temporary manifests.
  const Json app = config::manifests()["__app-acl__"];
  EXPECT_FALSE(app.contains("default_permission"));
  EXPECT_TRUE(app["permission_sets"].empty());
  const Json& perms = app["permissions"];
  // Two permissions, one to allow and one to deny, for each of the 136 commands.
  EXPECT_EQ(perms.size(), 272u);
  for (const auto& entry : lib::command_specs()) {
    std::string name(entry.name);
    // A permission that is missing makes at() throw, which fails the test.
    const Json& allow = perms.at(config::allow_permission(name));
    const Json& deny = perms.at(config::deny_permission(name));
    // The allowing permission names its command on the allow side and leaves the deny side empty
    // but present; the denying one is the mirror image.
    EXPECT_EQ(allow["commands"], (Json{{"allow", Json::array({name})}, {"deny", Json::array()}}))
        << name;
    EXPECT_EQ(deny["commands"], (Json{{"allow", Json::array()}, {"deny", Json::array({name})}}))
        << name;
  }
  // The identifier is the command with a prefix and with its underscores turned into hyphens.
  EXPECT_EQ(config::allow_permission("sync_sign_out_check"), "allow-sync-sign-out-check");
  EXPECT_EQ(config::deny_permission("note_discard_if_empty"), "deny-note-discard-if-empty");
  // The loop above goes from command to permission; this one goes back, so a permission left over
  // from a removed command is found too.
  const auto known = app_commands();
  for (const auto& [id, p] : perms.items()) {
    EXPECT_FALSE(p.contains("scope")) << id;
    for (const char* side : {"allow", "deny"})
      for (const auto& c : p["commands"][side])
        EXPECT_EQ(known.count(c.get<std::string>()), 1u) << id << " names " << c;
  }
}

TEST(Manifests, EveryPermissionIsACommandsPairSaveTheOpenersURLs) {
  const Json all = config::manifests();
  // Commands per component, each of which stands for an allowing and a denying permission. "core"
  // has none of its own: it only gathers the defaults of others.
  const std::map<std::string, std::size_t> commands = {{"__app-acl__", 136},
                                                       {"autostart", 3},
                                                       {"clipboard-manager", 7},
                                                       {"core", 0},
                                                       {"core:app", 18},
                                                       {"core:event", 4},
                                                       {"core:image", 5},
                                                       {"core:menu", 22},
                                                       {"core:path", 9},
                                                       {"core:resources", 1},
                                                       {"core:tray", 16},
                                                       {"core:webview", 18},
                                                       {"core:window", 79},
                                                       {"deep-link", 4},
                                                       {"global-shortcut", 5},
                                                       {"log", 1},
                                                       {"notification", 17},
                                                       {"opener", 3},
                                                       {"updater", 4}};
  for (const auto& [key, manifest] : all.items()) {
    SCOPED_TRACE(key);
    const Json& perms = manifest["permissions"];
    EXPECT_TRUE(manifest["permission_sets"].empty());
    std::vector<std::string> ids;
    std::set<std::string> allowed_commands, denied_commands;
    for (const auto& [id, p] : perms.items()) {
      ids.push_back(id);
      EXPECT_EQ(p["identifier"], id);
      // The one permission that carries a scope of addresses and no command. It is left before the
      // command checks, so it does not count towards the opener's 3.
      if (key == "opener" && id == "allow-default-urls") {
        EXPECT_TRUE(p["commands"]["allow"].empty());
        EXPECT_TRUE(p["commands"]["deny"].empty());
        EXPECT_EQ(p["scope"],
                  (Json{{"allow",
                         Json::array({Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                      Json{{"url", "http://*"}}, Json{{"url", "https://*"}}})}}));
        continue;
      }
      EXPECT_FALSE(p.contains("scope")) << id;
      const Json& allow = p["commands"]["allow"];
      const Json& deny = p["commands"]["deny"];
      // Has to stop here when it fails, because the next line takes the first element of whichever
      // side is not empty.
      ASSERT_EQ(allow.size() + deny.size(), 1u) << id;
      std::string command = (allow.empty() ? deny : allow)[0].get<std::string>();
      if (allow.empty()) {
        EXPECT_EQ(id, config::deny_permission(command));
        // The insertion fails if another permission already denies the same command.
        EXPECT_TRUE(denied_commands.insert(command).second) << id;
      } else {
        EXPECT_EQ(id, config::allow_permission(command));
        EXPECT_TRUE(allowed_commands.insert(command).second) << id;
      }
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << key;
    // Every command that can be allowed can be denied, and the other way round.
    EXPECT_EQ(allowed_commands, denied_commands);
    // A component that is not in the list above makes at() throw, so a new one cannot slip through
    // uncounted.
    EXPECT_EQ(allowed_commands.size(), commands.at(key));

    // Default sets name permissions of their own manifest or sets of others that exist.
    if (key == "__app-acl__") continue;
    ASSERT_TRUE(manifest.contains("default_permission"));
    EXPECT_EQ(manifest["default_permission"]["identifier"], "default");
    for (const auto& ref : manifest["default_permission"]["permissions"]) {
      std::string r = ref.get<std::string>();
      // The last colon divides manifest and set, since manifest names hold colons too:
      // "core:app:default" splits into "core:app" and "default". A name without a colon, such as
      // "allow-open-url", must be a permission of this manifest.
      auto colon = r.rfind(':');
      if (colon == std::string::npos) {
        EXPECT_TRUE(perms.contains(r)) << r;
      } else {
        EXPECT_EQ(r.substr(colon + 1), "default") << r;
        EXPECT_TRUE(all.contains(r.substr(0, colon))) << r;
      }
    }
  }
  EXPECT_TRUE(all["clipboard-manager"]["default_permission"]["permissions"].empty());
  EXPECT_TRUE(all["global-shortcut"]["default_permission"]["permissions"].empty());
  EXPECT_EQ(all["opener"]["default_permission"]["permissions"],
            (Json{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  // One for each "core:" component: app, event, image, menu, path, resources, tray, webview and
  // window.
  EXPECT_EQ(all["core"]["default_permission"]["permissions"].size(), 9u);
  EXPECT_EQ(all["core:window"]["default_permission"]["permissions"].size(), 28u);
}
