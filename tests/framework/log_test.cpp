/*
 * Checks the logger end to end by writing records and comparing the bytes that reach its file or
 * stderr. The logger is process-wide state set by init, so the fixture removes the log folder
 * before a test and points the logger away from the file after it. Most tests configure it through
 * start, which pins the clock so that whole lines can be compared exactly. The size tests fill the
 * file beforehand, then look at whether init or the next record started it over.
 */
#include "framework/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace flog = framework::log;
using flog::Level;
using namespace std::chrono;

// 2024-03-05T17:08:09.750Z: an afternoon hour shows the 24-hour clock, the fraction is dropped.
const system_clock::time_point kWhen = sys_days{year{2024} / 3 / 5} + 17h + 8min + 9s + 750ms;
const std::string kStamp = "[2024-03-05][17:08:09]";

// Gives an empty string for a file that cannot be opened, so a missing log shows up as a failed
// comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the folder itself because SetUp removed it, and truncates, so the size is exactly
// `bytes` whatever an earlier loop pass left.
void write_filler(const fs::path& p, std::uint64_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << std::string(bytes, 'x');
}

class Log : public ::testing::Test {
 protected:
  fs::path dir = fs::path(std::getenv("XDG_STATE_HOME")) / "app.brisklet.test";
  fs::path file = dir / "brisklet.log";

  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { ASSERT_TRUE(flog::init({.to_stderr = false})); }

  // Level, targets and size limit come from the caller; file, stderr and clock are overwritten
  // here, so tests needing other values for those call init directly.
  void start(flog::Config config = {}) {
    config.file = file;
    config.to_stderr = false;
    config.now = [] { return kWhen; };
    auto ok = flog::init(std::move(config));
    ASSERT_TRUE(ok) << ok.error();
  }
};

TEST_F(Log, LineLayout) {
  start({.level = Level::Trace});
  flog::error("shell::lib", "lib: {} failed", "setup");
  flog::warn("sync", "sync: {} of {}", 2, 3);
  flog::info("a::b", "plain");
  flog::debug("d", "x");
  flog::trace("t", "y");
  // Line breaks inside a message come out as the two characters \n and \r, which keeps one record
  // on one line.
  flog::write(Level::Info, "notes", "two\nlines\r");
  EXPECT_EQ(read_file(file), kStamp + "[ERROR][shell::lib] lib: setup failed\n" +
                                 kStamp + "[WARN][sync] sync: 2 of 3\n" +
                                 kStamp + "[INFO][a::b] plain\n" +
                                 kStamp + "[DEBUG][d] x\n" +
                                 kStamp + "[TRACE][t] y\n" +
                                 kStamp + "[INFO][notes] two\\nlines\\r\n");
}

TEST_F(Log, ThresholdsByLevelAndTarget) {
  start({.level = Level::Info,
         .targets = {{"framework::webview", Level::Warn},
                     {"framework::gtk", Level::Warn},
                     {"net", Level::Warn},
                     {"net::trace_me", Level::Trace}}});
  struct Case {
    Level level;
    const char* target;
    bool written;
  };
  // A target entry covers its own name and what follows it after "::". So "framework::webviewer"
  // is not under "framework::webview" and gets the general Info level, while "net::trace_meter"
  // falls back to "net" at Warn.
  const Case cases[] = {
      {Level::Info, "brisklet_desktop_lib::sync", true},
      {Level::Error, "brisklet_desktop_lib::sync", true},
      {Level::Debug, "brisklet_desktop_lib::sync", false},
      {Level::Trace, "brisklet_desktop_lib::sync", false},
      {Level::Warn, "framework::webview", true},
      {Level::Error, "framework::webview", true},
      {Level::Info, "framework::webview", false},
      {Level::Info, "framework::webview::page", false},
      {Level::Info, "framework::webviewer", true},
      {Level::Info, "framework", true},
      {Level::Info, "net::conn", false},
      {Level::Trace, "net::trace_me", true},  // the longer prefix decides
      {Level::Trace, "net::trace_me::deep", true},
      {Level::Debug, "net::trace_meter", false},
  };
  for (const auto& c : cases) {
    // Growth is measured per row, with no flush in between: a record must be in the file when
    // write returns.
    auto before = fs::file_size(file);
    flog::write(c.level, c.target, "m");
    EXPECT_EQ(fs::file_size(file) > before, c.written)
        << flog::level_name(c.level) << " " << c.target;
    EXPECT_EQ(flog::enabled(c.level, c.target), c.written)
        << flog::level_name(c.level) << " " << c.target;
  }
}

