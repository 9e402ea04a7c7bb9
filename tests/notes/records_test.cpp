// The record files of notes, folders, snippets and reminders, byte for byte, and how they
// read back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "notes/notes.hpp"
#include "notes/reminders.hpp"
#include "notes/snippets.hpp"
#include "support/fake_clock.hpp"

using namespace std::chrono;
using platform::testing::FakeClock;
using platform::testing::UseClock;

namespace {

// The parse result is dereferenced unchecked, so the text handed in must be a valid date. A
// mistyped literal gives undefined behaviour here, not a neat test failure.
sync_::Time t(std::string_view text) { return *sync_::parse_date_precise(text); }

// The raw file texts below spell this id out again, since a raw literal cannot refer to a
// constant. Change it here and those texts have to change with it.
const std::string kId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

// Where an object is expected, each kind's reader must fail on these.
void expect_all_fail(const auto& read, std::initializer_list<std::string_view> texts) {
  // Taking the reader as a generic parameter lets one loop serve functions with different result
  // types. The offending text is streamed into the failure, because the line number alone would
  // not tell which input was wrongly accepted. Just the fact of failure is checked, not the
  // message.
  for (auto text : texts) EXPECT_FALSE(read(text).has_value()) << text;
}

}  // namespace

// ---------------------------------------------------------------- notes

namespace {

notes::Note full_note() {
  notes::Note n;
  n.id = kId;
  n.title = "Shop \"now\" caf\xc3\xa9";
  n.body = "milk\neggs\\\x01";
  n.color = "green";
  n.is_pinned = true;
  n.created_at = t("2025-01-31T09:05:00Z");
  n.updated_at = t("2025-02-01T10:00:00Z");
  n.deleted_at = t("2025-02-02T11:00:00Z");
  n.revision = 7;
  n.folder_id = "A1B2C3D4-0000-4000-8000-000000000001";
  n.archived_at = t("2025-02-03T12:00:00Z");
  n.reminder_at = t("2025-02-04T13:00:00Z");
  n.has_rich_text = true;
  n.attachment_names = {"a.png", "b.pdf"};
  return n;
}

// Inside a raw literal a backslash stands for itself, so \n here is the two characters found in
// the file, not a line break. Key order, the two-space indent and the lack of a final newline are
// all part of what is compared.
constexpr std::string_view kFullNote = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "Shop \"now\" café",
  "body": "milk\neggs\\\u0001",
  "color": "green",
  "isPinned": true,
  "createdAt": "2025-01-31T09:05:00Z",
  "updatedAt": "2025-02-01T10:00:00Z",
  "deletedAt": "2025-02-02T11:00:00Z",
  "revision": 7,
  "folderID": "A1B2C3D4-0000-4000-8000-000000000001",
  "archivedAt": "2025-02-03T12:00:00Z",
  "reminderAt": "2025-02-04T13:00:00Z",
  "hasRichText": true,
  "attachmentNames": [
    "a.png",
    "b.pdf"
  ]
})";

// Everything not set here comes from the defaults of the struct, so a changed default shows up as
// a difference from kPlainNote: colour yellow, revision 1, not pinned.
notes::Note plain_note() {
  notes::Note n;
  n.id = kId;
  n.created_at = t("2025-01-31T09:05:00Z");
  n.updated_at = t("2025-01-31T09:05:00Z");
  return n;
}

// Unset times and an unset folder have no key at all, whereas empty strings, false flags and the
// empty attachment list are still written out.
constexpr std::string_view kPlainNote = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "",
  "body": "",
  "color": "yellow",
  "isPinned": false,
  "createdAt": "2025-01-31T09:05:00Z",
  "updatedAt": "2025-01-31T09:05:00Z",
  "revision": 1,
  "hasRichText": false,
  "attachmentNames": []
})";

}  // namespace

