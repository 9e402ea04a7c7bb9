// The packer run as the build runs it, on small folders made here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/assets.hpp"

// POSIX leaves it to the program to declare this; it passes the test's own environment on to the
// packer.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct PackRun {
  // Stays at -1 when the packer could not be started or was ended by a signal, so neither can be
  // mistaken for an exit code.
  int status = -1;
  std::string err;
};

// Gives each test a fresh folder under HOME, with the files to pack in dist below it. What lies
// beside dist is outside the packed folder, which the link cases need.
class PackAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string tmpl = std::string(home) + "/pack-XXXXXX";
    // mkdtemp() replaces the X's in the string itself, so root_ may be set from it only after the
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ / "dist";
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  PackRun pack() {
    // Named strings, because the argument list holds only pointers into them and they must live
    // until the packer has been started.
    const std::string out = out_.string(), dir = dir_.string(), err = (root_ / "stderr").string();
    const char* argv[] = {PACK_ASSETS, "--out", out.c_str(), dir.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The messages go to a file beside dist, where they are not packed. Unlike a pipe, a file
    // cannot fill up and block the packer while waitpid() waits.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    PackRun run;
    // posix_spawn() returns an error number and not -1, so only 0 means a child was started that
    // can be waited for.
    if (posix_spawn(&pid, PACK_ASSETS, &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }

  std::vector<unsigned char> table() {
    std::ifstream in(out_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_, dir_, out_ = fs::path(std::getenv("HOME")) / "table.bin";
};

TEST_F(PackAssets, PacksLinksThatStayInsideTheFolder) {
  write("a.js", "console.log(1);\n");
  write("pages/b.html", "<p>b</p>");
  fs::create_directories(dir_ / "more");
  // A relative target is resolved from the folder of the link, so "../a.js" seen from more is
  // dist/a.js. The link is packed under its own name with the bytes of its target.
  fs::create_symlink("../a.js", dir_ / "more" / "same.js");

  const PackRun run = pack();
  ASSERT_EQ(run.status, 0) << run.err;
  const auto blob = table();
  // Reads from blob, which therefore has to stay alive as long as the bundle.
  const config::AssetBundle bundle(blob);
  ASSERT_TRUE(bundle.valid());
  const auto keys = bundle.keys();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
            (std::vector<std::string>{"/a.js", "/more/same.js", "/pages/b.html"}));
  EXPECT_EQ(bundle.get("more/same.js"), "console.log(1);\n");
  EXPECT_EQ(bundle.get("pages/b.html"), "<p>b</p>");
  // The page has no script of its own. a.js and the link to it count as two scripts, although
  // their hashes are the same.
  EXPECT_EQ(bundle.script_hashes_for("pages/b.html").size(), 2u);
}

TEST_F(PackAssets, RefusesWhatCannotBePackedWithAClearMessage) {
  struct Case {
    const char* name;
    // A plain function pointer is enough since the lambdas capture nothing; they get the folder to
    // pack and the one around it as arguments.
    void (*make)(const fs::path& dir, const fs::path& root);
    const char* message;
  };
  const Case cases[] = {
      {"link out of the folder",
       [](const fs::path& dir, const fs::path& root) {
         std::ofstream(root / "secret.txt") << "secret";
         fs::create_symlink(root / "secret.txt", dir / "secret.txt");
       },
       "link points outside"},
      {"broken link", [](const fs::path& dir, const fs::path&) { fs::create_symlink("gone.js", dir / "x.js"); },
       "broken link"},
      {"linked folder",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directories(dir / "real");
         fs::create_directory_symlink("real", dir / "alias");
       },
       "linked folders are not packed"},
      {"named pipe", [](const fs::path& dir, const fs::path&) { ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0); },
       "not a regular file"},
      {"fragment in a name", [](const fs::path& dir, const fs::path&) { std::ofstream(dir / "a#b.js") << "1"; },
       "holds '?' or '#'"},
      {"no folder", [](const fs::path& dir, const fs::path&) { fs::remove_all(dir); }, "not a folder"},
      {"empty folder", [](const fs::path&, const fs::path&) {}, "no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    // Clears the table of an earlier run, so the check at the end of the loop speaks about this
    // run only.
    fs::remove(out_);
    fs::create_directories(dir_);
    c.make(dir_, root_);
    const PackRun run = pack();
    // Exactly 1, the packer's own refusal: a crash would show as -1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused folder must leave no table behind, not even a partial one that a build could pick
    // up.
    EXPECT_FALSE(fs::exists(out_));
  }
}

}  // namespace
