// Reminders: the repeat rules on local wall-clock time, the store through its commands, the
// notifier's passes and the notification actions (with a recording notification service).
#include <gtest/gtest.h>

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "framework/notifications.hpp"
#include "notes/reminders_notifier.hpp"
#include "store/text.hpp"
#include "store_harness.hpp"
#include "support/fake_clock.hpp"

using namespace std::chrono;
using framework::Json;
using notes_test::Harness;
using notes_test::slurp;
using notes_test::spit;
using notes_test::took_sync_request;
using platform::testing::FakeClock;
using platform::testing::UseClock;
namespace fs = std::filesystem;

namespace {

// The result is dereferenced unchecked, so callers must pass a valid date.
sync_::Time utc(std::string_view text) { return *sync_::parse_date(text); }
std::string text(sync_::Time t) { return sync_::to_rfc3339(t); }

// "2024-03-09 02:30" on the wall clock of `zone`, the earlier instant when it occurs twice.
sync_::Time local_at(const date::time_zone* zone, const char* wall) {
  // The text must supply all five numbers, since the lines below build the date from them. sscanf
  // returns how many it filled in.
  int y, mo, d, h, mi;
  EXPECT_EQ(std::sscanf(wall, "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi), 5) << wall;
  const auto local = date::local_days{date::year{y} / mo / d} + hours{h} + minutes{mi};
  // Naming a choice keeps to_sys from throwing when the wall time occurs twice or not at all. For
  // 01:30 on 3 November 2024 in New York it picks the first pass, 05:30 UTC, rather than 06:30.
  return time_point_cast<nanoseconds>(zone->to_sys(local, date::choose::earliest));
}

// Sets $TZ for the life of the object.
class UseZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer hold afterwards. tzset makes the C library take up the new zone. The environment
  // belongs to the whole process, so two of these objects must nest and not overlap.
  explicit UseZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~UseZone() {
    // An unset variable is not the same as an empty one, so the empty optional leads to unsetenv
    // instead of writing an empty string back.
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

// ---------------------------------------------------------------- repeat rules

TEST(RepeatRules, NextOccurrenceOnTheLocalWallClock) {
  // Both zones come from the time zone database of the date library, and locate_zone throws if a
  // name is not found there. They are passed on explicitly, so this test does not depend on TZ.
  const auto* ny = date::locate_zone("America/New_York");
  const auto* berlin = date::locate_zone("Europe/Berlin");
  const reminders::RepeatRule daily{"daily", {}}, weekly{"weekly", {}}, monthly{"monthly", {}},
      yearly{"yearly", {}}, weekdays{"weekdays", {}};
  auto every = [](std::optional<std::int64_t> n) { return reminders::RepeatRule{"everyNDays", n}; };
  // The due time is local and the expected one UTC on purpose: the offset then shows which side of
  // a clock change the result fell on. Daily at 09:00 in New York is 14:00 UTC in winter and 13:00
  // in summer.
  struct Case {
    const char* what;
    const date::time_zone* zone;
    reminders::RepeatRule rule;
    const char* due;       // local wall clock
    const char* expected;  // UTC
  };
  // Repeating means the same wall-clock time on a later date. 02:30 on 10 March 2024 does not
  // exist in New York, so it becomes 03:30 EDT, 07:30 UTC. Missing or negative day counts act as
  // 1. Compare the row past 32 bits with the unknown kind below it: from the same due time, 24
  // plain hours give 14:00 UTC, a calendar day 13:00.
  const Case cases[] = {
      {"daily", ny, daily, "2024-06-01 09:00", "2024-06-02T13:00:00Z"},
      {"daily into the spring gap moves on an hour", ny, daily, "2024-03-09 02:30", "2024-03-10T07:30:00Z"},
      {"daily onto the repeated hour takes the first", ny, daily, "2024-11-02 01:30", "2024-11-03T05:30:00Z"},
      {"weekly into the spring gap", ny, weekly, "2024-03-03 02:30", "2024-03-10T07:30:00Z"},
      {"weekly onto the repeated hour", ny, weekly, "2024-10-27 01:30", "2024-11-03T05:30:00Z"},
      {"weekly keeps the wall clock across the change", ny, weekly, "2024-03-05 09:00", "2024-03-12T13:00:00Z"},
      {"monthly on the 31st to February", ny, monthly, "2023-01-31 09:00", "2023-02-28T14:00:00Z"},
      {"monthly from the cut day does not grow back", ny, monthly, "2023-02-28 09:00", "2023-03-28T13:00:00Z"},
      {"monthly on the 31st in a leap year", ny, monthly, "2024-01-31 09:00", "2024-02-29T14:00:00Z"},
      {"yearly from February 29", ny, yearly, "2024-02-29 09:00", "2025-02-28T14:00:00Z"},
      {"yearly", ny, yearly, "2023-03-15 09:00", "2024-03-15T13:00:00Z"},
      {"weekdays from a Friday", ny, weekdays, "2024-06-07 09:00", "2024-06-10T13:00:00Z"},
      {"weekdays from a Saturday", ny, weekdays, "2024-06-08 09:00", "2024-06-10T13:00:00Z"},
      {"weekdays from a Wednesday", ny, weekdays, "2024-06-05 09:00", "2024-06-06T13:00:00Z"},
      {"every 3 days", ny, every(3), "2024-06-05 09:00", "2024-06-08T13:00:00Z"},
      {"every 1 day", ny, every(1), "2024-06-05 09:00", "2024-06-06T13:00:00Z"},
      {"every n days without n", ny, every(std::nullopt), "2024-06-05 09:00", "2024-06-06T13:00:00Z"},
      {"every -4 days", ny, every(-4), "2024-06-05 09:00", "2024-06-06T13:00:00Z"},
      {"an interval past 32 bits: a plain 24 h", ny, every(2'147'483'648LL), "2024-03-09 09:00",
       "2024-03-10T14:00:00Z"},
      {"an unknown kind is daily", ny, {"hourly", 5}, "2024-03-09 09:00", "2024-03-10T13:00:00Z"},
      {"Berlin's spring gap", berlin, daily, "2024-03-30 02:30", "2024-03-31T01:30:00Z"},
      {"Berlin's repeated hour", berlin, daily, "2024-10-26 02:30", "2024-10-27T00:30:00Z"},
      {"Berlin's gap a week on", berlin, weekly, "2024-03-24 02:30", "2024-03-31T01:30:00Z"},
      {"Berlin's repeated hour a week on", berlin, weekly, "2024-10-20 02:30", "2024-10-27T00:30:00Z"},
      {"monthly on the 31st to April", berlin, monthly, "2024-03-31 10:00", "2024-04-30T08:00:00Z"},
  };
  for (const auto& c : cases) {
    const auto due = local_at(c.zone, c.due);
    EXPECT_EQ(text(reminders::next_due(c.rule, due, *c.zone)), c.expected) << c.what;
  }
}

TEST(RepeatRules, TheLocalZoneFollowsTZ) {
  // With no zone argument next_due uses the local one. 01:30 UTC on 30 March is 02:30 in Berlin; a
  // day later that time falls in the gap and moves to 03:30 CEST, which is 01:30 UTC again. In UTC
  // or New York the result would be the same, so the zone name and the short date, 08:05 UTC shown
  // as 10:05, are what prove the zone.
  UseZone zone("Europe/Berlin");
  EXPECT_EQ(reminders::local_zone().name(), "Europe/Berlin");
  EXPECT_EQ(text(reminders::next_due({"daily", {}}, utc("2024-03-30T01:30:00Z"))), "2024-03-31T01:30:00Z");
  EXPECT_EQ(reminders::format_short_date(utc("2024-03-31T08:05:00Z")), "31 Mar 10:05");
}

// ---------------------------------------------------------------- the store's commands

namespace {

// Has the form of a real id, so a command gets past the check of the form and fails at the lookup,
// with a different message.
const std::string kMissing = "0F0E0D0C-0B0A-4908-8706-050403020100";

// Member order matters. The zone and the clock are set before the harness starts, and as members
// are destroyed in reverse, the harness is gone before either is put back. Each test gets a root
// folder named after itself.
class Reminders : public ::testing::Test {
 protected:
  UseZone zone{"America/New_York"};
  FakeClock clock{system_clock::time_point(sys_days{year{2025} / 3 / 4} + 15h)};  // 10:00 EST
  UseClock use{clock};
  fs::path root = notes_test::fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<Harness> h;

  void SetUp() override {
    // The settings file, the settings cache and the notifier's records are not held by the
    // harness, so a previous test in the same process could leave its values behind. They are
    // cleared before start(), which may already read them.
    fs::remove(platform::paths::data_dir(notes_test::kIdentifier) / "settings.json");
    settings::reset_cache();
    reminders::reset_notifier_records();
    start();
  }
  // Virtual so that a derived fixture can build its harness with more plugins, while SetUp keeps
  // the same order of clearing first and starting last.
  virtual void start() { h = std::make_unique<Harness>(root); }

  Json add(Json edit = Json::object()) {
    // Goes through the command, so the reminder is checked, saved and announced as in real use.
    // That leaves an event and a sync request pending, which a test has to take away before it
    // counts announcements of its own.
    auto made = h->call("reminder_add", {{"edit", edit}});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : Json();
  }
  // The name is built from the id exactly as given. Pass a reminder that the store returned; an id
  // in another letter case would name another file on a case-sensitive file system.
  fs::path file_of(const Json& r) { return root / "reminders" / (r["id"].get<std::string>() + ".json"); }
  Json stored(const Json& r) { return Json::parse(slurp(file_of(r))); }
  // Just the id of r is used, so a test may hand in a bare object with an id in a different
  // spelling.
  Json edit(const Json& r, Json e) {
    auto edited = h->call("reminder_edit", {{"id", r["id"]}, {"edit", e}});
    EXPECT_TRUE(edited) << edited.error();
    return edited ? *edited : Json();
  }
  void expect_announced(bool yes = true) {
    // Each window must have received exactly one event, not at least one. Taking the events
    // empties the queues, so two calls in a row check two separate commands.
    const std::vector<std::string> want = yes ? std::vector<std::string>{"reminders-changed"} : std::vector<std::string>{};
    EXPECT_EQ(h->take_events("main"), want);
    EXPECT_EQ(h->take_events("pill"), want);
    EXPECT_EQ(took_sync_request(), yes);
  }
};

}  // namespace

TEST_F(Reminders, AddWritesTheSevenKeysAndAnnounces) {
  // The optional keys, such as dueAt and noteID, must be missing from the file and not null, hence
  // the comparison of the full key list, order included.
  Json r = add();
  EXPECT_EQ(r["title"], "");
  EXPECT_EQ(r["priority"], 0);
  EXPECT_EQ(r["revision"], 1);
  EXPECT_EQ(r["createdAt"], r["updatedAt"]);
  std::vector<std::string> keys;
  const Json file = stored(r);
  for (const auto& [k, v] : file.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "notes", "priority", "createdAt", "updatedAt", "revision"}));
  expect_announced();
  auto bad_note = h->call("reminder_add", {{"edit", {{"noteID", "x"}}}});
  EXPECT_EQ(bad_note.error(), "That is not a note.");
}

TEST_F(Reminders, EditRules) {
  // One reminder goes through the whole table, so the order of the rows counts: those that clear a
  // value rely on an earlier row having set it. "Home" is stored, then the blanks remove it.
  Json r = add({{"title", "first"}});
  // The notes are 25,000 characters with a blank in front. The expected text is the first 20,000
  // with that blank kept, so trimming before the cut would show at once.
  std::string long_title(600, 't'), long_notes = " " + std::string(24'999, 'n');
  struct Case {
    const char* what;
    Json edit;
    const char* key;
    Json expected;  // null: the key is gone
  };
  // Values out of range are pulled to the nearest limit instead of being refused: priority to 0 to
  // 3, the day interval to 1 to 365. An interval on any other kind tried here is dropped.
  const Case cases[] = {
      {"title trimmed", {{"title", "  Call mum \n"}}, "title", "Call mum"},
      {"title cut", {{"title", long_title}}, "title", std::string(500, 't')},
      {"notes cut, not trimmed", {{"notes", long_notes}}, "notes", long_notes.substr(0, 20'000)},
      {"priority 7", {{"priority", 7}}, "priority", 3},
      {"priority -2", {{"priority", -2}}, "priority", 0},
      {"note id upper-cased", {{"noteID", "6f9619ff-8b86-4011-b42d-00c04fc964ff"}}, "noteID",
       "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
      {"null note id clears", {{"noteID", nullptr}}, "noteID", nullptr},
      {"list trimmed", {{"list", "  Home  "}}, "list", "Home"},
      {"a list of blanks clears", {{"list", "   "}}, "list", nullptr},
      {"an unknown kind drops the rule", {{"repeatRule", {{"kind", "hourly"}}}}, "repeatRule", nullptr},
      {"every 0 days is 1", {{"repeatRule", {{"kind", "everyNDays"}, {"interval", 0}}}}, "repeatRule",
       {{"kind", "everyNDays"}, {"interval", 1}}},
      {"every 1000 days is 365", {{"repeatRule", {{"kind", "everyNDays"}, {"interval", 1000}}}}, "repeatRule",
       {{"kind", "everyNDays"}, {"interval", 365}}},
      {"every n days without n", {{"repeatRule", {{"kind", "everyNDays"}}}}, "repeatRule",
       {{"kind", "everyNDays"}, {"interval", 1}}},
      {"weekly drops its interval", {{"repeatRule", {{"kind", "weekly"}, {"interval", 4}}}}, "repeatRule",
       {{"kind", "weekly"}}},
      {"a rule of only an interval is daily", {{"repeatRule", {{"interval", 4}}}}, "repeatRule", {{"kind", "daily"}}},
      {"due time in any offset", {{"dueAt", "2025-03-05T09:00:00+01:00"}}, "dueAt", "2025-03-05T08:00:00Z"},
      {"null due time clears", {{"dueAt", nullptr}}, "dueAt", nullptr},
  };
  for (const auto& c : cases) {
    Json after = edit(r, c.edit);
    if (c.expected.is_null())
      EXPECT_FALSE(after.contains(c.key)) << c.what;
    else
      EXPECT_EQ(after[c.key], c.expected) << c.what;
    // The file must match what the command returned, so an edit that changed the store in memory
    // but was not saved would be caught.
    EXPECT_EQ(stored(r), after) << c.what;
  }

  // A bad note id fails the whole edit: nothing changes, the title beside it included.
  const Json before = stored(r);
  auto bad = h->call("reminder_edit", {{"id", r["id"]}, {"edit", {{"title", "new"}, {"noteID", ""}}}});
  EXPECT_EQ(bad.error(), "That is not a note.");
  EXPECT_EQ(stored(r), before);
  // Null clears a due time, but an empty string is no date. It already fails while the arguments
  // are read, so the message names the argument and the command instead of giving one of the
  // store's own sentences.
  auto not_date = h->call("reminder_edit", {{"id", r["id"]}, {"edit", {{"dueAt", ""}}}});
  ASSERT_FALSE(not_date);
  EXPECT_EQ(not_date.error(), "invalid args `edit` for command `reminder_edit`: not a date");
}

TEST_F(Reminders, EditFindsAndWritesUnderTheStoredId) {
  Json r = add({{"title", "a"}});
  took_sync_request();
  h->take_events("main");
  h->take_events("pill");
  // Moving the clock makes a wrongly renewed stamp visible; at a standing clock the old and new
  // updatedAt would be equal.
  clock.advance(1h);

  // Nothing changed: nothing written, the old stamp and revision, still announced.
  fs::remove(file_of(r));
  // The file was removed beforehand as a probe: had the command written anything, it would be
  // back. The id is sent in lower case and still finds the reminder.
  auto same = h->call("reminder_edit", {{"id", notes::text::lower(r["id"].get<std::string>())}, {"edit", {{"title", "a"}}}});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["updatedAt"], r["updatedAt"]);
  EXPECT_EQ((*same)["revision"], 1);
  EXPECT_FALSE(fs::exists(file_of(r)));
  expect_announced();

  // The second edit is a real change, so revision goes from 1 to 2 and the stamp becomes 16:00
  // UTC, an hour after the start. The missing file is written anew under the stored upper-case id,
  // not the spelling in the request.
  Json changed = edit({{"id", notes::text::lower(r["id"].get<std::string>())}}, {{"title", "b"}});
  EXPECT_EQ(changed["revision"], 2);
  EXPECT_EQ(changed["updatedAt"], "2025-03-04T16:00:00Z");
  EXPECT_EQ(stored(r)["title"], "b");  // the upper-case file

  // Two different refusals: "1234" does not have the form of an id, while kMissing has it but
  // belongs to no reminder.
  EXPECT_EQ(h->call("reminder_edit", {{"id", "1234"}, {"edit", {{"title", "x"}}}}).error(), "That is not a reminder.");
  EXPECT_EQ(h->call("reminder_edit", {{"id", kMissing}, {"edit", Json::object()}}).error(),
            "That reminder is not here any more.");
}

TEST_F(Reminders, SnoozeAndDueTimes) {
  // The reminder is an hour overdue, as the clock stands at 15:00 UTC. Snoozing sets a separate
  // time and leaves dueAt alone, so the original due time is not lost.
  Json r = add({{"dueAt", "2025-03-04T14:00:00Z"}});
  auto snoozed = h->call("reminder_snooze", {{"id", r["id"]}, {"until", "2025-03-04T15:10:00Z"}});
  ASSERT_TRUE(snoozed);
  EXPECT_EQ((*snoozed)["snoozedUntil"], "2025-03-04T15:10:00Z");
  EXPECT_EQ((*snoozed)["dueAt"], "2025-03-04T14:00:00Z");
  // A new due time ends the snooze.
  Json moved = edit(r, {{"dueAt", "2025-03-06T14:00:00Z"}});
  EXPECT_FALSE(moved.contains("snoozedUntil"));

  // Without a due time a snooze becomes the due time.
  Json loose = add();
  // The time lies years in the past and is accepted all the same; the command does not compare it
  // with the clock.
  auto due = h->call("reminder_snooze", {{"id", loose["id"]}, {"until", "2020-01-01T00:00:00Z"}});
  ASSERT_TRUE(due);
  EXPECT_EQ((*due)["dueAt"], "2020-01-01T00:00:00Z");
  EXPECT_FALSE(due->contains("snoozedUntil"));

  // In the second call both the id and the time are bad, and the complaint is about the id, so
  // that one takes precedence.
  EXPECT_EQ(h->call("reminder_snooze", {{"id", r["id"]}, {"until", "soon"}}).error(), "That is not a time.");
  EXPECT_EQ(h->call("reminder_snooze", {{"id", "x"}, {"until", "soon"}}).error(), "That is not a reminder.");
}

TEST_F(Reminders, CompletingRepeatingAndPlainReminders) {
  // Daily at 09:00 New York time, three days overdue, completed at 10:00 today.
  Json daily = add({{"dueAt", "2025-03-01T14:00:00Z"}, {"repeatRule", {{"kind", "daily"}}}});
  // Completing a repeating reminder moves it on instead of closing it. Missed days are skipped:
  // the 2nd, 3rd and 4th of March at 14:00 UTC are all before now, 15:00, so the next due time is
  // the 5th. The completion is kept in lastCompletedAt, and completedAt stays unset.
  auto done = h->call("reminder_complete", {{"id", daily["id"]}, {"done", true}});
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["dueAt"], "2025-03-05T14:00:00Z");
  EXPECT_EQ((*done)["lastCompletedAt"], "2025-03-04T15:00:00Z");
  EXPECT_FALSE(done->contains("completedAt"));
  // Reopening one that is not completed changes nothing.
  auto reopened = h->call("reminder_complete", {{"id", daily["id"]}, {"done", false}});
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, *done);

  // Monthly on January 31 at 09:00, completed that day at 10:00, then again on Feb 28.
  clock.set_wall(system_clock::time_point(sys_days{year{2025} / 1 / 31} + 15h));
  Json monthly = add({{"dueAt", "2025-01-31T14:00:00Z"}, {"repeatRule", {{"kind", "monthly"}}}});
  auto first = h->call("reminder_complete", {{"id", monthly["id"]}, {"done", true}});
  EXPECT_EQ((*first)["dueAt"], "2025-02-28T14:00:00Z");
  clock.set_wall(system_clock::time_point(sys_days{year{2025} / 2 / 28} + 15h));
  // The next date is worked out from the stored due time, which is by now the 28th, so March gets
  // the 28th and not the 31st. The day the series began on is not remembered.
  auto second = h->call("reminder_complete", {{"id", monthly["id"]}, {"done", true}});
  EXPECT_EQ((*second)["dueAt"], "2025-03-28T13:00:00Z");  // EDT by then

  // Without a rule: completed, the due time kept; completing again restamps it.
  Json plain = add({{"dueAt", "2025-02-01T14:00:00Z"}});
  auto closed = h->call("reminder_complete", {{"id", plain["id"]}, {"done", true}});
  EXPECT_EQ((*closed)["completedAt"], "2025-02-28T15:00:00Z");
  EXPECT_EQ((*closed)["dueAt"], "2025-02-01T14:00:00Z");
  // The minute is needed to tell a renewed stamp from the first one: 15:01 instead of 15:00.
  clock.advance(1min);
  auto again = h->call("reminder_complete", {{"id", plain["id"]}, {"done", true}});
  EXPECT_EQ((*again)["completedAt"], "2025-02-28T15:01:00Z");
  auto open = h->call("reminder_complete", {{"id", plain["id"]}, {"done", false}});
  EXPECT_FALSE(open->contains("completedAt"));
}

TEST_F(Reminders, DeleteKeepsATombstoneAndClearCompletedCounts) {
  Json a = add({{"title", "a"}}), b = add({{"title", "b"}}), c = add({{"title", "c"}});
  ASSERT_TRUE(h->call("reminder_complete", {{"id", a["id"]}, {"done", true}}));
  ASSERT_TRUE(h->call("reminder_complete", {{"id", b["id"]}, {"done", true}}));
  // Deleting leaves the file in place with a deletedAt stamp. Since b was completed as well, it
  // tests that the clearing below passes over reminders already deleted.
  auto tomb = h->call("reminder_delete", {{"id", b["id"]}});
  ASSERT_TRUE(tomb);
  EXPECT_EQ((*tomb)["deletedAt"], "2025-03-04T15:00:00Z");
  EXPECT_EQ(stored(b)["deletedAt"], "2025-03-04T15:00:00Z");
  took_sync_request();
  h->take_events("main");
  h->take_events("pill");

  auto cleared = h->call("reminders_clear_completed");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 1);  // a; b is a tombstone already
  expect_announced();
  // Clearing with nothing left to clear returns 0 and is still announced.
  auto none = h->call("reminders_clear_completed");
  EXPECT_EQ(*none, 0);
  expect_announced();

  auto all = h->call("reminders_all");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0]["id"], c["id"]);
}

TEST_F(Reminders, FilesAreReplacedThroughATemporaryFile) {
  Json r = add({{"title", "old"}});
  const std::string before = slurp(file_of(r));
  // A directory sits where the temporary file would go, so the save fails before the real file is
  // touched. Afterwards both the file and the list in memory must still hold the old title; a
  // store that changed memory first would show "new".
  fs::create_directories(file_of(r).string() + ".tmp");
  auto edited = h->call("reminder_edit", {{"id", r["id"]}, {"edit", {{"title", "new"}}}});
  ASSERT_FALSE(edited);
  EXPECT_TRUE(edited.error().starts_with("The reminder could not be saved (")) << edited.error();
  EXPECT_EQ(slurp(file_of(r)), before);
  EXPECT_EQ((*h->call("reminders_all"))[0]["title"], "old");
}

TEST_F(Reminders, SyncsDropsAndNoteLinks) {
  Json a = add({{"noteID", "6F9619FF-8B86-4011-B42D-00C04FC964FF"}}), b = add();
  // The helpers are called directly on the store's entries. The list is a reference into the
  // store, so the locked handle has to stay alive for as long as the list is used.
  auto store = reminders::get_state(h->app()).lock();
  const auto& list = store->list;
  const std::vector<std::string> gone = {notes::text::lower(a["id"].get<std::string>())};
  // False means the entry should go, and its file is deleted along the way. The list itself is not
  // changed by the call, which is why b is still at index 1 afterwards. The listed id matches in
  // lower case.
  EXPECT_FALSE(reminders::retain_unless_id_listed(gone, store->folder, list[0]));
  EXPECT_FALSE(fs::exists(file_of(a)));
  EXPECT_TRUE(reminders::retain_unless_id_listed(gone, store->folder, list[1]));
  EXPECT_TRUE(fs::exists(file_of(b)));
  EXPECT_TRUE(reminders::note_id_matches_any({"6f9619ff-8b86-4011-b42d-00c04fc964ff"}, list[0]));
  EXPECT_FALSE(reminders::note_id_matches_any({"6f9619ff-8b86-4011-b42d-00c04fc964ff"}, list[1]));
  // This lookup compares the id exactly, unlike the two helpers above: the lower-case spelling
  // finds nothing.
  EXPECT_EQ(reminders::take_reminder_by_id(list, b["id"].get<std::string>())->id, b["id"]);
  EXPECT_FALSE(reminders::take_reminder_by_id(list, notes::text::lower(b["id"].get<std::string>())));
}

TEST_F(Reminders, Preferences) {
  // The first check sees the defaults, the second the values just updated, with no restart in
  // between.
  EXPECT_EQ(*h->call("reminder_prefs"), (Json{{"defaultMinutes", 540}, {"snoozeMinutes", 10}}));
  settings::update(h->app(), [](settings::Settings& s) {
    s.reminderMinutes = 480;
    s.snoozeMinutes = 15;
  });
  EXPECT_EQ(*h->call("reminder_prefs"), (Json{{"defaultMinutes", 480}, {"snoozeMinutes", 15}}));
}

TEST_F(Reminders, LoadSkipsStrangersAndPurgesOldTombstones) {
  // The harness from SetUp is ended first, because the files have to be there when the next one
  // loads the folder.
  h.reset();
  const fs::path dir = root / "reminders";
  // The extra text is placed before the closing brace, so it has to begin with a comma. Without it
  // the record is a minimal valid one.
  auto record = [](const std::string& id, std::string extra = "") {
    return R"({"id":")" + id + R"(","title":"t","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z")" +
           extra + "}";
  };
  const std::string kept = "A1B2C3D4-0000-4000-8000-000000000001";
  const std::string old_tomb = "A1B2C3D4-0000-4000-8000-000000000002";
  const std::string young_tomb = "A1B2C3D4-0000-4000-8000-000000000003";
  const std::string renamed = "A1B2C3D4-0000-4000-8000-000000000004";
  // Unreadable optional parts do not cost the record: it loads without a due time and without a
  // rule.
  spit(dir / (kept + ".json"), record(kept, R"(,"dueAt":"tomorrow","repeatRule":5)"));
  // The clock says 4 March 15:00 UTC. This tombstone is 31 days and one second old and its file is
  // removed at load; the next is 29 days old and stays. The two do not pin down the exact limit
  // between them.
  spit(dir / (old_tomb + ".json"), record(old_tomb, R"(,"deletedAt":"2025-02-01T14:59:59Z")"));  // 31 days
  spit(dir / (young_tomb + ".json"), record(young_tomb, R"(,"deletedAt":"2025-02-03T15:00:00Z")"));  // 29 days
  // The content is a valid record, but its id does not match the file name, so it is skipped.
  // Accepting it would put the same id in the list twice.
  spit(dir / (renamed + ".json"), record(kept));  // another record's id
  spit(dir / "dots.json", record(".."));
  const std::string bad_date = "A1B2C3D4-0000-4000-8000-000000000005";
  spit(dir / (bad_date + ".json"), R"({"id":")" + bad_date + R"(","createdAt":"monday"})");
  // Neither this name nor the one in capitals ends in .json, so both are passed over without a log
  // line, unlike the broken records, which are reported by path.
  spit(dir / "note.txt", record(kept));
  spit(dir / "LOUD.JSON", record(kept));
  spit(dir / (kept + ".json.tmp"), R"({"id":")");  // what a killed write leaves

  // Capturing begins before the start, since the lines of interest are written during the load.
  notes_test::LogCapture log;
  start();
  EXPECT_FALSE(fs::exists(dir / (kept + ".json.tmp")));
  EXPECT_TRUE(fs::exists(dir / "note.txt"));
  auto all = h->call("reminders_all");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0]["id"], kept);
  EXPECT_FALSE((*all)[0].contains("dueAt"));
  EXPECT_FALSE((*all)[0].contains("repeatRule"));
  EXPECT_FALSE(fs::exists(dir / (old_tomb + ".json")));
  EXPECT_TRUE(fs::exists(dir / (young_tomb + ".json")));
  for (const std::string& name : {std::string("dots.json"), bad_date + ".json"})
    EXPECT_TRUE(log.has("reminders: skipping unreadable " + (dir / name).string())) << name;
  EXPECT_TRUE(log.has("reminders: skipping unreadable " + (dir / (renamed + ".json")).string()));
  EXPECT_FALSE(log.has("note.txt"));
  EXPECT_FALSE(log.has("LOUD.JSON"));
  // The total of 2 includes the young tombstone, while just one is open. The reminders_all command
  // above leaves the tombstone out.
  EXPECT_TRUE(log.has("reminders: 2 (1 open)"));
}