// Writer and reader are both held against the same literal instead of being chained. A round trip
// alone would pass if both sides made the same mistake, such as a misspelt key. A reader that
// returns an error compares unequal to the note, so it needs no separate check.
TEST(NoteFile, WritesAndReadsBackByteForByte) {
  struct Case {
    notes::Note note;
    std::string_view file;
  } cases[] = {{full_note(), kFullNote}, {plain_note(), kPlainNote}};
  for (const auto& c : cases) {
    EXPECT_EQ(notes::note_file_text(c.note), c.file);
    EXPECT_EQ(notes::read_note(c.file), c.note);
  }
}

TEST(NoteFile, ReadingFillsDefaultsIgnoresUnknownKeysAndKeepsFractions) {
  // The fake clock has to be in place before the first read, because times missing from the text
  // are filled in from it. With the real clock the expected value could not be known.
  FakeClock clock;
  UseClock use(clock);
  const sync_::Time now = time_point_cast<nanoseconds>(clock.wall());

  // An id is enough for a note. Both times become the current time and the rest keeps the defaults
  // of a fresh Note.
  auto only_id = notes::read_note(R"({"id":"x"})");
  ASSERT_TRUE(only_id.has_value()) << only_id.error();
  notes::Note expected;
  expected.id = "x";
  expected.created_at = expected.updated_at = now;
  EXPECT_EQ(*only_id, expected);

  // The two raw literals join into one text. The unknown key holds a nested object and comes
  // first, so the reader must skip a whole value and carry on. A null folderID counts as no
  // folder, which makes the result equal to plain_note() apart from the id.
  auto extra = notes::read_note(R"({"extra":{"a":[1]},"id":"x","createdAt":"2025-01-31T09:05:00Z",)"
                                R"("updatedAt":"2025-01-31T09:05:00Z","folderID":null})");
  ASSERT_TRUE(extra.has_value()) << extra.error();
  EXPECT_EQ(*extra, [] { auto n = plain_note(); n.id = "x"; return n; }());

  // 11:05:00.750 at +02:00 is 09:05:00.750 UTC. The 750 ms survive in memory but are dropped on
  // writing, so saving such a note and reading it again gives 09:05:00 sharp.
  auto fraction = notes::read_note(R"({"id":"x","createdAt":"2025-01-31T11:05:00.750+02:00"})");
  ASSERT_TRUE(fraction.has_value());
  EXPECT_EQ(fraction->created_at, t("2025-01-31T09:05:00Z") + 750ms);
  EXPECT_NE(notes::note_file_text(*fraction).find(R"("createdAt": "2025-01-31T09:05:00Z")"),
            std::string::npos);

  // A repeated key, a null title, a number given as a string and a createdAt that is no date each
  // reject the whole note. Unlike snippets and reminders, a note has no array form, so ["x"] fails
  // too.
  expect_all_fail(notes::read_note,
                  {R"({"title":"no id"})", R"({"id":"x","id":"y"})", R"({"id":7})",
                   R"({"id":"x","title":null})", R"({"id":"x","revision":"2"})",
                   R"({"id":"x","revision":1.5})", R"({"id":"x","createdAt":"yesterday"})",
                   R"({"id":"x","attachmentNames":["a",1]})", R"(["x"])", "", "{"});
}

