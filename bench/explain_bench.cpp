// A streamed diagram line on its way to the overlay and back: the line handed to the
// overlay as "feed" (emitted to its page), the page's "snapshot" of the steps it now shows
// coming back through "overlay_event", and the panel's payload sent with those steps, on
// the headless framework with both pages ready. The page's own drawing runs in the web view
// and is not part of this number.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"

namespace {

using framework::Json;

struct Views {
  std::unique_ptr<framework::headless::Driver> driver;

  Views() {
    auto commands = std::make_shared<lib::Commands>();
    overlay::register_commands(*commands);
    panel::register_commands(*commands);
    framework::Builder b;
    b.manage<overlay::OverlayState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<history::HistoryState>(history::Store{});
    b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
      return commands->dispatch(app, std::move(i), std::move(r));
    });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto w = overlay::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), lib::build_context());
    (void)driver->listen("overlay", "bl");
    (void)driver->listen("panel", "panel");
    (void)driver->invoke("overlay", "overlay_event", {{"msg", {{"type", "ready"}}}});
    (void)driver->invoke("panel", "panel_event", {{"msg", {{"type", "ready"}}}});
  }
};

void BM_DiagramLineToPanel(benchmark::State& state) {
  static Views views;  // one app for every run: the framework's loop is not rebuilt per run
  const std::string line =
      R"({"t":"link","id":"syn","from":"client","to":"server","label":"SYN  seq=100"})" "\n";
  Json steps = Json::array();
  for (int i = 0; i < state.range(0); ++i)
    steps.push_back({{"title", "Step " + std::to_string(i + 1)}, {"caption", "One sentence about it."}});
  const Json snapshot = {{"msg",
                          {{"type", "snapshot"},
                           {"title", "TCP three-way handshake"},
                           {"index", 0},
                           {"streaming", true},
                           {"steps", steps}}}};
  for (auto _ : state) {
    overlay::feed(views.driver->app(), line);
    auto replied = views.driver->invoke("overlay", "overlay_event", snapshot);
    benchmark::DoNotOptimize(replied);
  }
}
// The headless backend keeps every delivered message, so the runs stay short.
BENCHMARK(BM_DiagramLineToPanel)->Arg(1)->Arg(5)->Arg(20)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
