// Showing a file in the file manager: the file is handed to org.freedesktop.FileManager1's
// ShowItems on the session bus, which selects it there; where no file manager answers, the
// folder holding it opens instead. The file manager is python3-dbusmock's stand-in on the
// private session bus that DISPLAY tests get.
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

#include "platform/opener.hpp"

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

std::vector<std::string> mock_call(std::string method, std::vector<std::string> args) {
  std::vector<std::string> out = {"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                  "--object-path", "/org/freedesktop/FileManager1", "--method", std::move(method)};
  for (auto& a : args) out.push_back(std::move(a));
  return out;
}

// A file manager that answers ShowItems and writes every call it gets to `log`.
class FileManager {
 public:
  explicit FileManager(const fs::path& log) {
    std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--session", "-l", log.string(),
                                     "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~FileManager() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Waits, at most 10 s, for the stand-in to take its name, then gives it ShowItems.
  bool ready() {
    if (!started_) return false;
    for (int i = 0; i < 200; ++i) {
      if (run(mock_call("org.freedesktop.DBus.Mock.AddMethod",
                        {"org.freedesktop.FileManager1", "ShowItems", "ass", "", ""})) == 0)
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

}  // namespace

TEST(Reveal, TheFileIsSelectedInTheFileManagerElseItsFolderOpens) {
  const fs::path dir = fs::temp_directory_path() / ("reveal-" + std::to_string(::getpid())) / "Ünïcode folder";
  fs::create_directories(dir);
  const fs::path file = dir / "answer 1.png";
  std::ofstream(file) << "png";
  std::vector<fs::path> opened;
  auto open_folder = [&](const fs::path& folder) -> std::expected<void, std::string> {
    opened.push_back(folder);
    return {};
  };

  // No file manager on the bus: the folder opens.
  ASSERT_TRUE(platform::desktop_reveal_file(file, open_folder));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], dir);

  const fs::path log = dir.parent_path() / "filemanager.log";
  FileManager manager(log);
  ASSERT_TRUE(manager.ready()) << "the stand-in file manager did not come up";
  ASSERT_TRUE(platform::desktop_reveal_file(file, open_folder));
  EXPECT_EQ(opened.size(), 1u) << "the folder opened although the file manager answered";
  std::string calls;
  for (int i = 0; i < 100; ++i) {
    calls = slurp(log);
    if (calls.find("ShowItems") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  // The file's address, its letters escaped as in any file address.
  EXPECT_NE(calls.find("ShowItems [\"file://" + dir.parent_path().string() +
                       "/%C3%9Cn%C3%AFcode%20folder/answer%201.png\"] \"\""),
            std::string::npos)
      << calls;
  fs::remove_all(dir.parent_path());
}