// ---------------------------------------------------------------- notifications

TEST(NotificationTexts, TitleAndBody) {
  UseZone zone("UTC");
  const sync_::Time now = utc("2025-03-04T10:00:00Z");
  // The title is trimmed and gets its marks from the priority. The body joins up to three parts
  // with a middle dot: the overdue time, the notes trimmed and cut from 300 to 200 characters, and
  // the rule in words.
  reminders::Reminder r;
  r.priority = 3;
  r.title = "  Pay rent ";
  r.notes = "  " + std::string(300, 'n');
  r.repeat_rule = reminders::RepeatRule{"weekdays", {}};
  r.due_at = utc("2025-03-04T07:00:00Z");
  EXPECT_EQ(reminders::notification_title(r), "\u203C\uFE0F Pay rent");
  EXPECT_EQ(reminders::notification_body(r, *r.due_at, now),
            "Overdue since Today 7:00 AM \u00B7 " + std::string(200, 'n') + " \u00B7 \U0001F501 Every weekday");

  reminders::Reminder bare;
  // With nothing to say, both texts fall back to fixed wording, so a notification is not left
  // blank.
  bare.due_at = now;
  EXPECT_EQ(reminders::notification_title(bare), "Reminder");
  EXPECT_EQ(reminders::notification_body(bare, now, now), "Reminder from brisklet");

  // A snooze that has just run out shows no overdue part, one that ran out 100 s ago does.
  reminders::Reminder snoozed;
  // The second argument is when the alert was meant to come, here the end of the snooze, and it
  // decides whether the overdue part appears: not at 30 s late, but at 100 s. The time printed is
  // the original due time, not the end of the snooze.
  snoozed.due_at = utc("2025-03-01T21:05:00Z");
  EXPECT_EQ(reminders::notification_body(snoozed, now - 30s, now), "Reminder from brisklet");
  EXPECT_EQ(reminders::notification_body(snoozed, now - 100s, now), "Overdue since Sat 1 Mar, 9:05 PM");

  struct Words {
    reminders::RepeatRule rule;
    const char* words;
  };
  // An unknown kind reads "Every day", in line with next_due, which treats it as daily.
  for (const auto& w : {Words{{"everyNDays", 3}, "Every 3 days"}, Words{{"everyNDays", 1}, "Every day"},
                        Words{{"yearly", {}}, "Every year"}, Words{{"odd", {}}, "Every day"}})
    EXPECT_EQ(reminders::repeat_words(w.rule), w.words);

  // Days are counted by the calendar, not in hours: 23:59 is just ten hours before now and yet
  // yesterday. Midnight is written as 12 AM and half past noon as 12:30 PM.
  EXPECT_EQ(reminders::relative_day_label(utc("2025-03-03T23:59:00Z"), now), "Yesterday 11:59 PM");
  EXPECT_EQ(reminders::relative_day_label(utc("2025-03-05T00:00:00Z"), now), "Tomorrow 12:00 AM");
  EXPECT_EQ(reminders::relative_day_label(utc("2025-03-04T12:30:00Z"), now), "Today 12:30 PM");
}

