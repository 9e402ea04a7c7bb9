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

namespace {
void touch(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}
constexpr const char* kReport = R"({"checks": [], "info": {}, "ok": true, "seconds": 1.0})";
}  // namespace

TEST(StoreFolders, SelfTestStartsWithoutTheLastRunsStores) {
  const auto out = home() / "st-again";
  touch(out / "report.json", kReport);
  touch(out / "notes" / "old.md");
  touch(out / "sync" / "state.json");
  touch(out / "history" / "saved.json");
  touch(out / "main.png");
  auto st = lib::store_folders(out);
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(fs::is_directory(st->notes));
  EXPECT_TRUE(fs::is_empty(st->notes));
  EXPECT_TRUE(fs::is_empty(st->history));
  EXPECT_FALSE(fs::exists(out / "sync" / "state.json"));
  EXPECT_TRUE(fs::exists(out / "main.png"));  // the pictures are overwritten, not deleted
}

TEST(StoreFolders, NotesAndSyncOutsideASelfTestFolderAreNeverDeleted) {
  // The user's folder with notes and sync of its own, given as the self-test folder in four
  // ways: by name, as the working directory, as an empty path, and with a file that only
  // looks like a report.
  const auto user = home() / "documents";
  touch(user / "notes" / "mine.md");
  touch(user / "sync" / "mine.json");
  touch(user / "history" / "mine.json");
  const auto saved = fs::current_path();
  fs::current_path(user);
  for (const fs::path& folder : {user, fs::path("."), fs::path(""), fs::path("../documents")}) {
    SCOPED_TRACE(folder.string());
    auto st = lib::store_folders(folder);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("not a self-test output folder"), std::string::npos);
  }
  touch(user / "report.json", R"({"checks": "none"})");
  EXPECT_FALSE(lib::store_folders(user));
  // Even with a real report, the working directory is not a self-test folder.
  touch(user / "report.json", kReport);
  EXPECT_FALSE(lib::store_folders(fs::path(".")));
  EXPECT_FALSE(lib::clear_selftest_stores(fs::path("")));
  fs::current_path(saved);
  EXPECT_TRUE(fs::exists(user / "notes" / "mine.md"));
  EXPECT_TRUE(fs::exists(user / "sync" / "mine.json"));
  EXPECT_TRUE(fs::exists(user / "history" / "mine.json"));

  // A link named "notes" goes, the folder it points at stays.
  const auto out = home() / "st-link";
  touch(out / "report.json", kReport);
  fs::create_directory_symlink(user / "notes", out / "notes");
  ASSERT_TRUE(lib::clear_selftest_stores(out));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "notes")));
  EXPECT_TRUE(fs::exists(user / "notes" / "mine.md"));

  // A fresh folder has nothing to delete and is used.
  EXPECT_TRUE(lib::store_folders(home() / "st-fresh"));
}
