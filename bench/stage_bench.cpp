// The 3D stage in a real web view: from no stage window to the first scene drawn, and one
// build of the DNA scene on a stage that is already there. Needs a display (under Xvfb,
// software GL): scripts/with-display build/bench/stage_bench
#include <benchmark/benchmark.h>

#include <thread>

#include "asking/explain.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "library/history.hpp"
#include "selftest/mock_replies.hpp"

using namespace std::chrono_literals;

namespace {

framework::App* g_app = nullptr;

bool wait_for_no_window() {
  for (int i = 0; i < 500; ++i) {
    if (!g_app->window(stage::kLabel)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void BM_StageWindowToFirstScene(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    stage::close(*g_app);
    if (!wait_for_no_window()) state.SkipWithError("the stage window did not go away");
    state.ResumeTiming();
    auto r = stage::build_scene(*g_app, "bl.title('first'); bl.model('dna');", {0, 0, 640, 480}, 1);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
}
BENCHMARK(BM_StageWindowToFirstScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BuildDnaScene(benchmark::State& state) {
  for (auto _ : state) {
    auto r = stage::build_scene(*g_app, std::string(selftest::kDnaScene), {0, 0, 640, 480}, 1);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
}
BENCHMARK(BM_BuildDnaScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto commands = std::make_shared<lib::Commands>();
  stage::register_commands(*commands);
  panel::register_commands(*commands);
  framework::Builder b;
  b.manage<stage::StageState>();
  b.manage<panel::PanelState>();
  b.manage<explain::ExplainState>();
  b.manage<history::HistoryState>(history::Store{});
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.scheme(std::string(stage::kScheme),
           [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
             respond(stage::serve_hq_scheme(r.path, &config::AssetBundle::embedded()));
           });
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    g_app = &app;
    worker = std::thread([&app] {
      benchmark::RunSpecifiedBenchmarks();
      stage::close(app);
      std::this_thread::sleep_for(200ms);  // a pointer follower sees the close
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  if (!built) return 1;
  auto code = (*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  benchmark::Shutdown();
  return code ? *code : 1;
}
