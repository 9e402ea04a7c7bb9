// The sync record and its requests, the change events, and the local deletions file.
#include "store/changes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "store/deletions.hpp"
#include "support/fake_clock.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;
using framework::Json;
using framework::headless::Driver;
using platform::testing::FakeClock;
using platform::testing::UseClock;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sets BRISKLET_SYNC for one scope and puts the earlier state back at its end; a null value means
// unset, which differs from "". Objects may nest, because each saves what it found and locals are
// destroyed in reverse order.
class SyncEnv {
 public:
  explicit SyncEnv(const char* value) {
    if (const char* old = std::getenv("BRISKLET_SYNC")) old_ = old;
    if (value)
      ::setenv("BRISKLET_SYNC", value, 1);
    else
      ::unsetenv("BRISKLET_SYNC");
  }
  ~SyncEnv() {
    if (old_)
      ::setenv("BRISKLET_SYNC", old_->c_str(), 1);
    else
      ::unsetenv("BRISKLET_SYNC");
  }

 private:
  std::optional<std::string> old_;
};

// The record is made once per process, as setup does; the tests share its folder.
const fs::path& sync_folder() {
  // The static's initializer runs on the first call only, so that call is what creates the shared
  // record. Tests that need the record must call sync_folder() before they use sync_::shared().
  // mkdtemp makes only the outermost folder, not "nested/Sync".
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "sync-changes-XXXXXX").string();
    fs::path made = fs::path(::mkdtemp(pattern.data())) / "nested" / "Sync";
    sync_::create_shared(made);
    return made;
  }();
  return folder;
}

fs::path deleted_file() { return sync_folder() / "deleted-here.json"; }

}  // namespace

// Runs first (declaration order), before any test has created the record.
TEST(SyncRecord, BeforeSetupMadeItNothingIsRequestedOrRecorded) {
  // The record lives as long as the process, so a repeated or reordered run can get here after
  // another test has made it.
  if (sync_::shared()) GTEST_SKIP() << "the record exists already in this run";
  // With the variable unset, the missing record is the only thing left that can make sync
  // unavailable.
  SyncEnv on(nullptr);
  EXPECT_FALSE(sync_::is_available());
  sync_::request_soon();
  sync_::request_now();
  EXPECT_EQ(sync_::deleted_here_path(), std::nullopt);
  sync_::remember_deletion("notes", "a");
  sync_::remember_deletions("notes", {"b"});
  // None of the calls above may create the record as a side effect.
  EXPECT_EQ(sync_::shared(), nullptr);
}

TEST(SyncRecord, OffByEnvironment) {
  struct Case {
    const char* value;
    bool off;
  } cases[] = {
      {"off", true},           {"Off", true}, {"OFF", true},    {"oFf", true}, {"off ", false},
      {" off", false},         {"0", false},  {"false", false}, {"", false},   {"of", false},
      {"\xef\xbd\x8f", false},  // three bytes, one character
      {nullptr, false},
  };
  // Only the whole word counts, in any mix of case: "oFf" turns sync off, while "off " with its
  // space and the shorter "of" do not.
  for (const auto& c : cases) {
    SyncEnv env(c.value);
    EXPECT_EQ(sync_::is_off_by_env(), c.off) << (c.value ? c.value : "(unset)");
  }
  // The record has to exist here, so that the two answers below depend on the variable alone.
  sync_folder();
  SyncEnv off("OFF");
  EXPECT_FALSE(sync_::is_available());
  SyncEnv on("0");
  EXPECT_TRUE(sync_::is_available());
}

TEST(SyncRequests, EachRequestReplacesTheDeadline) {
  FakeClock clock;
  // Declared after the clock, so it is destroyed first and the process lets go of the clock while
  // that still exists.
  UseClock use(clock);
  SyncEnv on(nullptr);
  sync_folder();
  auto& record = *sync_::shared();
  // The record is shared by the tests of this process; a request or wake-up left by an earlier one
  // would upset the checks below.
  record.take_requested();
  (void)record.wake().take();

  sync_::request_now();
  EXPECT_EQ(record.requested(), clock.mono());
  EXPECT_TRUE(record.wake().take());
  EXPECT_FALSE(record.wake().take()) << "one stored wake-up, not a count";

  // A change before the loop served the immediate request moves the pass 5 s later.
  clock.advance(1s);
  sync_::request_soon();
  EXPECT_EQ(record.requested(), clock.mono() + 5s);
  // A stream of changes keeps the pass 5 s after the last of them.
  for (int i = 0; i < 3; ++i) {
    // Each step is shorter than the 5 s delay, so the pending deadline is still ahead when it is
    // replaced. With T as the starting time, the clock reads T+5, T+9 and T+13 s, and the deadline
    // moves to T+10, T+14 and T+18 s.
    clock.advance(4s);
    sync_::request_soon();
    EXPECT_EQ(record.requested(), clock.mono() + 5s);
  }
  // An immediate request also replaces a later deadline: it comes back from T+18 to T+13 s.
  sync_::request_now();
  EXPECT_EQ(record.requested(), clock.mono());
  EXPECT_TRUE(record.wake().take());
  // Taking the request returns its deadline and clears it, so the same request is not served
  // twice.
  EXPECT_EQ(record.take_requested(), clock.mono());
  EXPECT_EQ(record.requested(), std::nullopt);

  // The record still exists, so it is the variable that keeps both requests from leaving a
  // deadline or a wake-up.
  SyncEnv off("off");
  sync_::request_soon();
  sync_::request_now();
  EXPECT_EQ(record.requested(), std::nullopt);
  EXPECT_FALSE(record.wake().take());
}

