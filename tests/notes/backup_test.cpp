// Backups: the archive read back with libzip, the names, a store past the classic zip limits, the
// automatic schedule's decisions, pruning and the four commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <thread>

#include "notes/backup.hpp"
#include "store_harness.hpp"
#include "support/fake_clock.hpp"

using namespace std::chrono;
using framework::Json;
using notes_test::slurp;
using notes_test::spit;
using platform::testing::FakeClock;
using platform::testing::UseClock;
namespace fs = std::filesystem;

namespace {

// One archive member as read_archive decodes it. The mode is already shifted down to plain st_mode
// bits, and the time is broken down in the process's time zone.
struct Entry {
  std::string name;
  std::string bytes;
  zip_int32_t method = 0;
  zip_uint32_t mode = 0;  // Unix type and permission bits
  std::tm time{};
};

// Every entry of an archive, in archive order.
std::vector<Entry> read_archive(const fs::path& path) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so an archive
  // with inconsistent records fails to open instead of being read leniently.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "libzip error " << err;
  // The expectation above does not stop the function, so a null handle must leave here before it
  // is used. Callers then see an empty list and their comparisons fail too.
  if (!za) return {};
  int comment_len = -1;
  const char* comment = zip_get_archive_comment(za, &comment_len, 0);
  EXPECT_TRUE(comment == nullptr || comment_len == 0);
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    Entry e;
    e.name = st.name;
    e.method = st.comp_method;
    zip_uint8_t opsys = 0;
    zip_file_get_external_attributes(za, i, 0, &opsys, &e.mode);
    EXPECT_EQ(opsys, ZIP_OPSYS_UNIX) << e.name;
    // For Unix entries the upper 16 bits of the external attributes hold st_mode. A plain 0644
    // file has 0x81A4 there, which is S_IFREG | 0644.
    e.mode >>= 16;
    // Zip times carry no zone and libzip turns them into a time_t as local time. Breaking them
    // down as local time again gives back the fields that were stored.
    localtime_r(&st.mtime, &e.time);
    EXPECT_EQ(st.encryption_method, ZIP_EM_NONE);
    if (zip_file_t* f = zip_fopen_index(za, i, 0)) {
      std::string bytes(st.size, '\0');
      zip_fread(f, bytes.data(), st.size);
      zip_fclose(f);
      e.bytes = std::move(bytes);
    }
    out.push_back(std::move(e));
  }
  zip_close(za);
  return out;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  // Directory iteration has no defined order. The set sorts the names bytewise, so callers can
  // compare whole lists and index into them.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return {names.begin(), names.end()};
}

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on every run. Deflate can hardly shrink them, unlike the
  // short texts the other files hold.
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Gives each test a data folder named after it and a clock standing at 2025-03-04 10:00:00 UTC,
// hence the "2025-03-04-100000" in the expected names. Member order matters: the clock must exist
// before it is put in use and outlive that use, and the data path must be set before the two paths
// built from it.
class Backups : public ::testing::Test {
 protected:
  FakeClock clock{system_clock::time_point(sys_days{year{2025} / 3 / 4} + 10h)};
  UseClock use{clock};
  fs::path data = notes_test::fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path notes = data / "Notes";
  fs::path archives = data / "Backups";

  void SetUp() override {
    // The expected names and entry times are written for UTC, so the zone is pinned whatever the
    // machine uses. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    fs::create_directories(notes);
  }
};

}  // namespace