namespace {

// Records what would have been shown; fails while `refuse` holds a reason.
struct FakeService final : framework::NotificationService {
  // Held through a shared pointer, because the plugin owns the service while the test keeps
  // reading the record and setting the refusal.
  struct Shown {
    std::mutex mutex;
    std::vector<framework::Notification> list;
    std::vector<std::string> buttons;  // of the last one
    std::optional<std::string> refuse;
  };
  std::shared_ptr<Shown> shown;
  explicit FakeService(std::shared_ptr<Shown> s) : shown(std::move(s)) {}
  // The listener is ignored, as no real clicks arrive. Tests report them through the plugin
  // instead.
  void start(Listener) override {}
  std::expected<void, std::string> show(const framework::Notification& n,
                                        const framework::NotificationActionType* type) override {
    std::lock_guard lock(shown->mutex);
    // A refusal returns before anything is recorded, so a refused notification does not turn up in
    // the list.
    if (shown->refuse) return std::unexpected(*shown->refuse);
    shown->list.push_back(n);
    // Cleared on each call, so a notification without an action type leaves no buttons from the
    // one before.
    shown->buttons.clear();
    if (type)
      for (const auto& a : type->actions) shown->buttons.push_back(a.title);
    return {};
  }
};

class Notifier : public Reminders {
 protected:
  std::shared_ptr<FakeService::Shown> shown = std::make_shared<FakeService::Shown>();

