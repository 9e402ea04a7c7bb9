// The Settings page in the real program's main window, 700 points wide, on a display of its
// own: the tray's "Check for Updates…" opens it at its Updates section with what became of
// the check, and nothing on it is wider than the window, even with long words in its rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "config/context.hpp"
#include "framework/json.hpp"
#include "integration/tray.hpp"
#include "support/page_script.hpp"
#include "support/road.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using framework::Json;

// Where the page stands: its heading, whether the Updates section is wholly inside the
// scrolling view, the section's status line, and the widths of the scrolling view (the
// page's content beside the sidebar) and of the document.
constexpr const char* kMeasure = R"js(
  (() => {
    const view = document.querySelector("main.content");
    const doc = document.scrollingElement;
    const section = [...document.querySelectorAll("section.settings-section")]
      .find((s) => s.querySelector(".settings-heading")?.textContent === "Updates");
    const v = view.getBoundingClientRect();
    const r = section?.getBoundingClientRect();
    const wider = [...document.querySelectorAll(".settings *")]
      .filter((e) => e.getBoundingClientRect().right > v.right + 0.5)
      .map((e) => e.tagName.toLowerCase() + "." + (e.getAttribute("class") ?? "")).slice(0, 6);
    return JSON.stringify({
      title: document.querySelector("h1")?.textContent ?? "",
      inView: !!r && r.top >= v.top - 1 && r.bottom <= v.bottom + 1 && view.scrollTop > 0,
      status: section?.querySelector(".settings-row-detail")?.textContent ?? "",
      scrollWidth: view.scrollWidth, clientWidth: view.clientWidth,
      docScrollWidth: doc.scrollWidth, docClientWidth: doc.clientWidth,
      innerWidth, wider,
    });
  })()
)js";

// Long words where the page shows a setting's words: a title, a detail, a shortcut's keys.
constexpr const char* kLongWords = R"js(
  (() => {
    const long = "Sauvegardes·automatiques·de·Zoë·Ångström·日本語のテキスト·".repeat(3);
    document.querySelector(".settings-row-title").textContent = long;
    document.querySelector(".settings-row-detail").textContent = long;
    const keys = document.querySelector(".settings-keys");
    if (keys) keys.textContent = "Ctrl+Alt+Shift+Super+Ü+".repeat(3);
    return "done";
  })()
)js";

std::optional<Json> measure(framework::App& app) {
  auto got = test_support::string_in_page(app, "/index.html", kMeasure);
  if (!got) return std::nullopt;
  return Json::parse(*got, nullptr, false);
}

void shoot(const std::string& name) {
  const char* shots = std::getenv("BRISKLET_TEST_SHOTS");
  const char* scale = std::getenv("GDK_SCALE");
  if (!shots) return;
  std::this_thread::sleep_for(500ms);  // for the eye only: the last change is on the screen
  (void)std::system(
      fmt::format("import -window root {}/settings-{}-scale{}.png", shots, name, scale ? scale : "1").c_str());
}

void walk(framework::App& app) {
  auto main = app.window("main");
  ASSERT_TRUE(main);
  (void)app.on_main([&] {
    main->show();
    main->set_frame({40, 10, 700, 520});  // on the screen at GDK_SCALE=2 too (960 × 540)
  });
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto home = measure(app);
        return home && !home->value("title", "").empty() && home->value("innerWidth", 0) == 700;
      },
      "the main page at 700 points", 30s));
  // The window opens on Home; the tray's item then asks for the check.
  (void)app.on_main([&] { tray::on_menu_event(app, "updates"); });

  std::optional<Json> at;
  const bool shown = test_support::wait_until(
      [&] {
        at = measure(app);
        return at && at->value("title", "") == "Settings" && at->value("inView", false) &&
               !at->value("status", "").empty();
      },
      "the Updates section in view", 20s);
  std::cout << "settings: " << (at ? at->dump() : "no answer") << "\n";
  EXPECT_TRUE(shown) << "the Updates section is not in view: " << (at ? at->dump() : "");
  ASSERT_TRUE(at);
  // What this build says of itself: it is not an installed copy.
  EXPECT_EQ(at->value("status", ""), fmt::format("Version {}. This copy does not update itself.",
                                                 app.package_info().version.to_string()));
  EXPECT_EQ(at->value("innerWidth", 0), 700);
  EXPECT_LE(at->value("scrollWidth", 0), at->value("clientWidth", 0)) << at->dump();
  EXPECT_LE(at->value("docScrollWidth", 0), at->value("docClientWidth", 0)) << at->dump();
  shoot("updates");

  ASSERT_EQ(test_support::string_in_page(app, "/index.html", kLongWords), "done");
  (void)app.on_main([&] { main->evaluate_script("document.querySelector('main.content').scrollTop = 0"); });
  at = measure(app);
  ASSERT_TRUE(at);
  std::cout << "settings with long words: " << at->dump() << "\n";
  EXPECT_LE(at->value("scrollWidth", 0), at->value("clientWidth", 0)) << at->dump();
  EXPECT_LE(at->value("docScrollWidth", 0), at->value("docClientWidth", 0)) << at->dump();
  shoot("long-words");
  // The rows of shortcuts and the Notion fields, the widest controls, for the eye.
  for (const std::string part : {"settings-keys", "settings-notion"}) {
    (void)app.on_main([&] {
      main->evaluate_script(fmt::format("document.querySelector('.{}')?.scrollIntoView({{block: 'center'}})", part));
    });
    shoot(part);
  }
}

}  // namespace

TEST(SettingsWindow, OpensAtUpdatesAndFitsSevenHundredPointsWide) {
  // The first start's tour, or the tour at its permissions step for this version's missing
  // permissions, would cover the window.
  if (const char* data = std::getenv("XDG_DATA_HOME")) {
    const auto folder = std::filesystem::path(data) / "app.brisklet.mac";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.json")
        << Json{{"tourShown", true}, {"permsCheckedVersion", config::kVersion}}.dump();
  }
  auto built = test_support::build_program(test_support::road_options());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  auto code = test_support::run_with_road(*app, walk);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}
