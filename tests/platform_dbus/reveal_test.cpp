// Showing a file in the file manager: the file is handed to org.freedesktop.FileManager1's
// ShowItems on the session bus, which selects it there, while the main loop goes on turning;
// where no file manager answers, the folder holding it opens instead, and where that fails
// too the failure is told. The file manager is a stand-in served from a thread of this test
// on the private session bus that DISPLAY tests get.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

// A file manager with a bus connection, a thread and a main context of its own, so that it
// takes calls whatever the test's main loop is doing. It holds each ShowItems call it gets
// until the test answers or fails it.
class FileManager {
 public:
  FileManager() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    GError* error = nullptr;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (bus_) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
      static const GDBusInterfaceVTable vtable = {&FileManager::on_call, nullptr, nullptr, {}};
      // Calls are dispatched to the context that is the thread's default at registration.
      g_main_context_push_thread_default(context_);
      if (node) object_ = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, &error);
      g_main_context_pop_thread_default(context_);
      if (node) g_dbus_node_info_unref(node);
    }
    // The name, unless another holds it (DBUS_NAME_FLAG_DO_NOT_QUEUE); 1 is its first owner.
    if (object_)
      if (GVariant* reply = g_dbus_connection_call_sync(
              bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
              &error)) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        named_ = answer == 1;
        if (!named_) problem_ = "the name has another owner";
      }
    if (error) {
      problem_ = error->message;
      g_error_free(error);
    }
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FileManager() {
    while (held() > 0) fail("the file manager is closing");
    if (named_) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", kName),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    if (object_) g_dbus_connection_unregister_object(bus_, object_);
    g_main_loop_quit(loop_);
    thread_.join();
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  bool ready() const { return named_; }
  const std::string& problem() const { return problem_; }
  // Every call so far, as "ShowItems (['file:///…'], '')".
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers the oldest call held.
  void answer() {
    if (auto* call = take()) g_dbus_method_invocation_return_value(call, nullptr);
  }
  void fail(const std::string& why) {
    if (auto* call = take())
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", why.c_str());
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* call, gpointer self) {
    auto* manager = static_cast<FileManager*>(self);
    gchar* text = g_variant_print(parameters, FALSE);
    {
      std::lock_guard lock(manager->mutex_);
      manager->calls_.push_back(std::string(method) + " " + text);
      manager->held_.push_back(call);
    }
    g_free(text);
    g_main_context_wakeup(nullptr);  // the test's main loop may be waiting for this call
  }
  GDBusMethodInvocation* take() {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return nullptr;
    auto* call = held_.front();
    held_.pop_front();
    return call;
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  bool named_ = false;
  std::string problem_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::deque<GDBusMethodInvocation*> held_;
};

// Turns this thread's main loop (the default main context, the program's main thread's)
// until `done` holds or 30 s have gone by without it.
bool turn_until(const std::function<bool()>& done) {
  bool late = false;
  const guint guard = g_timeout_add_seconds(
      30, +[](gpointer late) -> gboolean {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(guard);
  return done();
}

using Shown = std::optional<std::expected<void, std::string>>;

// A file to show, in a folder whose name needs escaping in a file address.
struct Files {
  fs::path root = fs::temp_directory_path() / ("reveal-" + std::to_string(::getpid()));
  fs::path dir = root / "Ünïcode folder";
  fs::path file = dir / "answer 1.png";
  Files() {
    fs::create_directories(dir);
    std::ofstream(file) << "png";
  }
  ~Files() { fs::remove_all(root); }
};

}  // namespace

TEST(Reveal, TheFileIsSelectedInTheFileManagerWhileTheMainLoopTurns) {
  Files files;
  FileManager manager;
  ASSERT_TRUE(manager.ready()) << "the stand-in file manager did not come up: " << manager.problem();
  std::vector<fs::path> opened;
  Shown shown;
  platform::desktop_reveal_file(
      files.file,
      [&](const fs::path& folder) -> std::expected<void, std::string> {
        opened.push_back(folder);
        return {};
      },
      [&](std::expected<void, std::string> outcome) { shown = std::move(outcome); });
  ASSERT_TRUE(turn_until([&] { return manager.held() == 1 || shown; })) << "no call reached the file manager";

  // The file manager holds the call: a timeout source of the main loop still fires, before
  // anything is known of the call.
  struct Tick {
    Shown* shown;
    bool fired = false;
    bool over_before = false;
  } tick{&shown};
  g_timeout_add(
      10, +[](gpointer data) -> gboolean {
        auto* t = static_cast<Tick*>(data);
        t->fired = true;
        t->over_before = t->shown->has_value();
        return G_SOURCE_REMOVE;
      },
      &tick);
  ASSERT_TRUE(turn_until([&] { return tick.fired; }));
  EXPECT_FALSE(tick.over_before) << "the main loop stood still until the reveal was over: "
                                 << (shown && !*shown ? shown->error() : "shown");

  manager.answer();
  ASSERT_TRUE(turn_until([&] { return shown.has_value(); }));
  EXPECT_TRUE(*shown) << shown->error();
  EXPECT_TRUE(opened.empty()) << "the folder opened although the file manager answered";
  // The file's address, its letters escaped as in any file address.
  ASSERT_EQ(manager.calls().size(), 1u);
  EXPECT_EQ(manager.calls()[0],
            "ShowItems (['file://" + files.root.string() + "/%C3%9Cn%C3%AFcode%20folder/answer%201.png'], '')");
}

// With no file manager on the bus, or one that fails, the folder opens; where it cannot,
// the failure is what the reveal ends with.
TEST(Reveal, WithoutTheFileManagerTheFolderOpensElseTheFailureIsTold) {
  Files files;
  enum class Manager { absent, fails };
  enum class Folder { opens, fails, none };
  struct Case {
    Manager manager;
    Folder folder;
    const char* told;  // the failure told, none where the folder opened
  } cases[] = {
      {Manager::absent, Folder::opens, nullptr},
      {Manager::absent, Folder::fails, "no file browser here"},
      {Manager::fails, Folder::opens, nullptr},
      {Manager::fails, Folder::none, "Couldn't show the file: the disk went away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.manager == Manager::absent ? "no file manager" : "a failing one")
                                      << ", folder " << int(c.folder));
    std::optional<FileManager> manager;
    if (c.manager == Manager::fails) {
      manager.emplace();
      ASSERT_TRUE(manager->ready()) << manager->problem();
    }
    std::vector<fs::path> opened;
    platform::FolderOpener open_folder;
    if (c.folder != Folder::none)
      open_folder = [&, fails = c.folder == Folder::fails](const fs::path& folder) -> std::expected<void, std::string> {
        opened.push_back(folder);
        if (fails) return std::unexpected(std::string("no file browser here"));
        return {};
      };
    Shown shown;
    platform::desktop_reveal_file(files.file, open_folder,
                                  [&](std::expected<void, std::string> outcome) { shown = std::move(outcome); });
    if (manager) {
      ASSERT_TRUE(turn_until([&] { return manager->held() == 1 || shown; }));
      manager->fail("the disk went away");
    }
    ASSERT_TRUE(turn_until([&] { return shown.has_value(); })) << "the reveal never ended";
    if (c.folder == Folder::none)
      EXPECT_TRUE(opened.empty());
    else
      EXPECT_EQ(opened, std::vector<fs::path>{files.dir});
    if (!c.told) {
      EXPECT_TRUE(*shown) << shown->error();
      continue;
    }
    ASSERT_FALSE(*shown);
    EXPECT_EQ(shown->error(), c.told);
  }
}
