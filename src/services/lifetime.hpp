#pragma once
// The program's log settings and its end, which the shell and the self-test both use.
#include "framework/app.hpp"
#include "framework/log.hpp"

namespace lib {

// The logger's settings: levels, the throttled layers, the two outputs and the file limit.
framework::log::Config logger_config();
// Ends the application with `code` through the event loop, or at once when the loop is gone.
void exit_app(framework::App& app, int code);

}  // namespace lib