  void start() override {
    notes_test::Options options;
    // The lambda takes its own copy of the shared pointer, so it does not depend on the fixture
    // object itself.
    options.build = [shown = shown](framework::Builder& b) {
      b.plugin(std::make_unique<framework::NotificationsPlugin>(
          [shown]() -> std::expected<std::unique_ptr<framework::NotificationService>, std::string> {
            return std::make_unique<FakeService>(shown);
          }));
    };
    h = std::make_unique<Harness>(root, options);
    auto* plugin = h->app().plugin<framework::NotificationsPlugin>();
    // The action type supplies the buttons handed to show(), and the handler set next is what
    // carries a delivered click to the reminder. Without the handler, click() would have no effect
    // on the store.
    plugin->register_action_types({reminders::notification_action_type()});
    plugin->on_action(platform::on_notification_action);
  }
  framework::NotificationsPlugin& plugin() { return *h->app().plugin<framework::NotificationsPlugin>(); }
  // What a click on a button of notification `number` reports; its action runs on the main
  // thread, done once this returns.
  void click(std::int32_t number, const std::string& action) {
    plugin().deliver(number, action);
    h->driver->wait_idle();
  }
  std::vector<std::string> titles() {
    std::lock_guard lock(shown->mutex);
    std::vector<std::string> out;
    // Reading also empties the list, so each call gives what was shown since the last one, and an
    // empty result means the latest pass was silent.
    for (const auto& n : shown->list) out.push_back(n.title);
    shown->list.clear();
    return out;
  }
  nanoseconds pass(bool first = false) { return reminders::notifier_pass(h->app(), first); }
};

}  // namespace

