/*
 * Sets up what gets logged and where, and ends the program with a hard exit as the fallback when
 * the event loop refuses.
 */
#include "services/lifetime.hpp"

#include <cstdlib>

#include "config/context.hpp"
#include "platform/paths.hpp"

namespace lib {

namespace {
constexpr const char* kTarget = "brisklet_desktop_lib";
}

framework::log::Config logger_config() {
  using framework::log::Level;
  framework::log::Config c;
  c.level = Level::Info;
  // The window system, the web views and the HTTP client are chatty: only their warnings.
  c.targets = {{"framework::window", Level::Warn},
               {"framework::webview", Level::Warn},
               {"http::client", Level::Warn},
               {"http::connection", Level::Warn}};
  c.file = platform::paths::state_dir(config::kIdentifier) / "brisklet.log";
  c.to_stderr = true;
  c.max_file_bytes = 2'000'000;
  return c;
}

void exit_app(framework::App& app, int code) {
  if (auto asked = app.exit(code); !asked) {
    framework::log::error(kTarget, "failed to exit: {}", asked.error());
    // std::_Exit runs no destructors or exit handlers, so without this flush the error just logged
    // could be lost.
    framework::log::flush();
    std::_Exit(code);
  }
}

}  // namespace lib
