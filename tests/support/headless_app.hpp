#pragma once
// The pieces every headless application of the module tests is built from: the command
// table as the pages' dispatcher, windows built during setup, the made-up displays, and the
// card's page calls as its page received them.
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/headless/driver.hpp"
#include "base/commands.hpp"

namespace test_support {

// Every call of a page goes to `commands`, as in the application itself.
inline void dispatch_to(framework::Builder& b, std::shared_ptr<lib::Commands> commands) {
  b.invoke_handler([commands = std::move(commands)](framework::App& app, framework::Invoke i,
                                                    framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
}

// A window showing "index.html" for each label, for the pages a test only needs to exist
// (their events are recorded, nothing is drawn); the first that fails is the error.
inline std::expected<void, std::string> build_page_windows(
    framework::App& app, std::initializer_list<const char*> labels) {
  for (const char* label : labels) {
    framework::WindowOptions w;
    w.label = label;
    w.url = "index.html";
    if (auto built = app.build_window(w); !built) return std::unexpected(built.error());
  }
  return {};
}

using WindowMaker = std::expected<framework::Window, std::string> (*)(framework::App&);

// Builds these windows during setup, in order; the first that fails fails the setup.
inline void build_at_setup(framework::Builder& b, std::vector<WindowMaker> makers) {
  b.setup([makers = std::move(makers)](framework::App& app) -> std::expected<void, std::string> {
    for (auto make : makers)
      if (auto w = make(app); !w) return std::unexpected(w.error());
    return {};
  });
}

// The displays the backend reports (each frame doubles as its work area), and where the
// pointer is; none keeps what the backend had.
inline void set_displays(framework::headless::Driver& d,
                         std::vector<std::pair<framework::Rect, double>> displays,
                         std::optional<framework::Point> pointer = std::nullopt) {
  d.on_main([&] {
    d.backend().screens.clear();
    bool primary = true;
    for (const auto& [frame, scale] : displays) {
      d.backend().screens.push_back({frame, frame, scale, primary});
      primary = false;
    }
    if (pointer) d.backend().pointer = pointer;
  });
}

// One page call of the card ("nb": {"fn", "args"}).
struct CardCall {
  std::string fn;
  framework::Json args;
};

// The card page's calls so far, oldest first, once the main thread is idle.
inline std::vector<CardCall> card_calls(framework::headless::Driver& d) {
  d.wait_idle();
  std::vector<CardCall> out;
  for (const auto& e : d.events("card"))
    if (e.name == "nb") out.push_back({e.payload.at("fn").get<std::string>(), e.payload.at("args")});
  return out;
}

}  // namespace test_support
