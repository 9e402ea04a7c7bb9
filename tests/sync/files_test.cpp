/*
 * Checks that a file is replaced as a whole or not at all, and that record dates are read and
 * written without losing the instant. The write tests work on real files in a temporary folder of
 * their own: they block the temporary name, leave out the parent folder, and kill a writing
 * process at random moments. The date tests run tables of texts through both parsers, then write
 * instants back at second and millisecond precision. They also cover the edges of the years 0000
 * to 9999, where a plain 64-bit nanosecond count no longer reaches.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "store/files.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

class TempDir {
 public:
  // mkdtemp writes the folder's final name over the X's, so it needs a buffer it can change, not a
  // constant string.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sync-files-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // The error code form of remove_all does not throw when a file cannot be removed, which matters
  // in a destructor: an exception leaving it would end the test program.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the raw bytes. A file that cannot be opened gives an empty string, so a missing target
// shows up as a failed comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The sum is made in 64-bit nanoseconds, so this helper only suits days between 1677 and 2262.
sync_::Time at(sys_days day, hours h, minutes m, seconds s, nanoseconds frac = {}) {
  return time_point_cast<nanoseconds>(sys_time<nanoseconds>(day) + h + m + s + frac);
}

}  // namespace

TEST(WriteAtomically, ReplacesTheTargetThroughATemporaryFileBesideIt) {
  // The temporary name is found by blocking it with a folder: the write must then fail and
  // leave the old target as it was. A name that is not UTF-8 uses ".tmp" alone.
  struct Case {
    std::string name;
    std::string temp;
  } cases[] = {
      {"note.json", "note.json.tmp"},
      {"caf\xc3\xa9.json", "caf\xc3\xa9.json.tmp"},
      {"\xff\xfe.json", ".tmp"},
      {"\xc0\xaf.json", ".tmp"},          // overlong form of "/"
      {"\xed\xa0\x80.json", ".tmp"},      // a surrogate
      {"\xf4\x90\x80\x80.json", ".tmp"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temp);
    TempDir dir;
    const fs::path target = dir.path() / c.name;

    // The first write creates the target and the second replaces it, so both paths run before the
    // name is blocked.
    ASSERT_TRUE(sync_::write_atomically(target, "first").has_value());
    ASSERT_TRUE(sync_::write_atomically(target, "second").has_value());
    EXPECT_EQ(slurp(target), "second");
    EXPECT_FALSE(fs::exists(dir.path() / c.temp)) << "the temporary file was renamed away";

    // A folder cannot be opened for writing, so the next write fails before it can touch the
    // target. The error is the system's own text for that.
    fs::create_directory(dir.path() / c.temp);
    auto blocked = sync_::write_atomically(target, "third");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Is a directory");
    EXPECT_EQ(slurp(target), "second");
  }
}

TEST(WriteAtomically, AMissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  auto r = sync_::write_atomically(dir.path() / "absent" / "note.json", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory");
  // Neither the absent parent nor a stray temporary file may be left behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteAtomically, TheTargetStaysWholeWhenTheWriterIsKilled) {
  TempDir dir;
  const fs::path target = dir.path() / "state.json";
  // The two contents differ in letter and in length, so a cut or mixed file can equal neither.
  const std::string a(200 * 1024, 'a');
  const std::string b(300 * 1024, 'b');
  // The target must exist before the first round, since a child may be killed before it finishes
  // any write.
  ASSERT_TRUE(sync_::write_atomically(target, a).has_value());

  // The fixed seed gives the same series of delays in each run; where in a write the kill lands
  // still varies.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 15000);
  for (int round = 0; round < 200; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot go on into the parent's test code.
      for (unsigned i = 0;; ++i) (void)sync_::write_atomically(target, i % 2 ? a : b);
    }
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped nothing else writes the target, so the read below sees what the
    // kill left.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Shows that the child was still writing when the signal came and had not ended by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string now = slurp(target);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST(RecordDates, ReadAndWrite) {
  const sys_days jan31 = 2025y / January / 31;
  struct Case {
    std::string_view text;
    // The fraction is dropped here: 10:20:30.456+02:00 is 08:20:30 UTC.
    std::optional<sync_::Time> whole;    // parse_date
    // The fraction is kept to nanoseconds, and further digits are cut: .123456789123 gives
    // 123456789 ns.
    std::optional<sync_::Time> precise;  // parse_date_precise
  } cases[] = {
      {"2025-01-31T10:20:30.456+02:00", at(jan31, 8h, 20min, 30s),
       at(jan31, 8h, 20min, 30s, 456ms)},
      {"2025-01-31t10:20:30Z", at(jan31, 10h, 20min, 30s), at(jan31, 10h, 20min, 30s)},
      {"2025-01-31 10:20:30z", at(jan31, 10h, 20min, 30s), at(jan31, 10h, 20min, 30s)},
      {"2025-01-31T10:20:30-05:30", at(jan31, 15h, 50min, 30s), at(jan31, 15h, 50min, 30s)},
      {"2025-02-01T01:00:00+02:00", at(jan31, 23h, 0min, 0s), at(jan31, 23h, 0min, 0s)},
      {"2025-01-31T09:05:00.123456789123Z", at(jan31, 9h, 5min, 0s),
       at(jan31, 9h, 5min, 0s, 123456789ns)},
      {"2024-02-29T12:00:00Z", at(2024y / February / 29, 12h, 0min, 0s),
       at(2024y / February / 29, 12h, 0min, 0s)},
      {"2025-01-31", std::nullopt, std::nullopt},
      {"2025-01-31T10:20:30", std::nullopt, std::nullopt},
      {"2025-01-31T10:20Z", std::nullopt, std::nullopt},
      {"2025-01-31T10:20:30.Z", std::nullopt, std::nullopt},
      {"2025-01-31T10:20:30+0200", std::nullopt, std::nullopt},
      {"2025-01-31T10:20:30Z ", std::nullopt, std::nullopt},
      {"2025-01-31X10:20:30Z", std::nullopt, std::nullopt},
      {"2025-02-29T10:20:30Z", std::nullopt, std::nullopt},
      {"2025-01-31T24:00:00Z", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sync_::parse_date(c.text), c.whole);
    EXPECT_EQ(sync_::parse_date_precise(c.text), c.precise);
  }

  // The parser has already dropped the .456, so even the millisecond form below ends in .000.
  const auto t = *sync_::parse_date("2025-01-31T10:20:30.456+02:00");
  EXPECT_EQ(sync_::to_rfc3339(t), "2025-01-31T08:20:30Z");
  EXPECT_EQ(sync_::to_rfc3339(t, sync_::Precision::Milliseconds), "2025-01-31T08:20:30.000Z");
  const auto p = *sync_::parse_date_precise("2025-01-31T10:20:30.456789+02:00");
  EXPECT_EQ(sync_::to_rfc3339(p), "2025-01-31T08:20:30Z");
  EXPECT_EQ(sync_::to_rfc3339(p, sync_::Precision::Milliseconds), "2025-01-31T08:20:30.456Z");
  EXPECT_EQ(sync_::record_date_json(p), "\"2025-01-31T08:20:30Z\"");
  // Before 1970 the second still rounds down, not towards zero.
  const sync_::Time before = sync_::Time{} - 500ms;
  // Half a second before 1970 falls in the second that began at 23:59:59; rounding towards zero
  // would give 00:00:00 of the next day.
  EXPECT_EQ(sync_::to_rfc3339(before), "1969-12-31T23:59:59Z");
  EXPECT_EQ(sync_::to_rfc3339(before, sync_::Precision::Milliseconds), "1969-12-31T23:59:59.500Z");
}

TEST(RecordDates, EveryFourDigitYearHoldsAndNothingOutsideThemReads) {
  // 64-bit nanoseconds end in 2262 and begin in 1677; the record texts hold years 0000 to
  // 9999, and each of them must read back as written.
  struct Case {
    std::string_view text;
    sys_days day;
    nanoseconds into_day;
  } cases[] = {
      {"2300-01-01T00:00:00Z", 2300y / January / 1, 0h},
      {"2262-04-12T00:00:00Z", 2262y / April / 12, 0h},
      {"1677-09-21T00:00:00Z", 1677y / September / 21, 0h},
      {"1600-06-01T12:30:00Z", 1600y / June / 1, 12h + 30min},
      {"0000-01-01T00:00:00Z", year{0} / January / 1, 0h},
      {"9999-12-31T23:59:59Z", 9999y / December / 31, 23h + 59min + 59s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Built from sync_::Time and not with at(), whose nanosecond sum would overflow for a year
    // such as 2300.
    const sync_::Time expected = sync_::Time(c.day) + c.into_day;
    ASSERT_EQ(sync_::parse_date(c.text), expected);
    EXPECT_EQ(sync_::to_rfc3339(expected), c.text);
  }
  const auto last = sync_::parse_date_precise("9999-12-31T23:59:59.999999999Z");
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, sync_::kLastRecordTime);
  EXPECT_EQ(sync_::to_rfc3339(*last, sync_::Precision::Milliseconds), "9999-12-31T23:59:59.999Z");
  // Milliseconds since 1970 as sync rows carry them reach these years too.
  EXPECT_EQ(sync_::to_rfc3339(sync_::Time(milliseconds(10'413'792'000'000LL))),
            "2300-01-01T00:00:00Z");

  // An offset that carries the instant out of the four-digit years is refused, not wrapped.
  for (std::string_view outside : {"0000-01-01T00:30:00+01:00", "9999-12-31T23:30:00-01:00"}) {
    // In UTC the first text is 23:30 on the day before year 0000 begins, and the second is 00:30
    // on the first day of year 10000.
    EXPECT_EQ(sync_::parse_date(outside), std::nullopt) << outside;
    EXPECT_EQ(sync_::parse_date_precise(outside), std::nullopt) << outside;
  }
  // Arithmetic past an edge still writes a text that reads back.
  EXPECT_EQ(sync_::to_rfc3339(sync_::kLastRecordTime + hours(24)), "9999-12-31T23:59:59Z");
  // An instant outside the range is written as the nearest edge, so a day before the first record
  // time gives the first one.
  EXPECT_EQ(sync_::to_rfc3339(sync_::kFirstRecordTime - hours(24)), "0000-01-01T00:00:00Z");
}
