/*
 * Runs the real settings commands in a real framework app without a screen, so tests go through
 * the same dispatch and permission checks as a page. Harness registers the commands, hands them
 * effects that write into a shared Recorded, and sends each call as the window "main". Settings go
 * to a data folder under a test identifier and through a cache, so fresh_store has to run before a
 * Harness is made for a test to start from the defaults.
 */
#pragma once
// A headless app with the settings commands, the windows "main", "tour" and "pill", and the
// setters' effects recorded instead of carried out.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/commands.hpp"
#include "framework/headless/driver.hpp"
#include "platform/paths.hpp"
#include "services/settings.hpp"
#include "support/headless_app.hpp"

namespace integration_test {

inline constexpr const char* kIdentifier = "app.brisklet.test";

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// The calls may come from another thread than the test's, so both ways in take the lock.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Hands the list over and leaves an empty one under the same lock, so each call is seen by one
    // take() only.
    return std::exchange(calls, {});
  }
};

inline std::filesystem::path settings_file() {
  return platform::paths::data_dir(kIdentifier) / "settings.json";
}

inline framework::AppContext context() {
  framework::AppContext ctx;
  ctx.config.identifier = kIdentifier;
  ctx.assets = std::make_shared<NoAssets>();
  // Every command is granted to all three windows, so a refusal in a test comes from the command
  // and not from a missing grant. Listening for events is a framework command outside this list
  // and needs the grant below.
  for (const auto& entry : lib::command_specs())
    ctx.grants[std::string(entry.name)].push_back({{"main", "tour", "pill"}, {}});
  ctx.grants["plugin:event|listen"].push_back({{"main", "tour", "pill"}, {}});
  return ctx;
}

// Every effect appends its name (and argument) to `rec`; pill_is_open answers `pill_open`.
inline settings::Effects recording_effects(std::shared_ptr<Recorded> rec, bool pill_open = false) {
  // Each function keeps its own share of `rec`, so the record lives as long as the effects do.
  settings::Effects fx;
  fx.pill_create_windows = [rec](framework::App&) { rec->add("pill_create_windows"); };
  fx.pill_is_open = [pill_open](framework::App&) { return pill_open; };
  fx.pill_layout_windows = [rec](framework::App&) { rec->add("pill_layout_windows"); };
  // Not recorded: it reads the current settings, so the answer follows a change made just before.
  fx.pill_setup_info = [](framework::App& app) {
    return framework::Json{{"dot", settings::load(app).notchDot}};
  };
  fx.updater_status = [](framework::App&) { return framework::Json{{"autoUpdate", "status"}}; };
  fx.show_menu_bar_icon = [rec](framework::App&, bool on) {
    rec->add(on ? "menu_bar_icon on" : "menu_bar_icon off");
  };
  fx.schedule_dock_policy = [rec](framework::App&) { rec->add("schedule_dock_policy"); };
  fx.request_menu_rebuild = [rec] { rec->add("menu_rebuild"); };
  return fx;
}

struct Harness {
  // Declared before the driver, so it is destroyed after it.
  std::shared_ptr<Recorded> rec = std::make_shared<Recorded>();
  std::unique_ptr<framework::headless::Driver> driver;

  explicit Harness(bool with_effects = true, bool pill_open = false) {
    auto commands = std::make_shared<lib::Commands>();
    settings::register_commands(*commands);
    framework::Builder b;
    // Without effects nothing of that type is managed by the app, which lets a test see the
    // commands run without them.
    if (with_effects) b.manage<settings::Effects>(recording_effects(rec, pill_open));
    // The handler outlives this constructor; its shared pointer keeps the command table alive.
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "tour", "pill"}); !built) return built;
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), context());
  }

  framework::App& app() { return driver->app(); }
  framework::CommandResult call(const std::string& cmd,
                                framework::Json args = framework::Json::object()) {
    return driver->invoke("main", cmd, std::move(args));
  }
};

// Starts every test from no settings file and an empty cache.
inline void fresh_store() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of a test's set-up.
  std::filesystem::remove_all(platform::paths::data_dir(kIdentifier), ec);
  // Without this a later load could still answer with the values of the test before, although the
  // file is gone.
  settings::reset_cache();
}

}  // namespace integration_test

namespace settings {
// Failures show the record as its file text.
inline void PrintTo(const Settings& s, std::ostream* os) {
  std::string text;
  (void)write_json(s, text);
  *os << text;
}
}  // namespace settings
