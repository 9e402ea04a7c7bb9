// The live tray: the icon, the debounced rebuild, the badge and the menu's actions.
#include "integration/tray.hpp"

#include <asio/steady_timer.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <asio/steady_timer.hpp>
#include <date/tz.h>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "base/selftest_mode.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "integration/permissions.hpp"
#include "marking/gesture.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_notifier.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/clock.hpp"
#include "server/plan.hpp"
#include "services/login.hpp"
#include "services/main_window.hpp"
#include "services/notice.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"

namespace tray {
namespace {

using framework::App;

constexpr const char* kTarget = "brisklet_desktop_lib::tray";
constexpr std::size_t kSnippetLimitBytes = snippets::kMaxCodeBytes;

// The application the rebuilds run for, from install() until its tray goes away.
std::atomic<App*> g_app{nullptr};
std::atomic<bool> g_rebuild_pending{false};

struct TrayState {
  App* app = nullptr;
  std::unique_ptr<platform::tray::StatusIcon> icon;
  std::mutex mutex;
  Snapshot shown;
  // Fires when the next reminder falls due (under `mutex`).
  std::shared_ptr<asio::steady_timer> due_timer;

  ~TrayState() {
    App* self = app;
    g_app.compare_exchange_strong(self, nullptr);
    if (due_timer) due_timer->cancel();
    icon.reset();
  }
};

Hooks* hooks_of(App& app) { return app.try_state<Hooks>(); }


const date::time_zone* zone_or_none() {
  try {
    return &reminders::local_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

Badge count_badge(App& app, sync_::Time now) {
  Badge b;
  auto* state = reminders::try_get_state(app);
  if (!state) return b;
  std::vector<reminders::Reminder> list;
  {
    auto store = state->lock();
    list = store->list;
  }
  for (const auto& r : due_reminders(list, now, zone_or_none())) {
    ++b.count;
    if (r.overdue) ++b.overdue;
  }
  return b;
}

std::vector<platform::tray::Pixmap> icon_sizes(App& app, const std::optional<Badge>& badge) {
  const auto& base = app.context().default_window_icon;  // 32 × 32 RGBA
  return {draw_icon(base, 32, 22, badge), draw_icon(base, 32, 32, badge), draw_icon(base, 32, 64, badge)};
}

void pill_or(App& app, std::string_view command, const std::function<void()>& otherwise) {
  auto* h = hooks_of(app);
  if (settings::load(app).pillOn && h && h->pill_command)
    h->pill_command(app, command);
  else
    otherwise();
}

bool installed(App& app) {
  auto* h = hooks_of(app);
  return h && h->is_installed ? h->is_installed() : lib::is_bundled_app();
}

void start_update_check(App& app) {
  auto* h = hooks_of(app);
  if (!h || !h->check_for_updates) return;
  auto check = h->check_for_updates;
  app.runtime().post_blocking([&app, check] {
    check(app);
    request_rebuild();
  });
}

void updates_item(App& app) {
  auto* h = hooks_of(app);
  const bool may_update = installed(app) && !selftest::active();
  if (may_update && h && h->update_status && h->install_update && h->update_status(app).state == "ready") {
    // The install unpacks and checks on the runtime; only its restart comes back here.
    app.runtime().post_blocking([&app, install = h->install_update] {
      if (auto done = install(app); !done) framework::log::warn(kTarget, "tray: update: {}", done.error());
    });
    return;
  }
  // Settings opens at its Updates section, which shows how the check goes.
  show_page(app, "settings");
  app.emit_to("main", "show-updates", nullptr);
  if (may_update) start_update_check(app);
}

void new_snippet_from_clipboard(App& app) {
  auto* h = hooks_of(app);
  std::string text;
  std::optional<std::string> read;
  if (h && h->read_clipboard)
    read = h->read_clipboard();
  else if (auto* clipboard = app.try_state<framework::Clipboard>(); clipboard && clipboard->read_text)
    read = clipboard->read_text();
  if (read) text = std::move(*read);
  if (notes::text::trim(text).empty()) {
    show_page(app, "snippets");
    return;
  }
  snippets::Edit edit;
  // The snippet limit of the store and of sync: a longer clipboard is cut, never refused.
  edit.code = std::string(cut_to_bytes(text, kSnippetLimitBytes));
  auto made = snippets::create_snippet(app, edit);
  if (!made) {
    framework::log::warn(kTarget, "tray: snippet: {}", made.error());
    return;
  }
  lib::show_main_window(app);
  sync_::emit_bool_to(app, "main", "snippets-changed", true);
  request_rebuild();
}

void open_note(App& app, const std::string& id) {
  auto* h = hooks_of(app);
  if (settings::load(app).pillOn && h && h->pill_open_note) {
    h->pill_open_note(app, id);
    return;
  }
  lib::show_main_window(app);
  sync_::emit_optional_id_to_main(app, id);
}

void toggle_drag(App& app) {
  const bool on = settings::load(app).markWithDrag;
  gesture::apply_mark_with_drag(app, !on, true);
  sync_::emit_to(app, "main", "info-changed");
  request_rebuild();
}

void sign_in(App& app) {
  app.runtime().post_blocking([&app] {
    if (auto started = clerk::start_google_sign_in(); !started) {
      framework::log::warn(kTarget, "tray: sign in: {}", started.error());
      notice::tell(app, "Couldn't start signing in with Google", started.error());
      app.post([&app] { show_page(app, "settings"); });
    }
  });
}

void play_sample(App& app, std::string name) {
  app.runtime().post_blocking([&app, name = std::move(name)] {
    if (auto played = card::play_demo_script(app, name); !played)
      framework::log::warn(kTarget, "tray: {}", played.error());
  });
}

}  // namespace

void show_page(App& app, std::string_view page) {
  lib::show_main_window(app);
  app.emit_to("main", "show-page", framework::Json(std::string(page)));
}

MenuInputs read_inputs(App& app) {
  MenuInputs in;
  const auto s = settings::load(app);
  in.selftest = selftest::active();
  in.mark_with_drag = s.markWithDrag;
  in.shortcuts_on = s.shortcutsOn;
  in.classic_holds_keys = !in.selftest && shortcut::classic_holds_keys();
  in.ask_keys = shortcut::display_text(shortcut::current(shortcut::ShortcutSlot::Ask));
  auto* h = hooks_of(app);
  const auto granted = [h](bool screen) {
    if (h && h->is_granted) return h->is_granted(screen);
    return permissions::is_granted(screen ? permissions::PermissionKind::Screen
                                          : permissions::PermissionKind::Accessibility);
  };
  in.screen_granted = granted(true);
  // The second check is only asked when the first holds.
  in.ax_granted = in.screen_granted ? granted(false) : true;
  if (auto* history = app.try_state<history::HistoryState>()) {
    auto store = history->lock();
    for (const auto& e : store->entries) in.history.push_back({e.id, e.title, e.question, e.last_shown});
  }
  if (auto* r = reminders::try_get_state(app)) {
    auto store = r->lock();
    in.reminders = store->list;
  }
  if (auto* n = notes::try_get_state(app)) {
    auto store = n->read();
    in.notes = menu_notes(store->notes);
  }
  if (auto* sn = snippets::try_get_state(app)) {
    auto store = sn->lock();
    in.snippets = store->list;
  }
  in.plan_line = plan::tray_label(app);
  in.person = clerk::person_now();
  if (h && h->update_status) in.update = h->update_status(app);
  in.version = app.package_info().version.to_string();
  in.now = sync_::Time(platform::clock().wall());
  in.zone = zone_or_none();
  return in;
}

void install(App& app, bool minute_ticker) {
  auto& state = app.manage<TrayState>();
  state.app = &app;
  g_app.store(&app);
  if (auto* h = hooks_of(app); h && h->make_icon) {
    platform::tray::Callbacks callbacks;
    // The bus delivers on its own loop; the actions run on the app's main thread.
    callbacks.on_menu_event = [&app](const std::string& id) {
      if (g_app.load() != &app) return;
      app.post([&app, id] { on_menu_event(app, id); });
    };
    callbacks.on_about_to_show = [] { request_rebuild(); };
    // The panel icon is how brisklet is reached when its window is closed: without a tray
    // the main window says so, and how to come back to it.
    // The self-test's display has no tray of its own: nothing to tell there.
    callbacks.on_no_host = [&app] {
      if (g_app.load() != &app || selftest::is_active()) return;
      notice::show_in_main(app, notice::no_tray_notice());
    };
    state.icon = h->make_icon(kIconId, std::move(callbacks));
  }
  rebuild_now(app);
  if (!settings::load(app).showMenuBarIcon) show_menu_bar_icon(app, false);
  if (!minute_ticker) return;
  app.runtime().post_blocking([&app] {
    while (app.runtime().pause(std::chrono::seconds(60))) request_rebuild();
  });
}

void request_rebuild() {
  if (!g_app.load()) return;
  if (g_rebuild_pending.exchange(true)) return;  // the pending one will show this change too
  // A timer of the runtime: one that is still waiting when the program ends is dropped.
  App* app = g_app.load();
  if (!app) {
    g_rebuild_pending.store(false);
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(app->runtime().io(), kRebuildDelay);
  // The flag goes down with the handler, also when a stopping runtime drops it unrun.
  std::shared_ptr<void> pending(nullptr, [](void*) { g_rebuild_pending.store(false); });
  timer->async_wait([timer, app, pending = std::move(pending)](const std::error_code& error) mutable {
    pending.reset();
    if (error) return;
    app->post([app] {
      if (g_app.load() == app) rebuild_now(*app);
    });
  });
}

namespace {

// The badge, the tool-tip and the reminder section change when a reminder falls due: a
// timer for the next due time rebuilds them at that moment rather than at the next minute.
void arm_due_timer(App& app) {
  auto* state = app.try_state<TrayState>();
  auto* store_state = reminders::try_get_state(app);
  if (!state || !store_state) return;
  const sync_::Time now(platform::clock().wall());
  std::optional<sync_::Time> next;
  {
    auto store = store_state->lock();
    for (const auto& r : store->list) {
      if (r.completed_at || r.deleted_at) continue;
      const auto due = r.snoozed_until ? r.snoozed_until : r.due_at;
      if (due && *due > now && (!next || *due < *next)) next = *due;
    }
  }
  std::lock_guard lock(state->mutex);
  if (state->due_timer) state->due_timer->cancel();
  state->due_timer.reset();
  if (!next) return;
  // Just past the due time, so that the reminder counts as due; a day at most, as every
  // rebuild sets the timer again.
  const auto wait = std::min<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*next - now) + std::chrono::milliseconds(1),
      std::chrono::hours(24));
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), wait);
  state->due_timer = timer;
  timer->async_wait([timer](const std::error_code& ec) {
    if (ec) return;
    if (App* a = g_app.load()) a->post([a] {
        if (g_app.load() == a) rebuild_now(*a);
      });
  });
}

}  // namespace

