#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "config/manifests.hpp"

namespace config {
namespace {

using framework::Json;
using Names = std::vector<std::string>;

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "configuration: %s\n", what.c_str());
  std::abort();
}

// One page's grants: its window labels and the permissions (or permission sets) it holds.
// A bare identifier names a permission of the application's manifest; anything else is
// "{component}:{permission or set}".
struct GrantSet {
  Names windows;
  Names permissions;
};

// The application commands a page may call, as the allow permission of each.
Names app(std::initializer_list<const char*> commands) {
  Names out;
  for (const char* c : commands) out.push_back(allow_permission(c));
  return out;
}

Names with(Names base, std::initializer_list<const char*> more) {
  for (const char* m : more) base.emplace_back(m);
  return base;
}

std::vector<GrantSet> grant_sets() {
  // The main window: settings, notes, snippets, reminders, account, history and diagrams.
  Names main = app(
      {"account_photo", "account_status", "backup_now", "backups_info", "diagrams_commit",
       "diagrams_delete", "diagrams_list", "diagrams_make", "diagrams_make_again",
       "diagrams_open", "diagrams_picture", "diagrams_undo", "editor_font", "folder_create",
       "folder_delete", "folder_rename", "history_clear", "history_delete", "history_list",
       "history_open", "history_thumbnail", "library_list", "library_open", "login_item",
       "note_change", "note_content", "note_copy_text", "note_create", "note_delete",
       "note_discard_if_empty", "note_duplicate", "note_explanation", "note_get", "note_html_now",
       "note_html_pending", "note_open_link", "note_save", "note_save_part", "notes_all",
       "notes_empty_trash", "notes_folder", "notes_list", "notice_dismiss", "notices_list", "notion_connect",
       "notion_disconnect", "notion_status",
       "open_accessibility_settings", "open_backups", "open_screen_settings", "pill_setup",
       "plan_status", "platform_info", "play_sample", "presence_prefs", "referrals_accept",
       "referrals_cancel", "referrals_claim", "referrals_copy", "referrals_join", "referrals_me",
       "referrals_open", "referrals_prompt", "reminder_add", "reminder_complete",
       "reminder_delete", "reminder_edit", "reminder_prefs", "reminder_snooze", "reminders_all",
       "reminders_clear_completed", "set_agent_tasks", "set_ask_shortcut", "set_auto_update",
       "set_backups", "set_editor_font", "set_login_item", "set_mark_with_drag", "set_notch",
       "set_pill_on", "set_presence_prefs", "set_reminder_prefs", "set_shortcut",
       "set_shortcuts_on", "share_copy", "share_open", "share_stop", "shares_list",
       "shortcut_recording", "shortcuts_list", "sign_in_email_start",
       "sign_in_email_verify", "sign_in_google", "sign_out", "snippet_copy", "snippet_create",
       "snippet_delete", "snippet_discard_if_empty", "snippet_duplicate", "snippet_edit",
       "snippet_restore", "snippet_save_file", "snippets_all", "start_marking", "sync_now",
       "sync_previous_items", "sync_previous_unsent", "sync_sign_out_check", "sync_status",
       "tour_show", "update_check", "update_install", "update_status"});
  Names mark = app({"ask_mode_get", "ask_mode_pick", "ask_mode_set", "copy_text", "mark_ask",
                    "mark_done", "mark_hide", "mark_page_ready", "mark_save_text", "mark_text",
                    "mark_wants_text", "open_screen_settings", "selftest_event"});
  // The pill's notes, reminders and history views; renaming and deleting folders, emptying
  // the trash, rich-text fetches and the reminder preferences stay with the main window.
  Names pill = app({"ask_mode_get", "ask_mode_pick", "ask_mode_set", "editor_font",
                    "folder_create", "history_list", "history_thumbnail", "note_change",
                    "note_content", "note_copy_text", "note_create", "note_delete",
                    "note_discard_if_empty", "note_duplicate", "note_explanation",
                    "note_open_link", "note_save", "notes_all", "pill_event", "pill_setup",
                    "platform_info", "reminder_add", "reminder_complete", "reminder_delete",
                    "reminder_edit", "reminder_prefs", "reminder_snooze", "reminders_all",
                    "set_notch", "snippet_create"});

  // The framework's default set: read-only queries, events, menus, paths, images,
  // resources, the tray and the double-click maximize. Only main may close its window, and
  // only main, card and panel have drag regions.
  const char* defaults = "core:default";
  const char* events = "core:event:default";
  return {
      {{"main"}, with(main, {defaults, "core:window:allow-close",
                             "core:window:allow-start-dragging"})},
      {{"card"}, with(app({"card_event", "card_quiz"}),
                      {defaults, "core:window:allow-start-dragging"})},
      {{"mark"}, with(mark, {defaults})},
      {{"panel"}, with(app({"panel_event"}), {defaults, "core:window:allow-start-dragging"})},
      {{"pointer"}, with(app({"pointer_page_ready"}), {defaults})},
      // The pill's context menu: made, popped up and released afterwards.
      {{"pill", "pill-zone"},
       with(pill, {events, "core:menu:allow-new", "core:menu:allow-popup",
                   "core:resources:allow-close"})},
      {{"export"}, with(app({"export_reply"}), {events})},
      {{"overlay"}, with(app({"overlay_event"}), {events})},
      {{"perm-helper"}, with(app({"perm_helper_event"}), {events})},
      {{"task"}, with(app({"task_event"}), {events})},
      {{"tour"}, with(app({"tour_event"}), {events})},
      // The stage runs model-written scene code: its one message command and nothing else.
      {{"stage"}, app({"hq_event"})},
  };
}

