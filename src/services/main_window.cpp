#include "services/main_window.hpp"

#include <chrono>
#include <memory>

#include <asio/steady_timer.hpp>

#include "services/settings.hpp"

namespace lib {

void show_main_window(framework::App& app) {
  if (auto w = app.window("main")) {
    w->unminimize();
    w->show();
    w->focus();
  }
  schedule_dock_policy(app);
}

void emit_str_to(framework::App& app, std::string_view label, std::string_view event,
                 std::string_view text) {
  app.emit_to(label, event, framework::Json(std::string(text)));
}

void schedule_dock_policy(framework::App& app) {
  // Applied 60 ms later, once the window system has settled what is open. The timer lives
  // on the app's runtime, which is stopped before the app goes away.
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(),
                                                    std::chrono::milliseconds(60));
  timer->async_wait([timer, &app](const asio::error_code& error) {
    if (!error) app.post([&app] { settings::apply_dock_policy(app); });
  });
}

}  // namespace lib