void rebuild_now(App& app) {
  auto* state = app.try_state<TrayState>();
  if (!state) return;
  auto menu = build_menu(read_inputs(app));
  bool changed = false;
  {
    std::lock_guard lock(state->mutex);
    // An unchanged menu is not handed over again: a new one gets new item ids, and a panel
    // showing the old menu at that moment would send ids that name nothing any more.
    changed = state->shown.rebuilds == 0 || state->shown.menu != menu;
    state->shown.menu = menu;
    ++state->shown.rebuilds;
  }
  if (state->icon && changed) state->icon->set_menu(std::move(menu));
  refresh_badge(app);
  arm_due_timer(app);
}

void refresh_badge(App& app) {
  auto* state = app.try_state<TrayState>();
  if (!state) return;
  const auto badge = shown_badge(count_badge(app, sync_::Time(platform::clock().wall())), settings::load(app).reminderBadge);
  auto tooltip = tooltip_text(badge);
  auto icon = icon_sizes(app, badge);
  {
    std::lock_guard lock(state->mutex);
    state->shown.badge = badge;
    state->shown.tooltip = tooltip;
    state->shown.icon = icon;
  }
  if (state->icon) {
    state->icon->set_icon(std::move(icon));
    state->icon->set_tooltip(std::move(tooltip));
  }
}