TEST(FoldersFile, WritesAndReadsBackByteForByte) {
  // The trailing {} is an empty deletion time. One live and one deleted folder together show that
  // the deletedAt key appears just for the deleted one.
  notes::Folder live{"F1", "Work", t("2025-01-31T09:05:00Z"), t("2025-01-31T09:06:00Z"), {}};
  notes::Folder gone{"F2", "Old", t("2025-01-30T09:05:00Z"), t("2025-01-30T09:06:00Z"),
                     t("2025-01-30T10:00:00Z")};
  constexpr std::string_view kFile = R"([
  {
    "id": "F1",
    "name": "Work",
    "createdAt": "2025-01-31T09:05:00Z",
    "updatedAt": "2025-01-31T09:06:00Z"
  },
  {
    "id": "F2",
    "name": "Old",
    "createdAt": "2025-01-30T09:05:00Z",
    "updatedAt": "2025-01-30T09:06:00Z",
    "deletedAt": "2025-01-30T10:00:00Z"
  }
])";
  // An empty list is written as [] on a single line and reads back as an empty list, not as an
  // error.
  EXPECT_EQ(notes::folders_file_text({live, gone}), kFile);
  EXPECT_EQ(notes::read_folders(kFile), (std::vector<notes::Folder>{live, gone}));
  EXPECT_EQ(notes::folders_file_text({}), "[]");
  EXPECT_EQ(notes::read_folders("[]"), std::vector<notes::Folder>{});

  // One bad element rejects the whole list: the second text has a good folder first and still
  // fails. A deletedAt of the wrong type, here the number 7, is an error, in contrast to the
  // string that is no date below.
  expect_all_fail(notes::read_folders,
                  {R"({"id":"F1"})", R"([{"id":"F1"},{"name":"no id"}])",
                   R"([{"id":"F1","id":"F2"}])", R"([{"id":"F1","deletedAt":7}])", R"(["F1"])"});
  // An optional time whose text is not a date reads as absent.
  auto lenient = notes::read_folders(R"([{"id":"F1","createdAt":"2025-01-31T09:05:00Z",)"
                                     R"("updatedAt":"2025-01-31T09:06:00Z","deletedAt":"never"}])");
  // Checked first because the next line dereferences the result. The record also lacks a name,
  // which reads as an empty string.
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(*lenient, (std::vector<notes::Folder>{{"F1", "", t("2025-01-31T09:05:00Z"),
                                                   t("2025-01-31T09:06:00Z"), {}}}));
}

// ---------------------------------------------------------------- snippets

namespace {

// The code member holds a newline followed by a tab, which the file must show as \n\t, and the
// copy time is set so that lastCopiedAt is written.
snippets::Snippet full_snippet() {
  snippets::Snippet s;
  s.id = kId;
  s.title = "Loop";
  s.language = "cpp";
  s.language_is_manual = true;
  s.code = "for (;;) {}\n\ttab";
  s.source = "notes.txt";
  s.is_pinned = true;
  s.created_at = t("2025-01-31T09:05:00Z");
  s.updated_at = t("2025-01-31T09:06:00Z");
  s.last_copied_at = t("2025-01-31T09:07:00Z");
  s.copy_count = 3;
  return s;
}

constexpr std::string_view kFullSnippet = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "Loop",
  "language": "cpp",
  "languageIsManual": true,
  "code": "for (;;) {}\n\ttab",
  "source": "notes.txt",
  "isPinned": true,
  "createdAt": "2025-01-31T09:05:00Z",
  "updatedAt": "2025-01-31T09:06:00Z",
  "lastCopiedAt": "2025-01-31T09:07:00Z",
  "copyCount": 3
})";

// With no copy time the lastCopiedAt key is left out, while copyCount is written even at 0. The
// language falls back to "plain".
snippets::Snippet plain_snippet() {
  snippets::Snippet s;
  s.id = kId;
  s.created_at = s.updated_at = t("2025-01-31T09:05:00Z");
  return s;
}

constexpr std::string_view kPlainSnippet = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "",
  "language": "plain",
  "languageIsManual": false,
  "code": "",
  "source": "",
  "isPinned": false,
  "createdAt": "2025-01-31T09:05:00Z",
  "updatedAt": "2025-01-31T09:05:00Z",
  "copyCount": 0
})";

}  // namespace

TEST(SnippetFile, WritesAndReadsBackByteForByte) {
  struct Case {
    snippets::Snippet snippet;
    std::string_view file;
  } cases[] = {{full_snippet(), kFullSnippet}, {plain_snippet(), kPlainSnippet}};
  // The text is checked in both directions for each case, so a key that is written but not read,
  // or the reverse, cannot go unnoticed.
  for (const auto& c : cases) {
    EXPECT_EQ(snippets::snippet_file_text(c.snippet), c.file);
    EXPECT_EQ(snippets::read_snippet(c.file), c.snippet);
  }
}