TEST_F(Notifier, FirstPassShowsTheTenLatestOnceEach) {
  // Fifteen reminders are due from 12:00 to 12:14 UTC, all past by now. The ten latest are shown,
  // newest first. The completed and the deleted one are due at 13:00, later than the rest, so they
  // would head the list if they were not left out.
  for (int i = 0; i < 15; ++i)
    add({{"title", fmt::format("r{:02}", i)}, {"dueAt", text(utc("2025-03-04T12:00:00Z") + minutes(i))}});
  Json done = add({{"title", "done"}, {"dueAt", "2025-03-04T13:00:00Z"}});
  ASSERT_TRUE(h->call("reminder_complete", {{"id", done["id"]}, {"done", true}}));
  Json gone = add({{"title", "gone"}, {"dueAt", "2025-03-04T13:00:00Z"}});
  ASSERT_TRUE(h->call("reminder_delete", {{"id", gone["id"]}}));

  EXPECT_EQ(pass(true), 60s);  // nothing in the future
  EXPECT_EQ(titles(), (std::vector<std::string>{"r14", "r13", "r12", "r11", "r10", "r09", "r08", "r07", "r06", "r05"}));
  {
    std::lock_guard lock(shown->mutex);
    EXPECT_EQ(shown->buttons, (std::vector<std::string>{"Complete", "Snooze 10 min", "Snooze 1 hour"}));
  }
  pass();
  EXPECT_TRUE(titles().empty());  // the other five stay silent until their time changes
  EXPECT_EQ(reminders::alert_log().size(), 10u);
  EXPECT_EQ(reminders::alert_log()[0].text, "a system notification");
}

