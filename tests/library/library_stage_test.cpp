// Every model of the library opens on the real stage with the script the library writes for
// it: the pack loads, the scene builds with one step per chosen part, and every part a step
// frames or labels is a part of the model.
//
// BRISKLET_LIBRARY_GALLERY=<folder> also writes the card's picture of each model as
// <folder>/<id>.jpg once its camera has come to rest (tools/library-gallery/gallery.sh makes
// the contact sheet and the library page's small pictures from them).
// BRISKLET_LIBRARY_ONLY=<id>,<id>,... opens only those models.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "library/library.hpp"

using framework::Json;
using namespace std::chrono_literals;

namespace {

// Runs `body` on a thread of its own while the GTK loop runs, then ends the loop.
void with_stage(const std::function<void(framework::App&)>& body) {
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
  b.scheme(std::string(stage::kScheme), [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
    respond(stage::serve_hq_scheme(r.path, &config::AssetBundle::embedded()));
  });
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    worker = std::thread([&app, &body] {
      body(app);
      stage::close(app);
      for (int i = 0; i < 200; ++i) {
        {
          std::lock_guard lock(stage::lock_state_ref(app).mutex);
          if (stage::lock_state_ref(app).followers == 0) break;
        }
        std::this_thread::sleep_for(10ms);
      }
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  auto code = (*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  ASSERT_TRUE(code) << code.error();
}

// Waits, at most 6 s, until the camera has stopped moving and a few frames were drawn.
void wait_for_rest(framework::App& app) {
  Json last;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(200ms);
    auto info = stage::call(app, "info", Json::array(), 4000ms);
    if (!info) continue;
    if (info->value("frames", 0) >= 3 && (*info)["camera"] == last) return;
    last = (*info)["camera"];
  }
  ADD_FAILURE() << "the camera did not come to rest in 6 s";
}

struct Built {
  std::string id;
  stage::SceneReport report;
  std::size_t want_steps = 0;
  std::string want_title;
  std::string want_second;  // the first part step's title
};

TEST(LibraryStage, EveryModelOpensWithItsTour) {
  const char* gallery = std::getenv("BRISKLET_LIBRARY_GALLERY");
  if (gallery) std::filesystem::create_directories(gallery);
  const char* only_env = std::getenv("BRISKLET_LIBRARY_ONLY");
  const std::string only = only_env ? "," + std::string(only_env) + "," : std::string();
  std::vector<Built> built;
  std::vector<std::string> without_pack;
  std::size_t listed = 0;
  with_stage([&](framework::App& app) {
    const auto entries = library::library_list(app);
    listed = entries.size();
    for (const auto& e : entries) {
      if (!only.empty() && only.find("," + e.id + ",") == std::string::npos) continue;
      if (!library::read_engine_asset(app, "packs/" + e.id + ".js")) {
        without_pack.push_back(e.id);
        continue;
      }
      // As every opening does: the scene before goes first, and with it its watchers.
      stage::reset(app);
      const auto chosen = library::chosen_parts(e);
      Built b{e.id, stage::build_scene(app, library::scene_script(e), {40, 40, 640, 480}, 1),
              1 + chosen.size(), e.name, chosen.empty() ? "" : library::display_name(chosen.front())};
      if (gallery && b.report.ok) {
        wait_for_rest(app);
        if (auto jpeg = stage::take_picture(app))
          std::ofstream(std::filesystem::path(gallery) / (e.id + ".jpg"), std::ios::binary) << *jpeg;
        else
          ADD_FAILURE() << e.id << ": no picture: " << stage::last_picture_problem().value_or("");
      }
      built.push_back(std::move(b));
    }
  });
  EXPECT_EQ(listed, 93u);
  if (!only.empty()) {
    EXPECT_FALSE(built.empty()) << "no model of " << only_env;
  }
  // Packs still being made are counted here; the front end's pack test insists on all of them.
  if (!without_pack.empty())
    std::cout << without_pack.size() << " of " << listed << " models have no pack yet\n";
  for (const auto& b : built) {
    SCOPED_TRACE(b.id);
    EXPECT_TRUE(b.report.ok) << b.report.error << (b.report.transient ? " (the stage let the build down)" : "");
    if (!b.report.ok) continue;
    EXPECT_EQ(b.report.title, b.want_title);
    EXPECT_EQ(b.report.steps.size(), b.want_steps);
    if (b.report.steps.size() != b.want_steps) continue;
    // The steps are read in their object form: each has its own title.
    EXPECT_EQ(b.report.steps[0].title, b.want_title);
    if (b.want_steps > 1) {
      EXPECT_EQ(b.report.steps[1].title, b.want_second);
    }
    EXPECT_TRUE(b.report.notes.empty()) << b.report.notes.front();
  }
}

}  // namespace