TEST(SnippetFile, ReadsObjectsInAnyOrderAndTheArrayForm) {
  FakeClock clock;
  UseClock use(clock);
  const sync_::Time now = time_point_cast<nanoseconds>(clock.wall());

  // The expected values start from the builders above and differ in one point each. The fraction
  // case expects 250 ms to be kept: 10:07:00.250 at +01:00 in its text is 09:07:00.250 UTC.
  snippets::Snippet only_id;
  only_id.id = "x";
  only_id.created_at = only_id.updated_at = now;
  auto fraction = full_snippet();
  fraction.last_copied_at = t("2025-01-31T09:07:00Z") + 250ms;
  auto no_copy = full_snippet();
  no_copy.last_copied_at.reset();

  // The array form has no keys, so position decides: its eleven values follow the key order of the
  // written file. Null in the tenth place means not copied yet, and an array that stops early
  // leaves the remaining members at their defaults, so ["x"] equals {"id":"x"}.
  struct Case {
    std::string_view text;
    snippets::Snippet expected;
  } cases[] = {
      {R"({"id":"x"})", only_id},
      {R"({"copyCount":3,"unknown":true,"lastCopiedAt":"2025-01-31T09:07:00Z",)"
       R"("updatedAt":"2025-01-31T09:06:00Z","createdAt":"2025-01-31T09:05:00Z","isPinned":true,)"
       R"("source":"notes.txt","code":"for (;;) {}\n\ttab","languageIsManual":true,)"
       R"("language":"cpp","title":"Loop","id":"6F9619FF-8B86-4011-B42D-00C04FC964FF"})",
       full_snippet()},
      {R"(["6F9619FF-8B86-4011-B42D-00C04FC964FF","Loop","cpp",true,"for (;;) {}\n\ttab",)"
       R"("notes.txt",true,"2025-01-31T09:05:00Z","2025-01-31T09:06:00Z",)"
       R"("2025-01-31T10:07:00.250+01:00",3])",
       fraction},
      {R"(["6F9619FF-8B86-4011-B42D-00C04FC964FF","Loop","cpp",true,"for (;;) {}\n\ttab",)"
       R"("notes.txt",true,"2025-01-31T09:05:00Z","2025-01-31T09:06:00Z",null,3])",
       no_copy},
      {R"(["x"])", only_id},
  };
  for (const auto& c : cases) {
    auto read = snippets::read_snippet(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }

  // The array form needs at least the id and takes at most eleven values; the long one here has
  // twelve. A lastCopiedAt that is no date is an error for snippets, though folders and reminders
  // read such an optional time as absent.
  expect_all_fail(snippets::read_snippet,
                  {R"({})", R"({"id":"x","id":"x"})", R"({"id":"x","copyCount":"1"})",
                   R"({"id":"x","lastCopiedAt":"then"})", R"({"id":"x","isPinned":1})",
                   R"([])", R"(["x","","plain",false,"","",false,"2025-01-31T09:05:00Z",)"
                            R"("2025-01-31T09:05:00Z",null,0,"one too many"])",
                   R"("x")", "not json"});
}

// ---------------------------------------------------------------- reminders

namespace {

// All sixteen members are filled, the optional ones included, so the file shows the complete key
// order. That order is also the one the array form relies on.
reminders::Reminder full_reminder() {
  reminders::Reminder r;
  r.id = kId;
  r.title = "Call";
  r.notes = "about the \"plan\"";
  r.note_id = "A1B2C3D4-0000-4000-8000-000000000001";
  r.due_at = t("2025-01-31T09:00:00Z");
  r.repeat_rule = reminders::RepeatRule{"everyNDays", 3};
  r.priority = 2;
  r.color = "red";
  r.list = "Home";
  r.snoozed_until = t("2025-01-31T09:10:00Z");
  r.completed_at = t("2025-01-31T09:20:00Z");
  r.last_completed_at = t("2025-01-28T09:20:00Z");
  r.created_at = t("2025-01-01T08:00:00Z");
  r.updated_at = t("2025-01-31T09:20:00Z");
  r.deleted_at = t("2025-02-01T00:00:00Z");
  r.revision = 5;
  return r;
}

constexpr std::string_view kFullReminder = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "Call",
  "notes": "about the \"plan\"",
  "noteID": "A1B2C3D4-0000-4000-8000-000000000001",
  "dueAt": "2025-01-31T09:00:00Z",
  "repeatRule": {
    "kind": "everyNDays",
    "interval": 3
  },
  "priority": 2,
  "color": "red",
  "list": "Home",
  "snoozedUntil": "2025-01-31T09:10:00Z",
  "completedAt": "2025-01-31T09:20:00Z",
  "lastCompletedAt": "2025-01-28T09:20:00Z",
  "createdAt": "2025-01-01T08:00:00Z",
  "updatedAt": "2025-01-31T09:20:00Z",
  "deletedAt": "2025-02-01T00:00:00Z",
  "revision": 5
})";

