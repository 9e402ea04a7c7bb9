#pragma once
// The main window as other modules bring it forward, and the taskbar policy that follows
// which windows are open.
#include <string_view>

#include "framework/app.hpp"

namespace lib {

// Shows, unminimises and focuses the main window, then re-applies the taskbar policy.
void show_main_window(framework::App& app);
// Re-applies the taskbar policy 60 ms from now on the main thread.
void schedule_dock_policy(framework::App& app);
// Sends `event` with `text` as a JSON string to the window `label` alone.
void emit_str_to(framework::App& app, std::string_view label, std::string_view event,
                 std::string_view text);

}  // namespace lib
