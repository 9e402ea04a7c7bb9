#pragma once
// Telling the user what went wrong with something they asked for (a menu item, a typed
// request), where a log line alone would leave them wondering: a desktop notification, or,
// on a desktop that shows none, a line at the top of the main window. The main window also
// carries lines of its own that stay until the user closes them (no tray to reach the
// program by), each kept once by its id.
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace notice {

struct Notice {
  std::string id;
  std::string title;
  std::string body;
  bool operator==(const Notice&) const = default;
};
framework::Json to_json(const Notice& notice);

// The failure of something the user asked for: `title` says what did not happen, `body`
// why. Any thread; the main thread does not wait for the notification to go out (where it
// cannot, the main window's line comes once that is known).
void tell(framework::App& app, std::string title, std::string body);

// A line at the top of the main window until the user closes it; a second one with the
// same id is not added again. Event "app-notice" to the main window. Any thread.
void show_in_main(framework::App& app, Notice notice);
// The lines the main window shows now.
std::vector<Notice> in_main(framework::App& app);

// The line about a desktop without a tray, and its id.
inline constexpr const char* kNoTrayId = "no-tray";
Notice no_tray_notice();

// notices_list, notice_dismiss.
void register_commands(lib::Commands& commands);

}  // namespace notice