TEST(SyncRequests, AWakeUpSentBeforeTheWaitIsNotLost) {
  sync_::Wake wake;
  wake.notify();
  wake.notify();
  // The earliest possible time has always passed, so this returns at once and tells whether a
  // wake-up was stored. Two notifications leave one: the first call gets it and the second finds
  // none.
  EXPECT_TRUE(wake.wait_until(steady_clock::time_point::min()));
  EXPECT_FALSE(wake.wait_until(steady_clock::time_point::min()));
  // wait() returns only through the notification; a lost one fails here instead of
  // hanging the run (the extra notify lets the waiter go).
  auto waited = std::async(std::launch::async, [&] { wake.wait(); });
  // The notification may come before or after the other thread has begun to wait; both orders must
  // let it go.
  std::thread notifier([&] { wake.notify(); });
  notifier.join();
  if (waited.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The future from std::async blocks in its destructor until the task ends, so without this the
    // failing test would hang on leaving the scope.
    wake.notify();
    FAIL() << "the notification sent while waiting was lost";
  }
  // The wait used up the notification, so nothing is left for a later one.
  EXPECT_FALSE(wake.take());
}

TEST(LocalDeletions, RecordEachIdOnceInUpperCase) {
  SyncEnv off("off");  // deletions are recorded whether or not sync runs
  sync_folder();
  // Removes the folder itself, not just the file, so that the first deletion below has to create
  // it.
  fs::remove_all(sync_folder());
  EXPECT_EQ(sync_::deleted_here_path(), deleted_file());

  sync_::remember_deletion("snippets", "abc-1");
  EXPECT_EQ(slurp(deleted_file()), R"({"snippets":["ABC-1"]})") << "the missing folder is made";
  // Equals the stored "abc-1" once in upper case, so it adds no second entry.
  sync_::remember_deletion("snippets", "ABC-1");
  // Upper case reaches beyond ASCII: the bytes c3 a9 (é) are stored as c3 89 (É).
  sync_::remember_deletion("notes", "x\xc3\xa9");
  EXPECT_EQ(slurp(deleted_file()), "{\"notes\":[\"X\xc3\x89\"],\"snippets\":[\"ABC-1\"]}");
  // In upper case the batch is C, B, C, XÉ, A. The repeated C and the XÉ already on file drop out,
  // and the rest follow the existing entry in sorted order: XÉ, A, B, C.
  sync_::remember_deletions("notes", {"c", "b", "C", "x\xc3\xa9", "a"});
  EXPECT_EQ(slurp(deleted_file()),
            "{\"notes\":[\"X\xc3\x89\",\"A\",\"B\",\"C\"],\"snippets\":[\"ABC-1\"]}");
  sync_::remember_deletions("notes", {});

  auto map = sync_::load_deleted_here(deleted_file());
  EXPECT_EQ(sync_::take_deleted_kind(map, "snippets"), (std::vector<std::string>{"ABC-1"}));
  // The first take removed the kind from the map, so a second one finds nothing.
  EXPECT_EQ(sync_::take_deleted_kind(map, "snippets"), std::nullopt);
  EXPECT_TRUE(sync_::deleted_ids_entry(map, "diagrams").empty());
  // Asking for the entry of "diagrams" added it with an empty list; with "snippets" taken out,
  // "notes" and "diagrams" remain.
  EXPECT_EQ(map.size(), 2u);
}

TEST(LocalDeletions, ADamagedFileReadsAsEmptyAndIsReplacedWhole) {
  sync_folder();
  // An output stream does not create folders, and this test may run without the one before it.
  fs::create_directories(sync_folder());
  // Broken syntax, a top level that is no object, a kind that is no list, a list item that is no
  // string, and an empty file: one bad part makes the whole file read as empty.
  for (const char* text : {"not json", "[]", R"({"notes": "A"})", R"({"notes": [1]})", ""}) {
    std::ofstream(deleted_file(), std::ios::binary) << text;
    EXPECT_TRUE(sync_::load_deleted_here(deleted_file()).empty()) << text;
  }
  sync_::remember_deletion("notes", "a");
  EXPECT_EQ(slurp(deleted_file()), R"({"notes":["A"]})");
  EXPECT_TRUE(sync_::load_deleted_here(sync_folder() / "absent.json").empty());
  sync_::save_deleted_here(deleted_file(), {});
  EXPECT_EQ(slurp(deleted_file()), "{}");

  // The file is replaced through a temporary beside it: with that name blocked the write
  // fails quietly and the old file stays as it was.
  sync_::remember_deletion("notes", "a");
  // A folder under the temporary's name cannot be opened as a file for writing, so saving stops
  // before the real file is touched.
  fs::create_directory(sync_folder() / "deleted-here.json.tmp");
  sync_::remember_deletion("notes", "b");
  EXPECT_EQ(slurp(deleted_file()), R"({"notes":["A"]})");
  // The folder is shared, so leaving the block in place would make later saves fail too.
  fs::remove(sync_folder() / "deleted-here.json.tmp");
}