TEST_F(Notifier, WakesForTheNextDueTimeAndShowsAgainAfterASnooze) {
  Json soon = add({{"title", "soon"}, {"dueAt", "2025-03-04T15:00:30Z"}});
  // The pass returns how long to sleep: 30 s to the due time plus 300 ms, so that the next pass
  // falls after it and not just before.
  EXPECT_EQ(pass(true), 30'300ms);
  EXPECT_TRUE(titles().empty());
  clock.advance(31s);
  EXPECT_EQ(pass(), 60s);
  EXPECT_EQ(titles(), std::vector<std::string>{"soon"});

  // The Snooze 10 min button, as the notification facility reports it.
  EXPECT_EQ(reminders::reminder_for_notification(1), soon["id"].get<std::string>());
  took_sync_request();
  h->take_events("main");
  h->take_events("pill");
  click(1, "snooze10");
  // The clock stood at 15:00:31 when the button was clicked, and ten minutes are added to that,
  // not to the due time of 15:00:30.
  EXPECT_EQ(stored(soon)["snoozedUntil"], "2025-03-04T15:10:31Z");
  expect_announced();
  EXPECT_EQ(pass(), 60s);  // at most a minute, however far the next due time
  EXPECT_TRUE(titles().empty());
  // 601 s bring the clock to 15:10:32, one second past the end of the snooze. The new alert time
  // is what lets a reminder that was already shown be shown again.
  clock.advance(601s);
  pass();
  EXPECT_EQ(titles(), std::vector<std::string>{"soon"});

  // A due time moved into the past shows it again at once.
  edit(soon, {{"dueAt", "2025-03-04T12:00:00Z"}});
  pass();
  EXPECT_EQ(titles(), std::vector<std::string>{"soon"});
}

TEST_F(Notifier, ADueTimeCenturiesAheadStaysThereAndWaitsItsTurn) {
  // Past 2262 a 64-bit count of nanoseconds wraps round to 1715: the reminder alerted at once.
  Json far = add({{"title", "far"}, {"dueAt", "2300-01-01T00:00:00Z"}});
  EXPECT_EQ(far["dueAt"], "2300-01-01T00:00:00Z");
  EXPECT_EQ(stored(far)["dueAt"], "2300-01-01T00:00:00Z");
  // The year 1600 lies before the range of such a count, which starts in 1677. The reminder must
  // keep its date and count as overdue, so it is shown in the first pass while the far one stays
  // silent.
  Json early = add({{"title", "early"}, {"dueAt", "1600-01-01T00:00:00Z"}});
  EXPECT_EQ(stored(early)["dueAt"], "1600-01-01T00:00:00Z");
  EXPECT_EQ(pass(true), 60s) << "a wake-up that far away sleeps the longest";
  EXPECT_EQ(titles(), std::vector<std::string>{"early"});
  // Snoozing to there, and completing a yearly one due just before it, stay there too.
  Json yearly = add({{"title", "yearly"}, {"dueAt", "2299-06-01T09:00:00Z"},
                     {"repeatRule", {{"kind", "yearly"}}}});
  ASSERT_TRUE(h->call("reminder_complete", {{"id", yearly["id"]}, {"done", true}}));
  EXPECT_EQ(stored(yearly)["dueAt"], "2300-06-01T09:00:00Z");
  // 2400 is divisible by 400 and therefore a leap year, so February 29 exists. The snooze
  // outweighs the due time of 1600, which would otherwise call for an alert.
  auto snoozed = h->call("reminder_snooze", {{"id", early["id"]}, {"until", "2400-02-29T08:00:00Z"}});
  ASSERT_TRUE(snoozed) << snoozed.error();
  EXPECT_EQ(stored(early)["snoozedUntil"], "2400-02-29T08:00:00Z");
  pass();
  EXPECT_TRUE(titles().empty());
}

TEST_F(Notifier, ActionsReachTheRightReminder) {
  Json daily = add({{"title", "daily"}, {"dueAt", "2025-03-04T14:00:00Z"}, {"repeatRule", {{"kind", "daily"}}}});
  Json other = add({{"title", "other"}, {"dueAt", "2025-03-04T14:30:00Z"}});
  pass(true);
  // The newest due time is shown first, so "other" gets number 1 and "daily" number 2. The clicks
  // below depend on these numbers, not on the order in which the reminders were added.
  ASSERT_EQ(titles(), (std::vector<std::string>{"other", "daily"}));
  ASSERT_EQ(reminders::reminder_for_notification(2), daily["id"].get<std::string>());
  took_sync_request();
  h->take_events("main");
  h->take_events("pill");

  click(2, "complete");
  EXPECT_EQ(stored(daily)["dueAt"], "2025-03-05T14:00:00Z");
  EXPECT_EQ(stored(other)["revision"], 1);
  expect_announced();

  // A click on the notification itself opens the reminder and changes nothing.
  click(1, "tap");
  // The event carries the id of the reminder, and the main window is brought up. The unchanged
  // revision shows that a tap is not taken for an edit.
  auto opened = h->driver->wait_event("main", "show-reminder");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, other["id"]);
  EXPECT_TRUE(h->driver->window("main")->visible);
  EXPECT_EQ(stored(other)["revision"], 1);

  // A number this run never showed does nothing.
  click(99, "complete");
  EXPECT_EQ(stored(other)["revision"], 1);
  // An action on a reminder that is gone is logged.
  notes_test::LogCapture log;
  reminders::handle_notification_action(h->app(), "snooze10", kMissing);
  EXPECT_TRUE(log.has("reminders: snooze10 failed: That reminder is not here any more."));
}

