// Reminder notifications on a real session bus: the freedesktop service through libnotify,
// against python3-dbusmock's notification daemon. The daemon's "ActionInvoked" signal, as a
// click on a button sends it, must complete the reminder that notification was shown for.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "notes/reminders_notifier.hpp"
#include "notes/store_harness.hpp"
#include "platform/linux/notifications_libnotify.hpp"
#include "services/notice.hpp"

extern char** environ;

using namespace std::chrono_literals;
using framework::Json;
using notes_test::slurp;
namespace fs = std::filesystem;

namespace {

// Runs a program with an argument vector; its exit status and standard output.
std::pair<int, std::string> run(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return {-1, {}};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// The fake notification server, for the life of the object.
class MockServer {
 public:
  explicit MockServer(const fs::path& log) {
    std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--session",
                                     "--template", "notification_daemon", "-l", log.string(),
                                     "-p", R"({"capabilities": "body actions"})"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~MockServer() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The next server takes the same bus name; wait until this one has let go of it.
    for (int i = 0; i < 100 && answers(); ++i) std::this_thread::sleep_for(50ms);
  }
  static bool answers() {
    return run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                "--object-path", "/org/freedesktop/Notifications", "--method",
                "org.freedesktop.Notifications.GetServerInformation"})
               .first == 0;
  }
  // Waits until the server answers on the bus.
  bool ready() {
    if (!started_) return false;
    for (int i = 0; i < 200; ++i) {
      if (answers()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // What a click on a button (or on the notification, "default") of notification `id` sends.
  bool click(std::uint32_t id, const std::string& action) {
    auto [code, out] = run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                            "--object-path", "/org/freedesktop/Notifications", "--method",
                            "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.Notifications",
                            "ActionInvoked", "us", "[<uint32 " + std::to_string(id) + ">, <'" + action + "'>]"});
    return code == 0;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

template <class F>
bool eventually(F&& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace

TEST(ReminderNotifications, ButtonsOnTheBusReachTheRightReminder) {
  const fs::path mock_log = platform::paths::home_dir() / "dbusmock.log";
  MockServer server(mock_log);
  ASSERT_TRUE(server.ready()) << "the fake notification server did not come up";

  notes_test::Options options;
  options.build = [](framework::Builder& b) {
    b.plugin(std::make_unique<framework::NotificationsPlugin>(
        [] { return platform::freedesktop::open_notification_service("brisklet"); }));
  };
  const fs::path root = notes_test::fresh_root("dbus");
  notes_test::Harness h(root, options);
  auto* plugin = h.app().plugin<framework::NotificationsPlugin>();
  ASSERT_NE(plugin, nullptr);
  plugin->register_action_types({reminders::notification_action_type()});
  plugin->on_action(platform::on_notification_action);

  auto add = [&](const char* title, const char* due) {
    auto made = h.call("reminder_add", {{"edit", {{"title", title}, {"dueAt", due}}}});
    EXPECT_TRUE(made) << made.error();
    return *made;
  };
  // Shown latest first: "later" gets the server's id 1, "earlier" id 2.
  const Json earlier = add("earlier", "2020-01-01T09:00:00Z");
  const Json later = add("later", "2020-01-02T09:00:00Z");
  reminders::notifier_pass(h.app(), true);
  const auto log = reminders::alert_log();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& entry : log) EXPECT_TRUE(entry.shown) << entry.text;
  ASSERT_TRUE(eventually([&] { return slurp(mock_log).find("Notify") != std::string::npos; }));
  const std::string calls = slurp(mock_log);
  for (const char* expected : {"earlier", "later", "complete", "Complete", "snooze10", "Snooze 10 min",
                               "snooze60", "Snooze 1 hour"})
    EXPECT_NE(calls.find(expected), std::string::npos) << expected << " in " << calls;

  const fs::path earlier_file = root / "reminders" / (earlier["id"].get<std::string>() + ".json");
  const fs::path later_file = root / "reminders" / (later["id"].get<std::string>() + ".json");
  ASSERT_TRUE(server.click(2, "complete"));
  EXPECT_TRUE(eventually([&] { return Json::parse(slurp(earlier_file)).contains("completedAt"); }));
  EXPECT_FALSE(Json::parse(slurp(later_file)).contains("completedAt"));

  // A click on the notification itself opens its reminder in the main window.
  ASSERT_TRUE(server.click(1, "default"));
  auto opened = h.driver->wait_event("main", "show-reminder", std::chrono::milliseconds(10000));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, later["id"]);
  EXPECT_FALSE(Json::parse(slurp(later_file)).contains("completedAt"));
}

// The notification service's thread delivers a click on a reminder's notification while the
// main thread shows a notification of its own (a failed open from the tray): the click's
// action needs the main thread, showing needs the service's thread, and neither may wait
// for the other for good.
TEST(ReminderNotifications, AClickWhileTheMainThreadShowsANotificationLeavesBothGoing) {
  const fs::path mock_log = platform::paths::home_dir() / "dbusmock-click.log";
  MockServer server(mock_log);
  ASSERT_TRUE(server.ready()) << "the fake notification server did not come up";

  notes_test::Options options;
  options.build = [](framework::Builder& b) {
    b.plugin(std::make_unique<framework::NotificationsPlugin>(
        [] { return platform::freedesktop::open_notification_service("brisklet"); }));
  };
  notes_test::Harness h(notes_test::fresh_root("dbus-click"), options);
  auto* plugin = h.app().plugin<framework::NotificationsPlugin>();
  ASSERT_NE(plugin, nullptr);
  plugin->register_action_types({reminders::notification_action_type()});
  std::mutex mutex;
  std::condition_variable cv;
  bool clicked = false;
  plugin->on_action([&](framework::App& app, const framework::NotificationActionEvent& event) {
    {
      std::lock_guard lock(mutex);
      clicked = true;
    }
    cv.notify_all();
    platform::on_notification_action(app, event);
  });

  auto made = h.call("reminder_add", {{"edit", {{"title", "call back"}, {"dueAt", "2020-01-03T09:00:00Z"}}}});
  ASSERT_TRUE(made) << made.error();
  reminders::notifier_pass(h.app(), true);
  ASSERT_TRUE(eventually([&] { return slurp(mock_log).find("call back") != std::string::npos; }));

  // The main thread takes up the tray's failure once the click has reached the service's thread.
  ASSERT_TRUE(h.app().post([&] {
    {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 10s, [&] { return clicked; });
    }
    notice::tell(h.app(), "Couldn't open the notes folder", "Couldn't open the folder: it is gone");
  }));
  ASSERT_TRUE(server.click(1, "default"));
  // Ends the test program when the main thread does not come back.
  h.driver->wait_idle(std::chrono::milliseconds(20000));
  auto opened = h.driver->wait_event("main", "show-reminder", std::chrono::milliseconds(10000));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (*made)["id"]);
  EXPECT_TRUE(eventually([&] { return slurp(mock_log).find("Couldn't open the notes folder") != std::string::npos; }))
      << slurp(mock_log);
}