namespace {

// A headless application with a main and a pill window, for checking which events reach which
// window. The counter is shared with the hook, whose lambda holds its own reference, and is atomic
// so that it can be raised and read from different threads.
struct Windows {
  std::shared_ptr<std::atomic<int>> rebuilds = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<Driver> d;

  Windows() {
    framework::Builder b;
    b.manage<sync_::Hooks>(sync_::Hooks{[n = rebuilds](framework::App&) { ++*n; }});
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      for (auto [label, url] : {std::pair{"main", "index.html"}, std::pair{"pill", "pill.html"}}) {
        framework::WindowOptions w;
        w.label = label;
        w.url = url;
        if (auto built = app.build_window(w); !built) return std::unexpected(built.error());
      }
      return {};
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    // Both windows listen to the same four events, so an event absent from the pill's list was not
    // sent there, rather than sent without a listener.
    for (const char* label : {"main", "pill"})
      for (const char* event :
           {"notes-changed", "reminders-changed", "snippets-changed", "note-html"})
        EXPECT_TRUE(d->listen(label, event)) << label << " " << event;
  }

  // The events each window got since the last call, as "name payload".
  std::vector<std::string> since(const std::string& label, std::size_t& seen) {
    // Events may still be on their way to the main thread; reading the list before it is idle
    // could miss some. The list holds the window's whole history, so the caller keeps one position
    // per window in `seen` and passes it again each time.
    d->wait_idle();
    auto all = d->events(label);
    std::vector<std::string> out;
    for (std::size_t i = seen; i < all.size(); ++i)
      out.push_back(all[i].name + " " + all[i].payload.dump());
    seen = all.size();
    return out;
  }
};

}  // namespace

TEST(ChangeEvents, ReachMainAndPill) {
  Windows w;
  auto& app = w.d->app();
  std::size_t main_seen = 0, pill_seen = 0;
  using Lines = std::vector<std::string>;

  // One round: which stores changed, the lines each window must get, and how often the hook must
  // run. A notes change also sends reminders-changed, giving 2 rebuilds; with reminders changed as
  // well it stays at 2, and reminders-changed is sent once. Snippets go to the main window only
  // and rebuild nothing.
  struct Case {
    bool notes, reminders, snippets;
    Lines main, pill;
    int rebuilds;
  } cases[] = {
      {true,
       false,
       false,
       {"notes-changed null", "reminders-changed false"},
       {"notes-changed null", "reminders-changed false"},
       2},
      {false, true, false, {"reminders-changed false"}, {"reminders-changed false"}, 1},
      {false, false, true, {"snippets-changed false"}, {}, 0},
      {true,
       true,
       true,
       {"notes-changed null", "reminders-changed false", "snippets-changed false"},
       {"notes-changed null", "reminders-changed false"},
       2},
      {false, false, false, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.notes << c.reminders << c.snippets);
    auto& wake = reminders::notifier_wake();
    {
      // Clears what the previous round set, so that the check at the end sees this round's wake-up
      // only.
      std::lock_guard lock(wake.mutex);
      wake.changed = false;
    }
    *w.rebuilds = 0;
    // From another thread, as the sync pass sends them.
    std::thread([&] { sync_::emit_store_changes(c.notes, c.reminders, c.snippets, app); }).join();
    EXPECT_EQ(w.since("main", main_seen), c.main);
    EXPECT_EQ(w.since("pill", pill_seen), c.pill);
    EXPECT_EQ(*w.rebuilds, c.rebuilds);
    std::lock_guard lock(wake.mutex);
    // A change of snippets alone must leave the notifier asleep.
    EXPECT_EQ(wake.changed, c.notes || c.reminders) << "the notifier is woken";
  }

  // The note's id goes to the main window only; the pill gets the same event with null.
  sync_::emit_notes_changed(app, std::string("N1"));
  sync_::emit_optional_id_to_main(app, std::nullopt);
  sync_::emit_string_to_main(app, "note-html", "N2");
  sync_::emit_bool_to(app, "pill", "snippets-changed", true);
  sync_::emit_to(app, "pill", "reminders-changed");
  sync_::emit_to(app, "nowhere", "notes-changed");  // a missing window gets nothing
  EXPECT_EQ(w.since("main", main_seen),
            (Lines{"notes-changed \"N1\"", "notes-changed null", "note-html \"N2\""}));
  EXPECT_EQ(w.since("pill", pill_seen),
            (Lines{"notes-changed null", "snippets-changed true", "reminders-changed null"}));
}
