#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "shell/folders.hpp"

namespace fs = std::filesystem;

namespace {
// Each test runs with its own HOME and XDG folders (scripts/test-env).
fs::path home() { return getenv("HOME"); }
}  // namespace

TEST(StoreFolders, DataFolderSelfTestFolderAndPrivateFallback) {
  auto normal = lib::store_folders(std::nullopt);
  ASSERT_TRUE(normal) << normal.error();
  EXPECT_FALSE(normal->fallback);
  EXPECT_EQ(normal->notes.filename(), "Notes");
  EXPECT_EQ(normal->history.parent_path(), normal->data);
  EXPECT_TRUE(fs::is_directory(normal->notes));

  auto st = lib::store_folders(home() / "st");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->notes, home() / "st" / "notes");
  EXPECT_EQ(st->sync, home() / "st" / "sync");
  EXPECT_TRUE(fs::is_directory(st->history));

  // A data folder that cannot be made: the stores go to the private runtime folder.
  std::string saved = getenv("XDG_DATA_HOME");
  std::ofstream(home() / "not-a-folder") << "x";
  setenv("XDG_DATA_HOME", (home() / "not-a-folder").c_str(), 1);
  auto fb = lib::store_folders(std::nullopt);
  ASSERT_TRUE(fb) << fb.error();
  EXPECT_TRUE(fb->fallback);
  EXPECT_EQ(fb->notes.filename(), "brisklet-notes");
  EXPECT_FALSE(fb->notes.string().starts_with(fs::temp_directory_path().string() + "/brisklet"));
  EXPECT_EQ(fs::status(fb->notes.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A private folder that is a link somewhere else is refused rather than used.
  std::string runtime = getenv("XDG_RUNTIME_DIR");
  fs::create_directories(home() / "elsewhere");
  fs::create_directories(home() / "rt");
  fs::create_directory_symlink(home() / "elsewhere", home() / "rt" / "app.brisklet.mac");
  setenv("XDG_RUNTIME_DIR", (home() / "rt").c_str(), 1);
  EXPECT_FALSE(lib::store_folders(std::nullopt));
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