TEST_F(Backups, ArchiveLayout) {
  const std::string note = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  spit(notes / "folders.json", "[]");
  spit(notes / note / "note.json", R"({"id":"x"})");
  spit(notes / note / "content.html", "<p>hi</p>");
  spit(notes / ".hidden", "h");
  spit(notes / "leftover.tmp", "t");
  // Names ending in ".part" are left out, both a file and a folder with its contents. ".hidden"
  // and "leftover.tmp" above do go in.
  spit(notes / "half.part", "p");
  spit(notes / "dir.part" / "inside", "p");
  // Left out by its own name: a leading dot alone does not exclude an entry, as ".hidden" shows.
  spit(notes / ".bl-cache" / "inside", "c");
  // An empty folder still gets an entry of its own, so a restore brings it back.
  fs::create_directories(notes / "reminders");
  // The byte 0xFF cannot occur in UTF-8. The file is still archived, with U+FFFD (EF BF BD) in
  // place of that byte in the entry name.
  spit(notes / "bad\xff name", "b");
  // Links are neither followed nor stored, whether they point to a file or to a folder. Following
  // "linked-dir" would put the note in the archive twice.
  fs::create_symlink("folders.json", notes / "link");
  fs::create_directory_symlink(notes / note, notes / "linked-dir");
  // Opening a fifo for reading blocks until a writer comes, so the walk has to pass it over by
  // type; otherwise this test would hang.
  ASSERT_EQ(::mkfifo((notes / "fifo").c_str(), 0644), 0);

  auto made = backup::make_backup(data, backup::kManualPrefix);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, archives / "Notes-2025-03-04-100000.zip");
  const auto entries = read_archive(*made);
  // The order is part of the expectation: a folder comes before its contents, and siblings are
  // sorted by bytes, so "." sorts before "6" and "6" before "b". The indexes 3 and 6 used further
  // down rely on it.
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{
                                   "Notes/",
                                   "Notes/.hidden",
                                   "Notes/" + note + "/",
                                   "Notes/" + note + "/content.html",
                                   "Notes/" + note + "/note.json",
                                   "Notes/bad\xef\xbf\xbd name",
                                   "Notes/folders.json",
                                   "Notes/leftover.tmp",
                                   "Notes/reminders/",
                               }));
  for (const auto& e : entries) {
    const bool dir = e.name.ends_with('/');
    EXPECT_EQ(e.method, dir ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << e.name;
    // Modes are fixed by kind: 0755 for folders and 0644 for files.
    EXPECT_EQ(e.mode, dir ? (S_IFDIR | 0755u) : (S_IFREG | 0644u)) << e.name;
    // tm_year counts from 1900 and tm_mon from 0, so this is midnight on 1 January 1980, the
    // earliest time a zip record can hold. The files were written moments ago, so their own times
    // are not carried over.
    EXPECT_EQ(e.time.tm_year, 80) << e.name;
    EXPECT_EQ(e.time.tm_mon, 0) << e.name;
    EXPECT_EQ(e.time.tm_mday, 1) << e.name;
    EXPECT_EQ(e.time.tm_hour * 3600 + e.time.tm_min * 60 + e.time.tm_sec, 0) << e.name;
  }
  EXPECT_EQ(entries[3].bytes, "<p>hi</p>");
  EXPECT_EQ(entries[6].bytes, "[]");
  // Just the finished archive is in the folder, with no ".part" file beside it.
  EXPECT_EQ(folder_names(archives), std::vector<std::string>{"Notes-2025-03-04-100000.zip"});
}

TEST_F(Backups, AnEmptyFolderAndNoFolder) {
  auto made = backup::make_backup(data, backup::kAutoPrefix);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->filename(), "Notes-Auto-2025-03-04-100000.zip");
  // An empty Notes folder is a valid store and gives an archive with just the root entry. A
  // missing folder, below, is an error instead.
  EXPECT_EQ(names_of(read_archive(*made)), std::vector<std::string>{"Notes/"});

  fs::remove_all(notes);
  EXPECT_EQ(backup::make_backup(data, backup::kManualPrefix).error(), "there are no notes yet");
}

TEST_F(Backups, NamesWithinOneSecondAndAcrossThreads) {
  spit(notes / "a", "a");
  // A stale ".part" of the plain name holds it: it is neither reused nor truncated.
  spit(archives / ".Notes-2025-03-04-100000.zip.part", "someone else's");
  // The clock stands still, so six threads ask for the same name at once. The plain name is held
  // by the stale file, so they must share out the suffixes -2 to -7 with no gap and no repeat.
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<std::string> made;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      auto path = backup::make_backup(data, backup::kManualPrefix);
      std::lock_guard lock(mutex);
      // A failure is recorded as text in the same list, so it shows up in the comparison after the
      // threads are joined.
      made.push_back(path ? path->filename().string() : "error: " + path.error());
    });
  for (auto& t : threads) t.join();
  // Threads finish in any order. The suffixes are single digits, so sorting as text also sorts
  // them by number.
  std::sort(made.begin(), made.end());
  const std::vector<std::string> expected = {
      "Notes-2025-03-04-100000-2.zip", "Notes-2025-03-04-100000-3.zip", "Notes-2025-03-04-100000-4.zip",
      "Notes-2025-03-04-100000-5.zip", "Notes-2025-03-04-100000-6.zip", "Notes-2025-03-04-100000-7.zip"};
  EXPECT_EQ(made, expected);
  auto on_disk = folder_names(archives);
  // Only the planted file is taken out, so a ".part" left behind by one of the six would still
  // break the comparison.
  std::erase(on_disk, ".Notes-2025-03-04-100000.zip.part");
  EXPECT_EQ(on_disk, expected);
  EXPECT_EQ(slurp(archives / ".Notes-2025-03-04-100000.zip.part"), "someone else's");
  // Two entries, "Notes/" and "Notes/a": each archive is complete although they were written side
  // by side.
  for (const auto& name : expected) EXPECT_EQ(names_of(read_archive(archives / name)).size(), 2u) << name;
}