void show_menu_bar_icon(App& app, bool visible) {
  auto* state = app.try_state<TrayState>();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    state->shown.visible = visible;
  }
  if (state->icon) state->icon->set_visible(visible);
}

std::optional<Snapshot> snapshot(App& app) {
  auto* state = app.try_state<TrayState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  return state->shown;
}

void on_menu_event(App& app, const std::string& id) {
  auto* h = hooks_of(app);
  const auto call = [&](const std::function<void(App&)>& fn) {
    if (fn) fn(app);
  };
  if (id == "open") return lib::show_main_window(app);
  if (id == "ask") {
    if (h && h->spawn_marking) return h->spawn_marking(app);
    return shortcut::spawn_marking(app);
  }
  if (id == "drag") return toggle_drag(app);
  if (id == "tour") return call(h ? h->open_tour : nullptr);
  if (id == "permissions") return call(h ? h->open_tour_at_permissions : nullptr);
  if (id == "notch") return pill_or(app, "ask", [&] { lib::show_main_window(app); });
  if (id == "new-note") return pill_or(app, "newNote", [&] { show_page(app, "notes"); });
  if (id == "new-reminder") return pill_or(app, "reminders", [&] { show_page(app, "reminders"); });
  if (id == "history") return show_page(app, "history");
  if (id == "settings" || id == "sign-out") return show_page(app, "settings");
  if (id == "manage-notes") return show_page(app, "notes");
  if (id == "all-reminders") return show_page(app, "reminders");
  if (id == "manage-snippets") return show_page(app, "snippets");
  if (id == "notes-folder") {
    std::expected<void, std::string> opened = std::unexpected(std::string("no folder opener"));
    if (h && h->open_folder) opened = h->open_folder(notes::notes_root_text(app));
    if (!opened) {
      framework::log::warn(kTarget, "tray: notes folder: {}", opened.error());
      notice::tell(app, "Couldn't open the notes folder", opened.error());
    }
    return;
  }
  if (id == "snip-new") return new_snippet_from_clipboard(app);
  if (id == "sign-in") return sign_in(app);
  if (id == "about") return call(h ? h->show_about : nullptr);
  if (id == "updates") return updates_item(app);
  if (id == "quit") {
    if (h && h->quit) return h->quit(app);
    (void)app.exit(0);
    return;
  }
  const auto rest = [&](std::string_view prefix) -> std::optional<std::string> {
    if (id.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return id.substr(prefix.size());
  };
  if (auto name = rest("sample:")) return play_sample(app, *name);
  if (auto saved = rest("saved:")) {
    if (auto opened = ask::open_saved_answer(app, *saved); !opened)
      framework::log::warn(kTarget, "tray: {}", opened.error());
    return;
  }
  if (auto note = rest("note:")) return open_note(app, *note);
  if (auto snip = rest("snip:")) {
    if (auto copied = snippets::copy_snippet(app, *snip); !copied)
      framework::log::warn(kTarget, "tray: {}", copied.error());
    return;
  }
  if (auto reminder = rest("rem:")) {
    auto split = split_reminder_action(*reminder);
    if (!split) return;
    reminders::handle_notification_action(app, split->first, split->second);
    request_rebuild();
  }
  // Any other id names no item: ignored.
}

}  // namespace tray