TEST_F(Notifier, SnoozeLengthFromTheSettings) {
  Json r = add({{"dueAt", "2025-03-04T14:00:00Z"}});
  struct Case {
    std::uint32_t minutes;
    const char* until;
  };
  // The length is limited when it is used: 0 becomes one minute and 5000 becomes 1440, a full day.
  // The clock stands still, so all three count from 15:00 UTC, and each snooze replaces the one
  // before.
  for (const auto& c : {Case{0, "2025-03-04T15:01:00Z"}, Case{5000, "2025-03-05T15:00:00Z"},
                        Case{15, "2025-03-04T15:15:00Z"}}) {
    settings::update(h->app(), [&](settings::Settings& s) { s.snoozeMinutes = c.minutes; });
    reminders::handle_notification_action(h->app(), "snooze", r["id"].get<std::string>());
    EXPECT_EQ(stored(r)["snoozedUntil"], c.until) << c.minutes;
  }
}

TEST_F(Notifier, FailuresAreLoggedAndNotRetried) {
  add({{"title", "x"}, {"dueAt", "2025-03-04T14:00:00Z"}});
  shown->refuse = "no server";
  notes_test::LogCapture log;
  pass(true);
  EXPECT_TRUE(log.has("reminders: alert not shown: no server"));
  // The service would accept again from here on, so the silence of the second pass is due to the
  // record of the first attempt. The failed alert counts as dealt with, and its log entry holds
  // the reason in place of the usual text.
  shown->refuse.reset();
  pass();
  EXPECT_TRUE(titles().empty());
  ASSERT_EQ(reminders::alert_log().size(), 1u);
  EXPECT_FALSE(reminders::alert_log()[0].shown);
  EXPECT_EQ(reminders::alert_log()[0].text, "no server");
}

TEST_F(Notifier, OnlyTheLatestFiftyNumbersAreKept) {
  for (int i = 0; i < 51; ++i) add({{"title", "r"}, {"dueAt", text(utc("2025-03-04T12:00:00Z") + minutes(i))}});
  // The limit of ten applies to the first pass, so 51 notifications use the numbers 1 to 51. With
  // fifty kept, number 1 is the one forgotten, and a click on it would no longer lead to a
  // reminder.
  pass();  // not the first pass: all 51
  EXPECT_EQ(titles().size(), 51u);
  EXPECT_FALSE(reminders::reminder_for_notification(1));
  EXPECT_TRUE(reminders::reminder_for_notification(2));
  EXPECT_TRUE(reminders::reminder_for_notification(51));
}