// The rule has a kind but no interval, which shows that the nested object leaves its interval key
// out. Colour and list are optional for a reminder and vanish when unset, unlike the colour of a
// note.
reminders::Reminder plain_reminder() {
  reminders::Reminder r;
  r.id = kId;
  r.repeat_rule = reminders::RepeatRule{"daily", std::nullopt};
  r.created_at = r.updated_at = t("2025-01-01T08:00:00Z");
  return r;
}

constexpr std::string_view kPlainReminder = R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "",
  "notes": "",
  "repeatRule": {
    "kind": "daily"
  },
  "priority": 0,
  "createdAt": "2025-01-01T08:00:00Z",
  "updatedAt": "2025-01-01T08:00:00Z",
  "revision": 1
})";

}  // namespace

TEST(ReminderFile, WritesAndReadsBackByteForByte) {
  // A reminder without a rule has no repeatRule key, neither null nor an empty object. An empty
  // object would be read back as a daily rule.
  auto no_rule = plain_reminder();
  no_rule.repeat_rule.reset();
  struct Case {
    reminders::Reminder reminder;
    std::string_view file;
  } cases[] = {
      {full_reminder(), kFullReminder},
      {plain_reminder(), kPlainReminder},
      {no_rule, R"({
  "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
  "title": "",
  "notes": "",
  "priority": 0,
  "createdAt": "2025-01-01T08:00:00Z",
  "updatedAt": "2025-01-01T08:00:00Z",
  "revision": 1
})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reminders::reminder_file_text(c.reminder), c.file);
    EXPECT_EQ(reminders::read_reminder(c.file), c.reminder);
  }
}