// A store past what the classic zip records hold (65,535 entries) is still archived; the
// archive moves to ZIP64 records, which `unzip` checks and restores whole.
TEST_F(Backups, AStorePastTheClassicZipLimitsIsArchivedWhole) {
  constexpr int kFolders = 330, kFilesEach = 200;  // 66,000 files and 331 folders
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = notes / fmt::format("n{:03}", f);
    fs::create_directories(folder);
    // Each file holds its own folder and file number, so contents that ended up under the wrong
    // name show in the diff.
    for (int i = 0; i < kFilesEach; ++i) spit(folder / fmt::format("{}.txt", i), fmt::format("{}/{}", f, i));
  }
  // A name and content outside ASCII, which must come back unchanged through unzip.
  spit(notes / "n000" / "\xc3\xa9t\xc3\xa9.html", "<p>\xc3\xa9</p>");
  spit(notes / "n001" / "picture.bin", random_bytes(200'000));
  auto made = backup::make_backup(data, backup::kManualPrefix);
  ASSERT_TRUE(made) << made.error();

  auto run = [](const std::string& command) {
    // std::system returns a wait status, not an exit code. A command ended by a signal gives -1,
    // which no caller here accepts.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // unzip exits with 1 for mere warnings, so demanding 0 also rules out an archive it can read but
  // complains about.
  EXPECT_EQ(run(fmt::format("unzip -tqq '{}'", made->string())), 0);
  const fs::path restored = data / "restored";
  ASSERT_EQ(run(fmt::format("unzip -qq '{}' -d '{}'", made->string(), restored.string())), 0);
  // diff -r also reports files found on one side alone, so exit code 0 means nothing is missing,
  // added or altered.
  EXPECT_EQ(run(fmt::format("diff -r '{}' '{}' >/dev/null", notes.string(), (restored / "Notes").string())), 0);

  // libzip reads the whole directory back too, in archive order.
  int err = 0;
  zip_t* za = zip_open(made->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(za, nullptr) << "libzip error " << err;
  // The root, 330 folders, 66,000 numbered files and the two extra ones make 66,333 entries, above
  // the 65,535 a classic record can count.
  EXPECT_EQ(zip_get_num_entries(za, 0), 1 + kFolders + kFolders * kFilesEach + 2);
  EXPECT_STREQ(zip_get_name(za, 0, 0), "Notes/");
  zip_close(za);
}

TEST_F(Backups, UnreadableFilesAreLeftOutAndLogged) {
  // Root reads every file, so the archive is made by an unprivileged child.
  char dir_template[] = "/tmp/brisklet-backup-XXXXXX";
  // The folder lies directly under /tmp because the child may run as another user, who must be
  // able to reach it.
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path shared = dir_template;
  const fs::path d = shared / "data";
  spit(d / "Notes" / "open.txt", "o");
  spit(d / "Notes" / "secret.txt", "s");
  // mkdtemp creates the folder for its owner alone. It is opened up so that the child can write
  // its log here and create the archive folder inside the data folder.
  fs::permissions(shared, fs::perms::all);
  fs::permissions(d, fs::perms::all);
  fs::permissions(d / "Notes", fs::perms::all);
  fs::permissions(d / "Notes" / "open.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(d / "Notes" / "secret.txt", fs::perms::none);
  const fs::path log_file = shared / "log";

  // The body runs in a child process, so the dropped rights and the log setup do not touch the
  // other tests. The group is changed before the user, since after setuid the right to change it
  // is gone. The log is flushed before it is read back. The exit code names the step that failed:
  // 3 rights not dropped, 4 no archive, 5 wrong entries, 6 no warning logged.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        (void)framework::log::init({.file = log_file, .to_stderr = false});
        auto made = backup::make_backup(d, backup::kManualPrefix);
        framework::log::flush();
        if (!made) {
          fprintf(stderr, "not made: %s\n", made.error().c_str());
          std::_Exit(4);
        }
        const auto names = names_of(read_archive(*made));
        if (names != std::vector<std::string>{"Notes/", "Notes/open.txt"}) std::_Exit(5);
        const std::string warned = "backup: skipped unreadable " + (d / "Notes" / "secret.txt").string();
        if (slurp(log_file).find(warned) == std::string::npos) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(shared);
}

// ---------------------------------------------------------------- the schedule

TEST(BackupSchedule, FirstCheckAfterAMinuteThenHourly) {
  const steady_clock::time_point start{};
  // With no earlier check, the first is due 60 seconds after the start.
  EXPECT_EQ(backup::next_check_at(start, std::nullopt), start + 60s);
  // The hour counts from the last check and not from the start: a check at 75 s puts the next at
  // 3,675 s.
  EXPECT_EQ(backup::next_check_at(start, start + 75s), start + 75s + 3600s);
}

TEST(BackupSchedule, ANewAutomaticArchiveOnlyAfterTwentyThreeHours) {
  const std::uint64_t now = 1'000'000'000'000;
  // Builds a list, newest first, whose newest automatic archive has the given age in milliseconds.
  // The manual one is made at this very moment and must not put off an automatic one. The oldest
  // is nearly 28 hours old, so judging by it would make every list due.
  auto list = [&](std::uint64_t auto_age_ms) {
    return std::vector<backup::BackupEntry>{{"Notes-2025.zip", 1, now, false},  // manual, newest
                                            {"Notes-Auto-b.zip", 1, now - auto_age_ms, true},
                                            {"Notes-Auto-a.zip", 1, now - 100'000'000, true}};
  };
  struct Case {
    const char* what;
    std::vector<backup::BackupEntry> list;
    bool due;
  };
  // 23 hours are 82,800,000 ms. The age must exceed that: one second more is due, the exact value
  // is not.
  const Case cases[] = {
      {"no automatic archive yet", {{"Notes-x.zip", 1, now, false}}, true},
      {"23 h and 1 s", list(82'801'000), true},
      {"exactly 23 h", list(82'800'000), false},
      {"22 h", list(79'200'000), false},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::automatic_due(c.list, now), c.due) << c.what;
  auto future = list(0);
  // An archive dated 5 seconds ahead, as after the clock was set back. The times are unsigned, so
  // a plain now - made would wrap to a huge age and make a backup due.
  future[1].made = now + 5'000;
  EXPECT_FALSE(backup::automatic_due(future, now));
}

TEST(BackupSchedule, PruningKeepsTheNewestAutomaticOnes) {
  // Newest first by the made value, with manual archives in between. Those neither count towards
  // the number kept nor appear in the result.
  const std::vector<backup::BackupEntry> list = {
      {"Notes-Auto-4.zip", 1, 40, true}, {"Notes-9.zip", 1, 35, false}, {"Notes-Auto-3.zip", 1, 30, true},
      {"Notes-Auto-2.zip", 1, 20, true}, {"Notes-1.zip", 1, 15, false}, {"Notes-Auto-1.zip", 1, 10, true}};
  // Auto-4 and Auto-3 are the two kept; the rest come back in list order.
  EXPECT_EQ(backup::prune_names(list, 2), (std::vector<std::string>{"Notes-Auto-2.zip", "Notes-Auto-1.zip"}));
  // Keeping 0 is treated as keeping 1, so pruning leaves the newest automatic archive in place.
  EXPECT_EQ(backup::prune_names(list, 0), backup::prune_names(list, 1));
  EXPECT_EQ(backup::prune_names(list, 1).size(), 3u);
  EXPECT_TRUE(backup::prune_names(list, 100).empty());
}

// ---------------------------------------------------------------- through the app

namespace {

// Runs the backup code inside a built app. The harness is declared after the clock and the list of
// opened paths, so it is torn down before them.
class BackupApp : public ::testing::Test {
 protected:
  // Archive ages come from the files' own times: the clock reads the real time.
  FakeClock clock{system_clock::now()};
  UseClock use{clock};
  // This path depends on the identifier and not on the test, so SetUp has to empty it before each
  // one.
  fs::path data = platform::paths::data_dir(notes_test::kIdentifier);
  fs::path archives = data / "Backups";
  std::shared_ptr<std::vector<fs::path>> opened = std::make_shared<std::vector<fs::path>>();
  std::unique_ptr<notes_test::Harness> h;

  void SetUp() override {
    fs::remove_all(data);
    fs::create_directories(data / "Notes");
    spit(data / "Notes" / "folders.json", "[]");
    // Settings are also held in memory. Without the reset, values from an earlier test would
    // outlive the deleted file.
    settings::reset_cache();
    notes_test::Options options;
    // The init-capture copies the shared pointer, so the hook holds the list itself and does not
    // depend on the fixture object.
    options.build = [opened = opened](framework::Builder& b) {
      // Stands in for opening a folder on the desktop: it records the path and reports success.
      b.manage<backup::Hooks>(backup::Hooks{[opened](const fs::path& p) -> std::expected<void, std::string> {
        opened->push_back(p);
        return {};
      }});
    };
    h = std::make_unique<notes_test::Harness>(notes_test::fresh_root("backup-app"), options);
  }
  // Taken once per test, so two archives given the same age have exactly equal times. The tie in
  // the Commands test needs that.
  const fs::file_time_type base = std::chrono::time_point_cast<fs::file_time_type::duration>(
      fs::file_time_type::clock::now());
  // Plants a file with a chosen age. Its three bytes are no real archive, which is enough where
  // archives are judged by name, size and file time.
  void archive(const std::string& name, hours age) {
    spit(archives / name, "zip");
    fs::last_write_time(archives / name, base - age);
  }
};

}  // namespace

TEST_F(BackupApp, AutomaticCheckMakesAndPrunes) {
  // With two to keep, the newest planted automatic archive is 24 h old, so a new one is due. That
  // makes four, and the two oldest are deleted.
  settings::update(h->app(), [](settings::Settings& s) { s.backupsToKeep = 2; });
  archive("Notes-Auto-2025-01-01-000000.zip", 72h);
  archive("Notes-Auto-2025-01-02-000000.zip", 48h);
  archive("Notes-Auto-2025-01-03-000000.zip", 24h);
  archive("Notes-2024-01-01-000000.zip", 9000h);
  notes_test::LogCapture log;

  backup::auto_backup_check(h->app());
  auto names = folder_names(archives);
  // Stops the test here if the count is off, as the names are indexed below.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Notes-2024-01-01-000000.zip");  // manual ones stay
  EXPECT_EQ(names[1], "Notes-Auto-2025-01-03-000000.zip");
  // The time part of the name comes from the real clock, so only the prefix can be checked.
  EXPECT_TRUE(names[2].starts_with("Notes-Auto-")) << names[2];
  EXPECT_TRUE(log.has("backup: made " + names[2]));
  EXPECT_TRUE(log.has("backup: 2 old automatic backup(s) deleted"));

  // The new one is fresh: nothing is made, nothing more is deleted.
  backup::auto_backup_check(h->app());
  EXPECT_EQ(folder_names(archives), names);

  // Switched off, or without notes, the check neither makes nor prunes.
  archive("Notes-Auto-2025-01-04-000000.zip", 30h);
  names = folder_names(archives);
  // Three automatic archives with one to keep: a pruning pass would delete two, so an unchanged
  // folder shows that none took place. The same number holds for the check without notes below.
  settings::update(h->app(), [](settings::Settings& s) {
    s.backupsToKeep = 1;
    s.autoBackup = false;
  });
  backup::auto_backup_check(h->app());
  EXPECT_EQ(folder_names(archives), names);
  settings::update(h->app(), [](settings::Settings& s) { s.autoBackup = true; });
  fs::remove_all(data / "Notes");
  backup::auto_backup_check(h->app());
  EXPECT_EQ(folder_names(archives), names);
}

TEST_F(BackupApp, Commands) {
  // The extension matches in any letter case, but the automatic prefix does not:
  // "notes-auto-b.zip" is listed as a manual archive.
  archive("Notes-Auto-a.ZIP", 1h);
  archive("notes-auto-b.zip", 2h);
  archive("Notes-c.zip", 2h);
  // From here on nothing planted may be listed: a hidden file, another extension, a folder and a
  // link, although three of them end in ".zip".
  archive(".hidden.zip", 0h);
  archive("readme.txt", 0h);
  fs::create_directories(archives / "dir.zip");
  fs::create_symlink(archives / "Notes-c.zip", archives / "link.zip");
  settings::update(h->app(), [](settings::Settings& s) { s.backupsToKeep = 0; });

  auto info = h->call("backups_info");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["on"], true);
  // The stored 0 is reported as 1, the number actually kept.
  EXPECT_EQ((*info)["keep"], 1);
  EXPECT_EQ((*info)["folder"], archives.string());
  std::vector<std::pair<std::string, bool>> listed;
  for (const auto& e : (*info)["backups"]) listed.emplace_back(e["name"], e["automatic"]);
  // Newest first; equal times by name, descending.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{
                        {"Notes-Auto-a.ZIP", true}, {"notes-auto-b.zip", false}, {"Notes-c.zip", false}}));
  // The fields keep the order they were written in, which is not alphabetical.
  std::vector<std::string> keys;
  for (const auto& [k, v] : (*info)["backups"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "bytes", "made", "automatic"}));
  EXPECT_EQ((*info)["backups"][0]["bytes"], 3);

  auto now = h->call("backup_now");
  ASSERT_TRUE(now) << now.error();
  EXPECT_TRUE(now->get<std::string>().starts_with("Notes-"));
  // The command returns a bare file name, to be joined to the archive folder.
  EXPECT_TRUE(fs::exists(archives / now->get<std::string>()));

  struct Keep {
    std::uint64_t given, stored;
  };
  // The number is clamped to 1 through 100 before it is stored: 250 becomes 100, 0 becomes 1, and
  // 12 stays.
  for (const auto& k : {Keep{250, 100}, Keep{0, 1}, Keep{12, 12}}) {
    auto set = h->call("set_backups", {{"on", false}, {"keep", k.given}});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, nullptr);
    EXPECT_EQ(settings::load(h->app()).backupsToKeep, k.stored);
    EXPECT_FALSE(settings::load(h->app()).autoBackup);
  }

  // Switching on checks at once, on a thread of its own: with no automatic archive left,
  // one is made. (backup_now below waits for that check to let go of the archive lock.)
  fs::remove(archives / "Notes-Auto-a.ZIP");
  ASSERT_TRUE(h->call("set_backups", {{"on", true}, {"keep", 1}}));
  EXPECT_TRUE(settings::load(h->app()).autoBackup);
  bool made = false;
  // Waits up to 10 seconds, 200 rounds of 50 ms, because the command returns before its check is
  // done. A temporary name starting with a dot would not match the prefix.
  for (int i = 0; i < 200 && !made; ++i) {
    for (const auto& e : fs::directory_iterator(archives))
      if (e.path().filename().string().starts_with("Notes-Auto-")) made = true;
    if (!made) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(made);

  ASSERT_TRUE(h->call("open_backups"));
  // Comparing the whole list also shows that the folder was opened exactly once.
  EXPECT_EQ(*opened, std::vector<fs::path>{archives});

  fs::remove_all(data / "Notes");
  EXPECT_EQ(h->call("backup_now").error(), "there are no notes yet");
}

TEST_F(BackupApp, SettingsThatCouldNotBeSavedAreReported) {
  settings::load(h->app());  // read while the file can still be read
  fs::remove(data / "settings.json");
  // A folder in the file's place makes the save fail even for root, whom file permissions would
  // not stop.
  fs::create_directories(data / "settings.json");  // the file cannot replace a folder
  auto set = h->call("set_backups", {{"on", false}, {"keep", 3}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "The backup settings could not be saved.");
  // The new value applies in memory although the save failed, so the error means it would not
  // survive a restart.
  EXPECT_EQ(settings::load(h->app()).backupsToKeep, 3u);  // in effect for this run
  fs::remove_all(data / "settings.json");
  // Once the obstacle is gone the same call succeeds, so the earlier failure leaves no lasting
  // state behind.
  EXPECT_TRUE(h->call("set_backups", {{"on", false}, {"keep", 3}}));
}
