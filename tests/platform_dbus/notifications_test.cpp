// Notifications as the desktop gets them: the application's icon and desktop entry with each
// one, and the text shown as written, whether or not the server reads markup in bodies.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/headless/driver.hpp"
#include "platform/linux/notifications_libnotify.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "services/notice.hpp"
#include "support/headless_app.hpp"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// python3-dbusmock's notification daemon with the given capabilities, for the life of the
// object; every call it gets is written to `log`.
class MockServer {
 public:
  MockServer(const fs::path& log, const std::string& capabilities) {
    std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                     "notification_daemon", "-l", log.string(), "-p",
                                     R"({"capabilities": ")" + capabilities + R"("})"};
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
                "org.freedesktop.Notifications.GetServerInformation"}) == 0;
  }
  // Waits, at most 10 s, until the server answers on the bus.
  bool ready() {
    if (!started_) return false;
    for (int i = 0; i < 200; ++i) {
      if (answers()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

// Waits, at most 10 s, for the server's log to hold a Notify call; its line.
std::string notify_line(const fs::path& log) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = slurp(log);
    if (auto at = text.find("Notify "); at != std::string::npos) {
      const auto end = text.find('\n', at);
      if (end != std::string::npos) return text.substr(at, end - at);
    }
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "no Notify call reached the server; its log: " << slurp(log);
  return {};
}

constexpr const char* kBody = "Pay <Zoë> & Ångström's \"fee\" < 5 €";

// Holds the notification server's bus name and answers no call, for the life of the object:
// a call to it waits for the bus's whole timeout.
class SilentServer {
 public:
  SilentServer() {
    std::vector<std::string> args = {
        "/usr/bin/python3", "-c",
        "import dbus, time\n"
        "dbus.SessionBus().request_name('org.freedesktop.Notifications', dbus.bus.NAME_FLAG_DO_NOT_QUEUE)\n"
        "time.sleep(3600)\n"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~SilentServer() { stop(); }
  static bool owned() {
    return run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner",
                "org.freedesktop.Notifications"}) == 0;
  }
  // Waits, at most 10 s, until it holds the name.
  bool ready() {
    for (int i = 0; started_ && i < 200; ++i) {
      if (owned()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Leaves the bus: the calls it holds fail at once.
  void stop() {
    if (!started_) return;
    started_ = false;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    for (int i = 0; i < 100 && owned(); ++i) std::this_thread::sleep_for(50ms);
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// A headless app with the freedesktop notification service and a main window.
std::unique_ptr<framework::headless::Driver> notifying_app() {
  framework::AppContext ctx;
  ctx.config.identifier = "app.brisklet.test";
  ctx.assets = std::make_shared<NoAssets>();
  ctx.grants["plugin:event|listen"].push_back({{"main"}, {}});
  framework::Builder b;
  b.plugin(std::make_unique<framework::NotificationsPlugin>(
      [] { return platform::freedesktop::open_notification_service("brisklet"); }));
  test_support::build_at_setup(b, {[](framework::App& app) {
    framework::WindowOptions w;
    w.label = "main";
    w.url = "index.html";
    return app.build_window(w);
  }});
  return std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
}

}  // namespace

TEST(BodyForServer, EscapesOnlyForServersThatReadMarkup) {
  using platform::freedesktop::body_for_server;
  EXPECT_EQ(body_for_server(kBody, false), kBody);
  EXPECT_EQ(body_for_server(kBody, true), "Pay &lt;Zoë&gt; &amp; Ångström's \"fee\" &lt; 5 €");
  EXPECT_EQ(body_for_server("", true), "");
  EXPECT_EQ(body_for_server("<b>bold</b>", true), "&lt;b&gt;bold&lt;/b&gt;");
}

TEST(Notifications, CarryTheIconAndDesktopEntryAndTheTextAsWritten) {
  struct Case {
    const char* capabilities;
    std::string body_on_the_bus;
  } cases[] = {
      {"body body-markup actions", "Pay &lt;Zoë&gt; &amp; Ångström's \"fee\" &lt; 5 €"},
      {"body actions", kBody},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    const fs::path log = platform::paths::home_dir() / ("notify-" + std::to_string(round++) + ".log");
    MockServer server(log, c.capabilities);
    ASSERT_TRUE(server.ready()) << "the fake notification server did not come up";
    auto service = platform::freedesktop::open_notification_service("brisklet", "app.brisklet.mac");
    ASSERT_TRUE(service) << service.error();
    framework::Notification n;
    n.id = 7;
    n.title = "Pay the <fee>";
    n.body = kBody;
    auto shown = (*service)->show(n, nullptr);
    ASSERT_TRUE(shown) << shown.error();
    const std::string line = notify_line(log);
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
    EXPECT_NE(line.find("\"brisklet\" 0 \"app.brisklet.mac\" \"Pay the <fee>\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"" + c.body_on_the_bus + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"desktop-entry\": \"app.brisklet.mac\""), std::string::npos) << line;
  }
}

// A notes folder the desktop cannot open: the server (one that reads body markup) gets the
// sentence as the user should read it, with its apostrophe, and calling the folder a folder.
TEST(Notifications, AFolderThatDoesNotOpenIsToldAsAFolderInPlainWords) {
  // No application handles anything here, folders included.
  const fs::path nothing = platform::paths::home_dir() / "no-applications";
  fs::create_directories(nothing);
  ::setenv("XDG_DATA_DIRS", nothing.c_str(), 1);
  const fs::path folder = platform::paths::home_dir() / "Notes";
  fs::create_directories(folder);
  auto opened = platform::desktop_open_file(folder);
  ASSERT_FALSE(opened);

  const fs::path log = platform::paths::home_dir() / "notify-folder.log";
  MockServer server(log, "body body-markup actions");
  ASSERT_TRUE(server.ready()) << "the fake notification server did not come up";
  auto service = platform::freedesktop::open_notification_service("brisklet");
  ASSERT_TRUE(service) << service.error();
  framework::Notification n;
  n.id = -1;
  n.title = "Couldn't open the notes folder";
  n.body = opened.error();
  ASSERT_TRUE((*service)->show(n, nullptr));
  const std::string line = notify_line(log);
  EXPECT_NE(line.find("\"Couldn't open the notes folder\" \"Couldn't open the folder: "), std::string::npos) << line;
  EXPECT_EQ(line.find("&apos;"), std::string::npos) << line;
}

// A server that takes a notification and never answers holds the notification thread for
// the bus's timeout; the main thread, telling the user of a failure, goes on meanwhile, and
// once the call fails the main window says it.
TEST(Notifications, AServerThatDoesNotAnswerLeavesTheMainLoopTurning) {
  SilentServer server;
  ASSERT_TRUE(server.ready()) << "the silent server did not take the bus name";
  auto d = notifying_app();
  ASSERT_TRUE(d->built()) << d->build_error();
  ASSERT_TRUE(d->listen("main", "app-notice"));
  // Both end the test program when the main thread does not come back.
  d->on_main([&] { notice::tell(d->app(), "Couldn't open the notes folder", "Couldn't open the folder: gone"); },
             std::chrono::milliseconds(10000));
  d->wait_idle(std::chrono::milliseconds(10000));
  server.stop();
  auto told = d->wait_event("main", "app-notice", std::chrono::milliseconds(20000));
  ASSERT_TRUE(told);
  EXPECT_EQ(told->value("title", std::string()), "Couldn't open the notes folder");
}
