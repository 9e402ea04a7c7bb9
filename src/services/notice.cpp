#include "services/notice.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/commands.hpp"
#include "framework/log.hpp"
#include "framework/notifications.hpp"

namespace notice {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::notice";

// Kept for the life of the process: the main window's page may load (again) at any time.
struct Shown {
  std::mutex mutex;
  std::vector<Notice> list;
};
Shown& shown() {
  static Shown s;
  return s;
}

// Our notifications are numbered below zero: the reminders' numbers are positive, so a click
// on one of these never reaches a reminder's action.
std::atomic<std::int32_t> next_number{-1};

}  // namespace

framework::Json to_json(const Notice& n) {
  return {{"id", n.id}, {"title", n.title}, {"body", n.body}};
}

void show_in_main(framework::App& app, Notice notice) {
  {
    auto& s = shown();
    std::lock_guard lock(s.mutex);
    if (std::any_of(s.list.begin(), s.list.end(), [&](const Notice& n) { return n.id == notice.id; }))
      return;
    s.list.push_back(notice);
  }
  app.emit_to("main", "app-notice", to_json(notice));
}

std::vector<Notice> in_main(framework::App&) {
  auto& s = shown();
  std::lock_guard lock(s.mutex);
  return s.list;
}

void tell(framework::App& app, std::string title, std::string body) {
  framework::log::warn(kTarget, "{}: {}", title, body);
  std::int32_t number = next_number.fetch_sub(1);
  if (number > -1) number = -1;  // wrapped: start again
  framework::Notification n;
  n.id = number;
  n.title = std::move(title);
  n.body = std::move(body);
  // The main window's line, where no notification goes out.
  auto in_main_window = [&app](const framework::Notification& note) {
    show_in_main(app, Notice{"failure" + std::to_string(-std::int64_t(note.id)), note.title, note.body});
  };
  auto* plugin = app.plugin<framework::NotificationsPlugin>();
  if (!plugin) return in_main_window(n);
  auto send = [plugin, n, in_main_window] {
    auto sent = plugin->show(n);
    if (sent) return;
    framework::log::info(kTarget, "no notification for it: {}", sent.error());
    in_main_window(n);
  };
  if (!app.is_main_thread()) return send();
  // Showing waits for the notification service's thread, which may be busy with a server
  // that does not answer (for the bus's whole timeout): the main thread hands the
  // notification to the pool and goes on; a failure reaches the main window from there.
  if (!app.runtime().blocking().post(std::move(send))) in_main_window(n);
}

Notice no_tray_notice() {
  return Notice{kNoTrayId, "No tray is running on this desktop",
                "So brisklet has no icon in the panel. Start brisklet again from your applications "
                "menu to come back to this window; the ask shortcut works as always."};
}

void register_commands(lib::Commands& commands) {
  commands.immediate("notices_list",
                     [](framework::App& app, const framework::Invoke&, const lib::Args&) -> framework::CommandResult {
                       framework::Json out = framework::Json::array();
                       for (const auto& n : in_main(app)) out.push_back(to_json(n));
                       return out;
                     });
  commands.immediate("notice_dismiss",
                     [](framework::App&, const framework::Invoke&, const lib::Args& args) -> framework::CommandResult {
                       const std::string id = args.text("id");
                       auto& s = shown();
                       std::lock_guard lock(s.mutex);
                       std::erase_if(s.list, [&](const Notice& n) { return n.id == id; });
                       return nullptr;
                     });
}

}  // namespace notice
