// The first showing of the panel and of the task card in the real program on the current
// display (scripts/with-display build/bench/first_show_bench): from the call on the main
// thread that shows the window (a panel question, a typed task) to the page's first report
// of its size after that call, which it sends once it has drawn what it was given (a
// question of a few lines, so that the panel's height changes). The
// program starts from fresh home and XDG folders and idles 3 s after its main page's first
// call; a window built at start has its page loaded by then, one built when first asked for
// loads it within this time. Prints "panel_ms=… task_ms=…".
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/taskcard.hpp"
#include "asking/explain.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "shell/lib.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Run {
  std::mutex mutex;
  bool main_called = false;
  // The window whose size report is waited for, the time its showing began, and when the
  // report came.
  std::string waiting_for;
  Clock::time_point shown;
  std::optional<double> took_ms;
};
Run g_run;

bool is_size_report(const framework::Invoke& call) {
  const framework::Json* msg = nullptr;
  if (call.command == "panel_event" && call.args.contains("msg")) msg = &call.args["msg"];
  if (call.command == "task_event" && call.args.contains("event")) msg = &call.args["event"];
  return msg && msg->is_object() && msg->value("type", std::string()) == "size";
}

}  // namespace

int main() {
  const fs::path base = fs::temp_directory_path() / ("first-show-bench-" + std::to_string(::getpid()));
  fs::create_directories(base / "home");
  fs::create_directories(base / "run");
  fs::permissions(base / "run", fs::perms::owner_all);
  for (const auto& [name, sub] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                                  {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                  {"XDG_RUNTIME_DIR", "run"}})
    ::setenv(name, (base / sub).c_str(), 1);
  ::setenv("BRISKLET_SYNC", "off", 1);

  lib::BuildOptions options;
  options.single_instance = false;
  options.clipboard = framework::gtk::make_clipboard;
  options.invoke_first = [](framework::App&, const framework::Invoke& call, const framework::Reply&) {
    std::lock_guard lock(g_run.mutex);
    if (call.window_label == "main") g_run.main_called = true;
    if (!g_run.took_ms && call.window_label == g_run.waiting_for && is_size_report(call))
      g_run.took_ms = std::chrono::duration<double, std::milli>(Clock::now() - g_run.shown).count();
    return false;
  };
  auto built = lib::builder(options).build(lib::build_context(), framework::gtk::make_backend());
  if (!built) {
    std::fprintf(stderr, "could not start: %s\n", built.error().c_str());
    return 1;
  }
  framework::App& app = **built;

  std::thread driver([&app] {
    auto wait_for = [](auto ready, std::chrono::seconds limit) {
      const auto end = Clock::now() + limit;
      while (Clock::now() < end) {
        {
          std::lock_guard lock(g_run.mutex);
          if (ready()) return true;
        }
        std::this_thread::sleep_for(2ms);
      }
      return false;
    };
    int code = 0;
    if (!wait_for([] { return g_run.main_called; }, 120s)) {
      std::fprintf(stderr, "the main page never called\n");
      code = 1;
    }
    std::this_thread::sleep_for(3s);  // the other windows are built and the pages settle
    auto time_showing = [&](const std::string& label, std::function<void()> show) -> double {
      {
        std::lock_guard lock(g_run.mutex);
        g_run.waiting_for = label;
        g_run.took_ms.reset();
      }
      app.post([show] {
        {
          std::lock_guard lock(g_run.mutex);
          g_run.shown = Clock::now();
        }
        show();
      });
      if (!wait_for([] { return g_run.took_ms.has_value(); }, 30s)) return -1;
      std::lock_guard lock(g_run.mutex);
      return *g_run.took_ms;
    };
    double panel_ms = -1, task_ms = -1;
    if (code == 0) {
      panel_ms = time_showing("panel", [&app] {
        // A question of a few lines: the field grows with it, so the page's height changes.
        explain::prepare_panel(app,
                               "How does a heart pump blood through the body, from the veins "
                               "into the right atrium, through the lungs and back to the left "
                               "side, and out through the aorta to every organ and limb?",
                               std::nullopt, std::nullopt, std::nullopt, "");
      });
      std::this_thread::sleep_for(1s);
      task_ms = time_showing("task", [&app] {
        taskcard::start(app, "Make a note: milk, eggs", false, std::nullopt, "", "");
      });
    }
    if (panel_ms < 0 || task_ms < 0) code = 1;
    std::printf("panel_ms=%.1f task_ms=%.1f\n", panel_ms, task_ms);
    std::fflush(stdout);
    app.post([&app, code] { lib::exit_app(app, code); });
  });
  auto result = app.run(lib::on_run_event);
  driver.join();
  std::error_code ec;
  fs::remove_all(base, ec);
  if (!result) {
    std::fprintf(stderr, "setup failed: %s\n", result.error().c_str());
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(*result);
}
