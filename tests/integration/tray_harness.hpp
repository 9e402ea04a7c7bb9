#pragma once
// A headless app with the notes, snippets and reminders stores over a folder of the test's
// own, the windows "main" and "pill", and the tray installed with the icon a test chooses
// (a recorder, or the real one on the session bus).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/commands.hpp"
#include "framework/headless/driver.hpp"
#include "integration/tray.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/paths.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"
#include "support/headless_app.hpp"

namespace tray_test {

namespace fs = std::filesystem;
using framework::Json;

inline constexpr const char* kIdentifier = "app.brisklet.test";

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

inline framework::AppContext context() {
  framework::AppContext ctx;
  ctx.config.identifier = kIdentifier;
  ctx.assets = std::make_shared<NoAssets>();
  ctx.default_window_icon.assign(32 * 32 * 4, 0);
  for (std::size_t i = 0; i < ctx.default_window_icon.size(); i += 4) {
    ctx.default_window_icon[i + 2] = 200;  // an opaque blue square
    ctx.default_window_icon[i + 3] = 255;
  }
  for (const auto& entry : lib::command_specs())
    ctx.grants[std::string(entry.name)].push_back({{"main", "pill"}, {}});
  ctx.grants["plugin:event|listen"].push_back({{"main", "pill"}, {}});
  return ctx;
}

// What the tray did besides the icon: the hooks' calls, by name.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> names;
  void add(std::string name) {
    std::lock_guard lock(mutex);
    names.push_back(std::move(name));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(names, {});
  }
};

struct Options {
  platform::tray::StatusIconFactory make_icon;
  bool with_pill = false;
  std::function<void(framework::App&)> before_install;  // records to put in the stores first
};

struct Harness {
  fs::path root = platform::paths::home_dir() / "tray-notes";
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::shared_ptr<std::optional<std::string>> clipboard =
      std::make_shared<std::optional<std::string>>();
  std::unique_ptr<framework::headless::Driver> driver;

  explicit Harness(Options options = {}) {
    // The stores ask sync for a pass after each change: a record for those requests.
    static sync_::Shared& sync_record = sync_::create_shared(platform::paths::home_dir() / "tray-sync");
    (void)sync_record;
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove_all(platform::paths::data_dir(kIdentifier), ec);
    settings::reset_cache();
    auto commands = std::make_shared<lib::Commands>();
    settings::register_commands(*commands);
    framework::Builder b;
    tray::Hooks hooks;
    hooks.make_icon = options.make_icon;
    if (options.with_pill) {
      hooks.pill_command = [c = calls](framework::App&, std::string_view cmd) {
        c->add("pill " + std::string(cmd));
      };
      hooks.pill_open_note = [c = calls](framework::App&, const std::string& id) { c->add("pill note " + id); };
    }
    hooks.read_clipboard = [clip = clipboard] { return *clip; };
    hooks.quit = [c = calls](framework::App& app) {
      c->add("quit");
      (void)app.exit(0);
    };
    hooks.is_granted = [](bool) { return true; };
    hooks.is_installed = [] { return false; };
    hooks.spawn_marking = [c = calls](framework::App&) { c->add("marking"); };
    b.manage<tray::Hooks>(std::move(hooks));
    settings::Effects fx;
    fx.show_menu_bar_icon = tray::show_menu_bar_icon;
    fx.request_menu_rebuild = tray::request_rebuild;
    fx.schedule_dock_policy = [](framework::App&) {};
    b.manage<settings::Effects>(std::move(fx));
    test_support::dispatch_to(b, commands);
    b.setup([root = root, before = options.before_install](framework::App& app)
                -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "pill"}); !built) return built;
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      if (before) before(app);
      tray::install(app, false);
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), context());
    for (const char* e : {"show-page", "snippets-changed", "notes-changed", "info-changed", "show-reminder", "show-updates"})
      (void)driver->listen("main", e);
  }

  framework::App& app() { return driver->app(); }
  tray::Snapshot shown() {
    std::optional<tray::Snapshot> s;
    driver->on_main([&] { s = tray::snapshot(app()); });
    return s.value_or(tray::Snapshot{});
  }
  void choose(const std::string& id) {
    driver->on_main([&] { tray::on_menu_event(app(), id); });
  }
};

// A reminder with a fresh id, due at `due`.
inline reminders::Reminder reminder(std::string title, std::optional<sync_::Time> due) {
  reminders::Reminder r;
  r.id = notes::text::new_uuid();
  r.title = std::move(title);
  r.due_at = due;
  return r;
}

// Puts `r` into the live store (and its file), as a page's add would.
inline void add_reminder(framework::App& app, const reminders::Reminder& r) {
  auto store = reminders::get_state(app).lock();
  (void)reminders::write_reminder_file(store->folder, r);
  store->list.push_back(r);
}

// The ids of a menu level in order, separators as "-".
inline std::vector<std::string> ids_of(const platform::tray::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu)
    out.push_back(e.kind == platform::tray::MenuEntry::Kind::Separator ? std::string("-") : e.id);
  return out;
}

inline const platform::tray::MenuEntry* find_entry(const platform::tray::Menu& menu, std::string_view id) {
  for (const auto& e : menu) {
    if (e.id == id) return &e;
    if (auto* inner = find_entry(e.children, id)) return inner;
  }
  return nullptr;
}

}  // namespace tray_test
