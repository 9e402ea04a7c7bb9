/*
 * Checks where the app's data, state, download and runtime folders lie, given the environment and
 * the user-dirs.dirs file. Table-driven tests set one variable or write one file per case and
 * compare the resulting path. The runtime folder tests work on the real file system, starting each
 * time without the folder, and check its mode and which existing entries are refused. HOME and
 * XDG_RUNTIME_DIR must be set before they run, as both are read unchecked.
 */
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "env_guard.hpp"

namespace fs = std::filesystem;
using platform::testing::EnvGuard;
namespace paths = platform::paths;

namespace {

constexpr const char* kId = "app.brisklet.test";

fs::path home() { return fs::path(std::getenv("HOME")); }

// Uses lstat, so a symlink would be judged itself and not its target. The mask keeps the
// permission bits with setuid, setgid and sticky, so a stray special bit fails the comparison with
// 0700 too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Paths, BaseFoldersFollowXdgOrFallBackToHome) {
  struct Case {
    const char* var;
    std::optional<std::string> value;
    fs::path (*fn)(std::string_view);
    fs::path expected;
  };
  // A relative or empty value counts as unset and gives the folder under HOME.
  const Case cases[] = {
      {"XDG_DATA_HOME", "/x/data", paths::data_dir, "/x/data/app.brisklet.test"},
      {"XDG_DATA_HOME", std::nullopt, paths::data_dir, home() / ".local/share" / kId},
      {"XDG_DATA_HOME", "relative/data", paths::data_dir, home() / ".local/share" / kId},
      {"XDG_STATE_HOME", "/x/state", paths::state_dir, "/x/state/app.brisklet.test"},
      {"XDG_STATE_HOME", "", paths::state_dir, home() / ".local/state" / kId},
  };
  for (const auto& c : cases) {
    EnvGuard env(c.var, c.value);
    EXPECT_EQ(c.fn(kId), c.expected) << c.var << "=" << c.value.value_or("(unset)");
  }
}

TEST(Paths, DownloadsFolderFromUserDirsFile) {
  fs::path config = fs::path(std::getenv("HOME")) / "cfg";
  fs::create_directories(config);
  EnvGuard env("XDG_CONFIG_HOME", config.string());
  struct Case {
    std::optional<std::string> file;
    fs::path expected;
  };
  // Only an uncommented line with the exact key and an absolute or $HOME path counts, and the last
  // such line wins: of /first and /second, /second is used. Escaped quotes lose their backslashes.
  const Case cases[] = {
      {std::nullopt, home() / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home() / "Fetched"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOWNLOAD_DIR = \"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home() / "My \"Files\""},
      {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", home() / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", home() / "Downloads"},
      {"XDG_DOWNLOAD_DIR_OLD=\"/other\"\n", home() / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
  };
  for (const auto& c : cases) {
    // The file of the previous case must go, or a case without a file would read it.
    fs::remove(config / "user-dirs.dirs");
    if (c.file) std::ofstream(config / "user-dirs.dirs") << *c.file;
    EXPECT_EQ(paths::downloads_dir(), c.expected) << c.file.value_or("(no file)");
  }
}

TEST(Paths, HomeFallsBackToPasswordDatabase) {
  EnvGuard env("HOME", std::nullopt);
  fs::path h = paths::home_dir();
  EXPECT_TRUE(h.is_absolute());
  EXPECT_TRUE(fs::is_directory(h)) << h;
}

class RuntimeDir : public ::testing::Test {
 protected:
  // Read when the fixture is built, before a test body can unset the variable.
  fs::path base = fs::path(std::getenv("XDG_RUNTIME_DIR"));
  fs::path dir = base / kId;
  void SetUp() override {
    // Removes a symlink left under this name without following it.
    fs::remove_all(dir);
    fs::remove_all(base / "elsewhere");
  }
};

TEST_F(RuntimeDir, CreatedPrivateUnderSessionRuntimeFolder) {
  auto got = paths::runtime_dir(kId);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, dir);
  EXPECT_EQ(mode_of(dir), 0700u);
  // A second call accepts the folder it made.
  EXPECT_TRUE(paths::runtime_dir(kId));
}

TEST_F(RuntimeDir, LooseFolderOfOursIsTightened) {
  fs::create_directory(dir);
  // Set by chmod because the mode a new folder gets depends on the umask.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  auto got = paths::runtime_dir(kId);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(RuntimeDir, SymlinkOrFileIsRefused) {
  fs::path elsewhere = base / "elsewhere";
  fs::create_directory(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  fs::create_directory_symlink(elsewhere, dir);
  EXPECT_FALSE(paths::runtime_dir(kId));
  EXPECT_EQ(mode_of(elsewhere), 0755u) << "the link's target must be left alone";

  // Takes away the link alone, freeing the name for a regular file.
  fs::remove(dir);
  std::ofstream(dir) << "x";
  EXPECT_FALSE(paths::runtime_dir(kId));
}

TEST_F(RuntimeDir, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  // The mode is already right, so the owner is the one thing left to refuse.
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_FALSE(paths::runtime_dir(kId));
}

TEST_F(RuntimeDir, WithoutSessionRuntimeFolderLiesUnderHome) {
  EnvGuard env("XDG_RUNTIME_DIR", std::nullopt);
  auto got = paths::runtime_dir(kId);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, paths::state_dir(kId) / "run");
  // Finding the text at position 0 makes this a prefix test; the added slash keeps /home/ab from
  // passing as being under /home/a.
  EXPECT_EQ(got->string().rfind(home().string() + "/", 0), 0u) << *got;
  EXPECT_EQ(mode_of(*got), 0700u);
}

TEST_F(RuntimeDir, IdentifierThatIsNotOneNameIsRefused) {
  for (const char* id : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(paths::runtime_dir(id)) << id;
}

}  // namespace