TEST_F(Log, FullFileAtStartIsStartedAgain) {
  struct Case {
    std::uint64_t existing;
    bool kept;
  };
  // At init a file already at the default limit of 2'000'000 bytes counts as full; one byte less
  // is kept.
  for (auto c : {Case{2'000'000, false}, Case{2'000'001, false}, Case{1'999'999, true}}) {
    write_filler(file, c.existing);
    start();
    EXPECT_EQ(fs::file_size(file), c.kept ? c.existing : 0u) << c.existing;
    if (!c.kept) {
      flog::info("t", "after");
      EXPECT_EQ(read_file(file), kStamp + "[INFO][t] after\n");
    }
  }
}

TEST_F(Log, RecordThatWouldPassTheLimitStartsANewFile) {
  const std::string record = kStamp + "[INFO][t] record\n";
  struct Case {
    std::uint64_t existing;
    bool restarted;
  };
  // A record here is 39 bytes: after 1'999'961 it ends at 2'000'000 and is appended, after
  // 1'999'962 it would end one byte past and restarts the file.
  const Case cases[] = {
      {1'999'990, true},
      {2'000'000 - record.size(), false},  // reaches the limit exactly: still appended
      {2'000'000 - record.size() + 1, true},
  };
  for (const auto& c : cases) {
    write_filler(file, c.existing);
    start();
    // Shows that init kept the filler, so a restart seen below was caused by the record.
    ASSERT_EQ(fs::file_size(file), c.existing);
    flog::info("t", "record");
    if (c.restarted) {
      EXPECT_EQ(read_file(file), record) << c.existing;
    } else {
      EXPECT_EQ(fs::file_size(file), c.existing + record.size()) << c.existing;
    }
  }
}

TEST_F(Log, SmallLimitKeepsOneFileWithTheNewestRecords) {
  start({.max_file_bytes = 100});
  const std::string one = kStamp + "[INFO][t] 0123456789\n";  // 43 bytes
  for (int i = 0; i < 5; ++i) flog::info("t", "0123456789");
  // 43 + 43 fit, the third starts over: 5 records leave the last one alone.
  EXPECT_EQ(read_file(file), one);
}

TEST_F(Log, MissingFolderIsCreated) {
  file = dir / "deeper" / "still" / "brisklet.log";
  start();
  flog::info("t", "x");
  EXPECT_EQ(read_file(file), kStamp + "[INFO][t] x\n");
}

TEST_F(Log, UnopenableFileIsReported) {
  fs::create_directories(file);  // a folder where the file should be
  auto ok = flog::init({.file = file, .to_stderr = true});
  EXPECT_FALSE(ok);
}

TEST_F(Log, StderrGetsTheSameLinesAsTheFile) {
  fs::path captured = dir / "stderr.txt";
  fs::create_directories(dir);
  std::fflush(stderr);
  // Keeps the real stderr reachable while descriptor 2 points at the capture file.
  int saved = ::dup(2);
  std::FILE* sink = std::fopen(captured.c_str(), "w");
  ASSERT_NE(sink, nullptr);
  ::dup2(::fileno(sink), 2);
  auto ok = flog::init({.file = file, .to_stderr = true, .now = [] { return kWhen; }});
  flog::warn("framework::webview", "webview: {}", "gone");
  flog::info("notes", "notes: {} saved", 3);
  // Must come before descriptor 2 is restored, or pending lines would miss the capture file.
  flog::flush();
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(sink);
  // Checked only now because a failed assertion returns at once, which earlier would have left
  // stderr redirected.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_file(captured), kStamp + "[WARN][framework::webview] webview: gone\n" +
                                     kStamp + "[INFO][notes] notes: 3 saved\n");
  EXPECT_EQ(read_file(file), read_file(captured));
}

TEST_F(Log, ConcurrentWritersNeverMixLines) {
  start();
  // 4000 records of at most 93 bytes make about 372 KB, well below the default limit, so no
  // restart can lose lines from the count.
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        flog::info("t", "writer {} record {} {}", t, i, std::string(40, 'z'));
    });
  for (auto& th : threads) th.join();
  std::istringstream in(read_file(file));
  // The whole line must match, so a torn or merged record fails; the single \d for the writer
  // holds for up to ten threads.
  const std::regex line(R"(\[2024-03-05\]\[17:08:09\]\[INFO\]\[t\] writer \d record \d+ z{40})");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) ASSERT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, kThreads * kEach);
}

}  // namespace