TEST(ReminderFile, ReadsLenientlyWhereTheFormatAllows) {
  FakeClock clock;
  UseClock use(clock);
  const sync_::Time now = time_point_cast<nanoseconds>(clock.wall());
  reminders::Reminder only_id;
  only_id.id = "x";
  only_id.created_at = only_id.updated_at = now;
  // The helper copies only_id and changes the copy, so each expected value states just its
  // difference. It captures by reference, which is why only_id must be complete before the table
  // below is built.
  auto with = [&](auto change) {
    auto r = only_id;
    change(r);
    return r;
  };
  using reminders::RepeatRule;
  auto rule = [&](std::optional<RepeatRule> rule) {
    return with([&](auto& r) { r.repeat_rule = rule; });
  };

  // The rule rows mark the line between odd and unreadable. An empty object or array is a daily
  // rule, and an unknown kind or a negative interval is kept as it stands. A third array element,
  // a repeated kind, a fraction, or 9223372036854775808, one more than a signed 64-bit integer
  // holds, loses the rule but not the reminder.
  struct Case {
    std::string_view text;
    reminders::Reminder expected;
  } cases[] = {
      {R"({"id":"x","unknown":{"id":1}})", only_id},
      // Times are kept to the second; an optional one that is no date, or null, is absent.
      {R"({"id":"x","dueAt":"2025-01-31T10:00:00.900+01:00","createdAt":"2025-01-01T08:00:00.5Z"})",
       with([&](auto& r) {
         // 10:00:00.900 at +01:00 becomes 09:00:00 UTC. The fraction is cut, not rounded,
         // otherwise this would be 09:00:01. Notes and snippets keep theirs in memory.
         r.due_at = t("2025-01-31T09:00:00Z");
         r.created_at = t("2025-01-01T08:00:00Z");
       })},
      {R"({"id":"x","dueAt":"tomorrow","snoozedUntil":null,"deletedAt":"","noteID":null,"color":null})",
       only_id},
      // A repeat rule that cannot be read means no repeat rule.
      {R"({"id":"x","repeatRule":{"kind":"everyNDays","interval":3,"other":1}})",
       rule(RepeatRule{"everyNDays", 3})},
      {R"({"id":"x","repeatRule":{}})", rule(RepeatRule{"daily", {}})},
      {R"({"id":"x","repeatRule":{"kind":"weekly","interval":null}})", rule(RepeatRule{"weekly", {}})},
      {R"({"id":"x","repeatRule":["monthly",2]})", rule(RepeatRule{"monthly", 2})},
      {R"({"id":"x","repeatRule":[]})", rule(RepeatRule{"daily", {}})},
      {R"({"id":"x","repeatRule":"daily"})", only_id},
      {R"({"id":"x","repeatRule":null})", only_id},
      {R"({"id":"x","repeatRule":["daily",1,2]})", only_id},
      {R"({"id":"x","repeatRule":{"kind":5}})", only_id},
      {R"({"id":"x","repeatRule":{"kind":"daily","interval":1.5}})", only_id},
      {R"({"id":"x","repeatRule":{"kind":"daily","interval":9223372036854775808}})", only_id},
      {R"({"id":"x","repeatRule":{"kind":"daily","kind":"weekly"}})", only_id},
      {R"({"id":"x","repeatRule":{"kind":"nextFullMoon","interval":-4}})",
       rule(RepeatRule{"nextFullMoon", -4})},
      // The array form, with the rule in sixth place.
      {R"(["x","Call","","NOTE",null,{"kind":"weekly"},3])", with([&](auto& r) {
         r.title = "Call";
         r.note_id = "NOTE";
         r.repeat_rule = RepeatRule{"weekly", {}};
         r.priority = 3;
       })},
      {R"(["x","","",null,null,{"kind":"weekly","kind":"daily"}])", only_id},
  };
  for (const auto& c : cases) {
    auto read = reminders::read_reminder(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }

  // createdAt is not optional, so a bad date there rejects the record and the message quotes the
  // text, whereas the same kind of text in dueAt merely reads as absent.
  EXPECT_EQ(reminders::read_reminder(R"({"id":"x","createdAt":"soon"})").error(), "not a date: soon");
  // Leniency covers the content of an optional time, not its type: a dueAt of 5 still fails. So do
  // a null updatedAt and a revision of 2.0, which is not written as an integer. The array has
  // seventeen values, one more than a reminder has members.
  expect_all_fail(reminders::read_reminder,
                  {R"({"title":"no id"})", R"({"id":"x","title":"a","title":"b"})",
                   R"({"id":"x","dueAt":5})", R"({"id":"x","title":null})",
                   R"({"id":"x","priority":"3"})", R"({"id":"x","revision":2.0})",
                   R"({"id":"x","list":7})", R"({"id":"x","updatedAt":null})",
                   R"(["x","","",null,null,null,0,null,null,null,null,null,)"
                   R"("2025-01-01T08:00:00Z","2025-01-01T08:00:00Z",null,1,"extra"])",
                   "17"});
}