// The gate's key of a command of `component`: the bare name for the application's own,
// "plugin:{part}|{command}" for the framework's (the part without its "core:" prefix).
std::string command_key(std::string_view component, const std::string& command) {
  if (component == kAppManifest) return command;
  std::string_view part = component;
  if (part.starts_with("core:")) part.remove_prefix(5);
  return "plugin:" + std::string(part) + "|" + command;
}

// Adds the keys of every command that `reference` allows, seen from `component`.
void expand(const Json& manifests, std::string_view component, const std::string& reference,
            std::set<std::string>& keys) {
  std::string owner(component);
  std::string id = reference;
  if (auto colon = reference.rfind(':'); colon != std::string::npos) {
    owner = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  auto m = manifests.find(owner);
  if (m == manifests.end()) broken("no manifest " + owner + " for " + reference);
  if (id == "default") {
    auto set = m->find("default_permission");
    if (set == m->end()) broken(owner + " has no default set");
    for (const auto& member : (*set)["permissions"])
      expand(manifests, owner, member.get<std::string>(), keys);
    return;
  }
  const Json& sets = (*m)["permission_sets"];
  if (auto s = sets.find(id); s != sets.end()) {
    for (const auto& member : (*s)["permissions"])
      expand(manifests, owner, member.get<std::string>(), keys);
    return;
  }
  const Json& permissions = (*m)["permissions"];
  auto p = permissions.find(id);
  if (p == permissions.end()) broken("no permission " + reference + " in " + owner);
  // Denials and scopes would need the denied table and scope references; no page holds one.
  if (!(*p)["commands"]["deny"].empty() || p->contains("scope"))
    broken(reference + " denies or scopes: not grantable here");
  for (const auto& command : (*p)["commands"]["allow"])
    keys.insert(command_key(owner, command.get<std::string>()));
}

}  // namespace

framework::GrantTable grant_table() { return grant_table(manifests()); }

framework::GrantTable grant_table(const Json& all) {
  framework::GrantTable table;
  for (const auto& set : grant_sets()) {
    std::set<std::string> keys;  // a set allows each command once
    for (const auto& permission : set.permissions)
      expand(all, kAppManifest, permission, keys);
    for (const auto& key : keys) table[key].push_back({set.windows, {}});
  }
  return table;
}

}  // namespace config
