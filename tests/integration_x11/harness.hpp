#pragma once
// A headless app with the shortcut and permission commands, the global-shortcut plug-in on
// a hot-key service given by the test, and the other parts of the program recorded.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/commands.hpp"
#include "framework/headless/driver.hpp"
#include "integration/permissions.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/paths.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"

namespace x11_test {

inline constexpr const char* kIdentifier = "app.brisklet.test";
inline const std::vector<std::string> kLabels = {"main", "tour", "pill", "mark", "perm-helper"};

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// Calls, in order, from any thread; wait_for() polls with a time-out.
struct Recorded {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    cv.notify_all();
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  bool wait_for(const std::string& call,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  }
};

// A hot-key service that records grabs and refuses the combinations it is told to.
class FakeHotKeys final : public platform::HotKeys {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> log;  // "grab Alt+Shift+KeyE", "ungrab …"
    std::vector<framework::Shortcut> held;
    std::vector<framework::Shortcut> refuse;
    Listener listener;
  };
  explicit FakeHotKeys(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::expected<void, std::string> grab(const platform::HotKey& k) override {
    std::lock_guard lock(s_->mutex);
    s_->log.push_back("grab " + framework::shortcut_text(k));
    if (std::find(s_->refuse.begin(), s_->refuse.end(), k) != s_->refuse.end())
      return std::unexpected("taken by someone else");
    s_->held.push_back(k);
    return {};
  }
  std::expected<void, std::string> ungrab(const platform::HotKey& k) override {
    std::lock_guard lock(s_->mutex);
    s_->log.push_back("ungrab " + framework::shortcut_text(k));
    std::erase(s_->held, k);
    return {};
  }

 private:
  std::shared_ptr<Shared> s_;
};

inline std::filesystem::path settings_file() {
  return platform::paths::data_dir(kIdentifier) / "settings.json";
}

inline void fresh_store() {
  std::error_code ec;
  std::filesystem::remove_all(platform::paths::data_dir(kIdentifier), ec);
  settings::reset_cache();
  shortcut::reset_table();
  shortcut::CLASSIC_RUNNING.store(false);
  permissions::reset_state();
}

inline framework::AppContext context() {
  framework::AppContext ctx;
  ctx.config.identifier = kIdentifier;
  ctx.config.product_name = "brisklet";
  ctx.assets = std::make_shared<NoAssets>();
  std::vector<std::string> labels(kLabels.begin(), kLabels.end());
  for (const auto& entry : lib::command_specs())
    ctx.grants[std::string(entry.name)].push_back({labels, {}});
  ctx.grants["plugin:event|listen"].push_back({labels, {}});
  return ctx;
}

struct Options {
  // The hot-key service; the recording fake when empty.
  platform::HotKeysFactory service;
  bool register_at_setup = true;
  bool tour_open = false;
  // No restart hook: the program restarts itself, and the restart is recorded as
  // "relaunch" instead of re-executing the test.
  bool own_restart = false;
};

struct Harness {
  std::shared_ptr<Recorded> rec = std::make_shared<Recorded>();
  std::shared_ptr<FakeHotKeys::Shared> keys = std::make_shared<FakeHotKeys::Shared>();
  std::shared_ptr<std::atomic<bool>> tour_open = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<framework::headless::Driver> driver;

  explicit Harness(Options o = {}) {
    tour_open->store(o.tour_open);
    auto commands = std::make_shared<lib::Commands>();
    shortcut::register_commands(*commands);
    permissions::register_commands(*commands);
    framework::Builder b;
    auto service = o.service;
    if (!service) {
      service = [k = keys](platform::HotKeys::Listener l)
          -> std::expected<std::unique_ptr<platform::HotKeys>, std::string> {
        k->listener = std::move(l);
        return std::make_unique<FakeHotKeys>(k);
      };
    }
    b.plugin(std::make_unique<framework::GlobalShortcutPlugin>(service, shortcut::on_hotkey));
    b.manage<shortcut::Status>();
    b.manage<shortcut::Hooks>(shortcut_hooks());
    b.manage<permissions::Hooks>(permission_hooks(o.own_restart));
    b.relauncher([rec = rec]() -> std::expected<void, std::string> {
      rec->add("relaunch");
      return {};
    });
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([reg = o.register_at_setup](framework::App& app) -> std::expected<void, std::string> {
      for (const char* label : {"main", "tour", "pill", "mark"}) {
        framework::WindowOptions w;
        w.label = label;
        w.url = "index.html";
        w.visible = std::string(label) == "main";
        if (auto built = app.build_window(w); !built) return std::unexpected(built.error());
      }
      if (reg) shortcut::register_from_settings(app);
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), context());
    for (const char* label : {"main", "pill", "tour", "perm-helper"})
      for (const char* event : {"info-changed", "pill-keys", "notes-changed", "show-page",
                                "permissions-changed", "perm-helper"})
        (void)driver->listen(label, event);
  }

  shortcut::Hooks shortcut_hooks() {
    shortcut::Hooks h;
    h.begin_marking = [rec = rec](framework::App&) -> std::expected<void, std::string> {
      rec->add("marking");
      return {};
    };
    h.tour_open = [t = tour_open] { return t->load(); };
    h.tour_send = [rec = rec](framework::App&, std::string_view fn, framework::Json args) {
      rec->add("tour " + std::string(fn) + " " + args.dump());
    };
    h.pill_run_command = [rec = rec](framework::App&, std::string_view c) {
      rec->add("pill " + std::string(c));
    };
    h.pill_create_windows = [rec = rec](framework::App&) { rec->add("pill_create_windows"); };
    h.create_note = [rec = rec](framework::App&) -> std::expected<std::string, std::string> {
      rec->add("create_note");
      return std::string("note-1");
    };
    h.request_menu_rebuild = [rec = rec] { rec->add("menu_rebuild"); };
    return h;
  }

  permissions::Hooks permission_hooks(bool own_restart) {
    permissions::Hooks h;
    h.tour_open = [t = tour_open] { return t->load(); };
    h.tour_ready = [t = tour_open] { return t->load(); };
    h.tour_send = [rec = rec](framework::App&, std::string_view fn, framework::Json args) {
      rec->add("tour " + std::string(fn) + " " + args.dump());
    };
    h.tour_show = [rec = rec](framework::App&) { rec->add("tour_show"); };
    h.request_menu_rebuild = [rec = rec] { rec->add("menu_rebuild"); };
    if (!own_restart) h.restart = [rec = rec](framework::App&) { rec->add("restart"); };
    return h;
  }

  framework::App& app() { return driver->app(); }
  framework::CommandResult call(const std::string& cmd,
                                framework::Json args = framework::Json::object()) {
    return driver->invoke("main", cmd, std::move(args));
  }
  std::vector<std::string> key_log() {
    std::lock_guard lock(keys->mutex);
    return std::exchange(keys->log, {});
  }
  std::vector<std::string> held() {
    std::lock_guard lock(keys->mutex);
    std::vector<std::string> out;
    for (const auto& k : keys->held) out.push_back(framework::shortcut_text(k));
    return out;
  }
  // A press and release as the desktop reports them, from the service's own thread.
  void press(const std::string& text) {
    auto k = *framework::parse_shortcut(text);
    std::thread([this, k] {
      keys->listener(k, platform::KeyState::Pressed);
      keys->listener(k, platform::KeyState::Released);
    }).join();
    driver->wait_idle();
  }
  // Names of the events `label` got, in order; forgets them.
  std::vector<std::string> event_names(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& e : driver->events(label)) out.push_back(e.name);
    return out;
  }
};

}  // namespace x11_test
