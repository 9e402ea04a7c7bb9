// The notes store on disk: what loads and what is passed over, the Trash purge at start,
// saves and changes with their rules, folders, notes from sync, and whole files under a
// killed writer.
#include "notes/notes_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <random>

#include "store/text.hpp"
#include "store_fixture.hpp"
#include "support/fake_clock.hpp"

using namespace std::chrono;
using namespace notes_test;
using platform::testing::FakeClock;
using platform::testing::UseClock;

namespace {

// Three ids in UUID form, each holding letters, so that their upper and lower case spellings
// differ and tests of letter case have something to work on.
constexpr char kA[] = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr char kB[] = "0D7C2A2E-3B1F-4C5D-9E8F-112233445566";
constexpr char kC[] = "A1B2C3D4-0000-4000-8000-000000000001";

// Builds the smallest note.json that reads: an object holding the id alone. The extra text is
// pasted in just before the closing brace, so it must bring its own leading comma, and neither
// argument is escaped.
std::string note_text(std::string_view id, std::string_view extra = "") {
  return fmt::format(R"({{"id": "{}"{}}})", id, extra);
}

// The store stamps notes with sync times, so the fake clock's wall time is cast to the same type.
// As the fake clock moves only when a test moves it, stamps can be compared exactly and not within
// a margin.
sync_::Time wall(const FakeClock& clock) { return time_point_cast<nanoseconds>(clock.wall()); }

struct Loaded {
  notes::Store store;
  std::vector<std::string> log;
};

// Loads the store while the log is captured. The log file goes to "log" beside the root and not
// inside it, so it cannot turn up among the folders being loaded, and the lines are read before
// the capture goes out of scope.
Loaded load_logged(const TempDir& dir, const fs::path& root) {
  LogCapture log(dir.path() / "log" / "brisklet.log");
  Loaded out{notes::load(root), {}};
  out.log = log.lines();
  return out;
}

// Sorted, because the load follows the directory listing, whose order the file system decides. A
// test that compares ids must not depend on it.
std::vector<std::string> ids(const notes::Store& s) {
  std::vector<std::string> out;
  for (const auto& n : s.notes) out.push_back(n.id);
  std::sort(out.begin(), out.end());
  return out;
}

// Compares only the end of a line, so whatever the logger puts in front does not matter. A caller
// may pass the level and module too, or the message alone.
bool has_line(const std::vector<std::string>& log, std::string_view tail) {
  for (const auto& l : log)
    if (l.ends_with(tail)) return true;
  return false;
}

// A store in `root` with one saved note.
notes::Store one_note(const fs::path& root, notes::Note* made = nullptr) {
  // The title carries blanks on both sides so that the save tests can see it trimmed. The check
  // below is an EXPECT because gtest's ASSERT macros return without a value, which does not
  // compile in a function that returns a Store.
  notes::Store s = notes::load(root);
  auto n = notes::create_note(s, std::nullopt, "  Shopping\t");
  EXPECT_TRUE(n) << n.error();
  if (made) *made = *n;
  return s;
}

}  // namespace

// Two notes are good and the rest must be passed over: some in silence, some with a warning. The
// test checks the records, the counts in the log and that nothing on disk was removed.
TEST(NotesLoad, PassesOverWhatIsNotANoteOfItsOwnFolder) {
  FakeClock clock;
  UseClock use(clock);
  TempDir dir;
  const fs::path root = dir.path() / "Notes";
  // A lower-case UUID is a valid folder name, and the note keeps that spelling as its id. It is
  // not turned into upper case on loading.
  const std::string lower = notes::text::lower(kA);
  // Two values here must not be believed: "red" is not a colour the store takes, so it becomes
  // yellow, and hasRichText is claimed although no content.html exists.
  put(root / lower / "note.json", note_text(lower, R"(, "color": "red", "hasRichText": true)"));
  put(root / kB / "note.json", note_text(kB, R"(, "hasRichText": true)"));
  put(root / kB / "content.html", "<p>b</p>");
  put(root / "snippets" / "note.json", note_text(kC));  // not a UUID name
  put(root / "reminders" / "x.json", "{}");
  fs::create_directories(root / kC / "files");  // no note.json: silent
  const std::string broken = "11111111-2222-4333-8444-555555555555";
  put(root / broken / "note.json", "{not json");
  // Ids that do not name their own folder would aim later removals elsewhere.
  const char* aimed[] = {"", "..", kB, "not-a-uuid"};
  std::vector<std::string> aimed_dirs;
  // The index completes the first group to eight digits (22222220 to 22222223), so the folder
  // names are valid and only the ids inside are wrong. The stamp from the year 2000 makes each one
  // due for the purge: if such a note were taken in, "" or ".." could lead the removal to the root
  // or its parent, and kB to a live note.
  for (int i = 0; i < 4; ++i) {
    std::string name = fmt::format("2222222{}-2222-4333-8444-555555555555", i);
    put(root / name / "note.json", note_text(aimed[i], R"(, "deletedAt": "2000-01-01T00:00:00Z")"));
    aimed_dirs.push_back(name);
  }
  put(root / "folders.json",
      R"([{"id": "F1", "name": "Live"}, {"id": "F2", "name": "Gone", "deletedAt": "2023-01-01T00:00:00Z"}])");

  auto [store, log] = load_logged(dir, root);

  // Ids compare as bytes and '0' sorts before '6', so kB comes first in the expected list.
  ASSERT_EQ(ids(store), (std::vector<std::string>{kB, lower}));
  for (const auto& n : store.notes) {
    if (n.id == lower) {
      EXPECT_EQ(n.color, "yellow");
      EXPECT_FALSE(n.has_rich_text) << "no content.html beside it";
    } else {
      EXPECT_TRUE(n.has_rich_text);
    }
  }
  // An id-only note takes the defaults, its times the time of loading.
  const notes::Note& b = store.notes[0].id == kB ? store.notes[0] : store.notes[1];
  EXPECT_EQ(b.title, "");
  EXPECT_EQ(b.revision, 1);
  EXPECT_FALSE(b.is_pinned);
  EXPECT_EQ(b.created_at, wall(clock));
  EXPECT_EQ(b.updated_at, wall(clock));

  // The deleted folder F2 stays in the store, while the count in the log leaves it out: two
  // entries here, "1 folders" in the line below.
  ASSERT_EQ(store.folders.size(), 2u);
  EXPECT_TRUE(has_line(log, "[INFO][brisklet_desktop_lib::notes] notes: 2 notes, 1 folders"));
  const std::string warn = "[WARN][brisklet_desktop_lib::notes] notes: skipping unreadable ";
  int warnings = 0;
  // The comparison binds tighter than +=, so each matching line adds one. With the root in the
  // text searched for, only warnings about paths under this store count.
  for (const auto& l : log) warnings += l.find(warn + root.string()) != std::string::npos;
  EXPECT_EQ(warnings, 5) << "the broken note.json and the four notes of the wrong id";
  bool parse_error_logged = false;
  for (const auto& l : log)
    parse_error_logged |= l.find(warn + (root / broken / "note.json").string() +
                                 ": [json.exception.parse_error") != std::string::npos;
  EXPECT_TRUE(parse_error_logged) << "with the parser's message";
  // Their old Trash stamps did not remove anything: nothing of them was ever in the store.
  for (const auto& name : aimed_dirs) EXPECT_TRUE(fs::exists(root / name / "note.json")) << name;
  EXPECT_TRUE(fs::exists(root / kB / "note.json"));
  EXPECT_TRUE(fs::exists(root / "snippets" / "note.json"));
  // This folder has no record but does hold something, an empty "files" folder, and that is enough
  // for it to be left alone.
  EXPECT_TRUE(fs::exists(root / kC / "files"));
}

// Covers two kinds of leftover: note folders without a record, which go only if nothing of the
// user's is inside, and folders standing where a file belongs, which are never emptied.
TEST(NotesLoad, AStoppedCreationLeavesNoEmptyFolderAndAFileThatIsAFolderIsSaid) {
  FakeClock clock;
  // 1740830400 is noon UTC on 1 March 2025. The clock is set because this number becomes the
  // suffix of the name under which folders.json is set aside.
  clock.set_wall(sys_seconds(seconds(1740830400)));
  UseClock use(clock);
  TempDir dir;
  const fs::path root = dir.path() / "Notes";
  fs::create_directories(root / kA);                   // stopped after the folder was made
  // The half-written temporary file is the only thing in this folder. It does not count as
  // content, so the file and then the folder itself must be gone after the load.
  put(root / kB / "note.json.tmp", "{\"id\": \"0D7C");  // stopped while writing the record
  put(root / kC / "files" / "a.pdf", "the user's file");  // no record, but not empty
  const std::string shelf = "11111111-2222-4333-8444-555555555555";
  // Writing a file below "note.json" makes that name a directory. The file inside shows later that
  // the load left the contents as they were.
  put(root / shelf / "note.json" / "inside.txt", "kept");  // a note.json that is a folder
  put(root / "folders.json" / "inside.txt", "kept too");  // and a folders.json

  auto [store, log] = load_logged(dir, root);

  EXPECT_TRUE(store.notes.empty());
  EXPECT_TRUE(store.folders.empty());
  EXPECT_FALSE(fs::exists(root / kA));
  EXPECT_FALSE(fs::exists(root / kB));
  EXPECT_TRUE(has_line(log, fmt::format("[INFO][brisklet_desktop_lib::notes] notes: removed the "
                                        "empty folder {} of a note never made",
                                        (root / kA).string())));
  EXPECT_EQ(slurp(root / kC / "files" / "a.pdf"), "the user's file");
  EXPECT_EQ(slurp(root / shelf / "note.json" / "inside.txt"), "kept");
  EXPECT_TRUE(has_line(log, fmt::format("[WARN][brisklet_desktop_lib::notes] notes: skipping "
                                        "unreadable {}: it is a folder, not a file",
                                        (root / shelf / "note.json").string())));
  EXPECT_TRUE(has_line(log, "notes: folders.json is a folder, not a file; starting with none"));
  // The directory is renamed as a whole, so what was in it is found again under the new name.
  EXPECT_EQ(slurp(root / "folders.json.bad-1740830400" / "inside.txt"), "kept too");
  // With that folder aside, folders can be saved again.
  auto made = notes::create_folder(store, "Work");
  // This save replaces folders.json, which could not work while a directory held that name. It
  // shows that setting it aside also clears the way for later changes.
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(notes::read_folders(slurp(root / "folders.json"))->size(), 1u);
}

// Each case gives the text of folders.json, the ids that must survive and whether the file is set
// aside. One bad entry is enough to set the file aside, even when the others are kept. An entry is
// bad without an id, with a repeated key, or with a value of the wrong type; a missing name is
// accepted.
TEST(NotesLoad, FoldersThatReadAreKeptAndAFileThatDoesNotIsSetAside) {
  // One entry that does not read must not cost the others, and the next folder change must
  // not write over what the file held: it is renamed aside to "folders.json.bad-<seconds>".
  struct Case {
    const char* text;
    std::vector<std::string> kept;
    bool aside;
  } cases[] = {
      {R"([{"id": "F1", "name": "A"}, {"name": "no id"}, {"id": "F3"}])", {"F1", "F3"}, true},
      {R"([{"id": "F1"}, {"id": "F2", "id": "F9"}])", {"F1"}, true},
      {R"([1, {"id": "F1"}, {"id": "F2", "name": 5}])", {"F1"}, true},
      {R"({"id": "F1"})", {}, true},
      {"nope", {}, true},
      {"", {}, true},
      // An optional time that is not a date reads as absent: the folder is live again.
      {R"([{"id": "F1", "deletedAt": "never"}, {"id": "F2", "deletedAt": null}])", {"F1", "F2"}, false},
      {R"([{"id": "F1", "deletedAt": 7}, {"id": "F2"}])", {"F2"}, true},
      {"[]", {}, false},
  };
  // Every case gets its own directory and clock, so that a file set aside by one case cannot
  // change the suffix that the next one expects.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeClock clock(sys_days(2025y / March / 1) + 12h);
    UseClock use(clock);
    TempDir dir;
    const fs::path root = dir.path() / "Notes";
    put(root / "folders.json", c.text);
    auto [store, log] = load_logged(dir, root);
    std::vector<std::string> kept;
    for (const auto& f : store.folders) {
      kept.push_back(f.id);
      // Holds for each folder kept, also for the one whose deletedAt is the text "never": a time
      // that cannot be read must not leave a folder deleted.
      EXPECT_FALSE(f.deleted_at) << f.id;
    }
    EXPECT_EQ(kept, c.kept);
    const fs::path aside = root / fmt::format("folders.json.bad-{}", 1740830400);
    EXPECT_EQ(fs::exists(aside), c.aside);
    // The file is renamed and not copied: after the load either the old name or the new one
    // exists, never both.
    EXPECT_EQ(fs::exists(root / "folders.json"), !c.aside);
    // The rest concerns files that were set aside. Where the file read well there is nothing to
    // compare.
    if (!c.aside) continue;
    EXPECT_EQ(slurp(aside), c.text);
    EXPECT_TRUE(has_line(log, "notes: the unreadable folders.json is kept as folders.json.bad-1740830400"));

    // The next change writes the folders that read, and the new one.
    auto made = notes::create_folder(store, "New");
    ASSERT_TRUE(made) << made.error();
    auto written = notes::read_folders(slurp(root / "folders.json"));
    ASSERT_TRUE(written) << written.error();
    // In the first case F1 and F3 were kept, so the file must now hold three folders. A smaller
    // number would mean that the change had dropped folders that did read.
    EXPECT_EQ(written->size(), c.kept.size() + 1);
    EXPECT_EQ(slurp(aside), c.text);
  }

  // A second unreadable file in the same second does not replace the first one set aside.
  FakeClock clock(sys_days(2025y / March / 1) + 12h);
  // The clock stands still over both loads below, so both want the same name and the second has to
  // find a free one by adding "-2".
  UseClock use(clock);
  TempDir dir;
  put(dir.path() / "folders.json", "first");
  (void)notes::load(dir.path());
  put(dir.path() / "folders.json", "second");
  (void)notes::load(dir.path());
  EXPECT_EQ(slurp(dir.path() / "folders.json.bad-1740830400"), "first");
  EXPECT_EQ(slurp(dir.path() / "folders.json.bad-1740830400-2"), "second");

  // Starts again from an empty directory. A missing folders.json is the normal state of a new
  // store and must not be treated like an empty file, which is set aside.
  fs::remove_all(dir.path());
  fs::create_directories(dir.path());
  EXPECT_TRUE(notes::load(dir.path()).folders.empty()) << "no file: no folders, nothing aside";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Draws the line between a bad optional time and a bad record. Text that is no date, an empty text
// or month 13 leaves the field empty and the note loads. A number in place of text, or a bad
// createdAt, costs the whole note, although a createdAt that is missing altogether is filled with
// the time of loading.
TEST(NotesLoad, AnOptionalTimeThatIsNotADateReadsAsAbsent) {
  TempDir dir;
  const fs::path root = dir.path() / "Notes";
  put(root / kA / "note.json",
      note_text(kA, R"(, "title": "kept", "deletedAt": "soon", "archivedAt": "", )"
                    R"("reminderAt": "2025-13-01T00:00:00Z", "folderID": null)"));
  put(root / kB / "note.json", note_text(kB, R"(, "reminderAt": 5)"));  // not a text at all
  put(root / kC / "note.json", note_text(kC, R"(, "createdAt": "yesterday")"));  // required
  auto [store, log] = load_logged(dir, root);
  ASSERT_EQ(ids(store), std::vector<std::string>{kA});
  const notes::Note& n = store.notes[0];
  EXPECT_EQ(n.title, "kept");
  EXPECT_FALSE(n.deleted_at);
  EXPECT_FALSE(n.archived_at);
  EXPECT_FALSE(n.reminder_at);
}

TEST(NotesLoad, TheTrashIsPurgedOfNotesOlderThanThirtyDays) {
  // A fixed time makes the limit exact. With a running clock the note of exactly 30 days would be
  // older than that by the time the load looked at it.
  FakeClock clock(sys_days(2025y / March / 1) + 12h);
  UseClock use(clock);
  TempDir dir;
  const fs::path root = dir.path() / "Notes";
  // Writes the time that lies the given span before the fake clock's now, in the text form that
  // note.json uses.
  const auto stamp = [&](seconds ago) {
    return sync_::to_rfc3339(time_point_cast<nanoseconds>(clock.wall() - ago));
  };
  // The cases sit on both sides of the limit: 30 days stay and one second more goes, so the purge
  // must compare with "older than" and not "at least as old as".
  struct Case {
    const char* id;
    seconds ago;
    bool stays;
  } cases[] = {
      {"00000000-0000-4000-8000-000000000029", days(29), true},
      {"00000000-0000-4000-8000-000000000030", days(30), true},  // exactly 30 days stays
      {"00000000-0000-4000-8000-000000000031", days(30) + 1s, false},
      {"00000000-0000-4000-8000-000000000032", days(31), false},
  };
  for (const auto& c : cases) {
    put(root / c.id / "note.json",
        note_text(c.id, fmt::format(R"(, "deletedAt": "{}")", stamp(c.ago))));
    // With an attachment inside, the purge must remove the folder with everything below it.
    // Removing only note.json would leave the directory behind.
    put(root / c.id / "files" / "a.png", "png");
  }
  put(root / kA / "note.json", note_text(kA));  // live

  auto [store, log] = load_logged(dir, root);
  for (const auto& c : cases) {
    EXPECT_EQ(notes::find_note(store.notes, c.id) != nullptr, c.stays) << c.id;
    EXPECT_EQ(fs::exists(root / c.id), c.stays) << c.id;
  }
  // The three are the notes trashed 29 and 30 days ago and the live one. The purged notes are
  // counted apart and are not among them.
  EXPECT_TRUE(has_line(log, "notes: 3 notes, 0 folders, 2 old ones left the Trash"));
}

// Walks one note through a chain of saves in which each step relies on the revision and
// attachments left by the one before, so the steps cannot be reordered.
TEST(NotesSave, TitleHtmlTextAndAttachmentsFollowTheirRules) {
  FakeClock clock;
  UseClock use(clock);
  TempDir dir;
  notes::Note made;
  notes::Store s = one_note(dir.path(), &made);
  EXPECT_EQ(made.title, "Shopping");
  const fs::path folder = dir.path() / made.id;
  // The record returned to the caller must be exactly the one on disk, so it is turned into file
  // text and compared byte for byte.
  EXPECT_EQ(slurp(folder / "note.json"), notes::note_file_text(made));

  // A title alone: cut to 1,000 characters (not bytes), nothing else touched.
  std::string long_title;
  // Each "é" is two bytes in UTF-8. The 1,500 characters are cut to 1,000, which makes the 2,000
  // bytes expected below. A cut at 1,000 bytes would keep only 500 of them.
  for (int i = 0; i < 1500; ++i) long_title += "\xc3\xa9";
  // Moves the clock off the time of creation, so that the check of updated_at fails if the save
  // does not stamp the note anew.
  clock.advance(1s);
  auto titled = notes::save_note(s, made.id, {.title = long_title});
  ASSERT_TRUE(titled) << titled.error();
  EXPECT_EQ(titled->title.size(), 2000u);
  EXPECT_EQ(titled->revision, 2);
  EXPECT_EQ(titled->updated_at, wall(clock));
  EXPECT_FALSE(titled->has_rich_text);
  EXPECT_FALSE(fs::exists(folder / "content.html"));

  // HTML with text and attachments.
  auto full = notes::save_note(
      s, made.id,
      {.html = "<p>milk</p>", .text = "milk", .attachments = std::vector<std::string>{"a.png"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->body, "milk");
  EXPECT_EQ(full->attachment_names, (std::vector<std::string>{"a.png"}));
  EXPECT_TRUE(full->has_rich_text);
  EXPECT_EQ(full->revision, 3);
  EXPECT_EQ(slurp(folder / "content.html"), "<p>milk</p>");
  EXPECT_EQ(slurp(folder / "note.json"), notes::note_file_text(*full));

  // The same save again rewrites nothing (the file would be a new inode) and keeps revision.
  struct stat before {};
  ::stat((folder / "content.html").c_str(), &before);
  auto again = notes::save_note(
      s, made.id,
      {.html = "<p>milk</p>", .text = "milk", .attachments = std::vector<std::string>{"a.png"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->revision, 3);
  struct stat after {};
  ::stat((folder / "content.html").c_str(), &after);
  // A save goes through a temporary file that is renamed into place, which gives the name a new
  // inode. The same inode therefore shows that the file was not written at all, which comparing
  // the contents could not tell.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // HTML without text empties the body; attachments stay when not given.
  auto no_text = notes::save_note(s, made.id, {.html = "<p>x</p>"});
  ASSERT_TRUE(no_text);
  EXPECT_EQ(no_text->body, "");
  EXPECT_EQ(no_text->attachment_names, (std::vector<std::string>{"a.png"}));

  // Text and attachments without HTML are not applied.
  auto ignored =
      notes::save_note(s, made.id, {.text = "other", .attachments = std::vector<std::string>{}});
  ASSERT_TRUE(ignored);
  // The call succeeds but changes nothing, so the revision stays: counting it up would announce a
  // change that never happened.
  EXPECT_EQ(ignored->revision, no_text->revision);

  EXPECT_EQ(notes::save_note(s, kB, {.title = "x"}).error(), "That note is not here any more.");
}

// The limit itself is allowed and one byte more is refused. A refused save is refused as a whole:
// the title sent with it must not be taken either, in memory or on disk.
TEST(NotesSave, HtmlUpToFortyMebibytes) {
  TempDir dir;
  notes::Note made;
  notes::Store s = one_note(dir.path(), &made);
  std::string html(notes::kMaxHtmlBytes, 'x');
  ASSERT_TRUE(notes::save_note(s, made.id, {.html = html}));
  // A copy and not a reference, because it has to hold the record as it was before the save that
  // is refused.
  const notes::Note kept = s.notes[0];
  html.push_back('x');
  auto big = notes::save_note(s, made.id, {.title = "New title", .html = html});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "This note is too big to save (pictures over 40 MB).");
  EXPECT_EQ(s.notes[0], kept) << "the title is not saved either";
  EXPECT_EQ(fs::file_size(dir.path() / made.id / "content.html"), notes::kMaxHtmlBytes);
}

TEST(NotesSave, EveryFileIsReplacedThroughATemporaryFile) {
  // A folder in the way of "<name>.tmp" makes the write fail; the old file stays whole and
  // the store keeps the record as it was.
  TempDir dir;
  notes::Note made;
  notes::Store s = one_note(dir.path(), &made);
  const fs::path folder = dir.path() / made.id;
  // Kept from before the failure, so that the comparison after it shows that the old file was not
  // touched.
  const std::string old_json = slurp(folder / "note.json");

  // Opening a directory for writing fails with "Is a directory" even for root, so this makes the
  // write fail reliably. Taking away write permission would not stop a test run as root.
  fs::create_directory(folder / "note.json.tmp");
  auto r = notes::save_note(s, made.id, {.title = "Other"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The note could not be saved (Is a directory).");
  EXPECT_EQ(slurp(folder / "note.json"), old_json);
  EXPECT_EQ(s.notes[0], made);
  // The obstacle must go first, or the save below would fail at the record and the text file would
  // not be tested.
  fs::remove(folder / "note.json.tmp");

  ASSERT_TRUE(notes::save_note(s, made.id, {.html = "<p>1</p>"}));
  fs::create_directory(folder / "content.html.tmp");
  r = notes::save_note(s, made.id, {.html = "<p>2</p>"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The note could not be saved (Is a directory).");
  EXPECT_EQ(slurp(folder / "content.html"), "<p>1</p>");

  ASSERT_TRUE(notes::create_folder(s, "Work"));
  const std::string old_folders = slurp(dir.path() / "folders.json");
  fs::create_directory(dir.path() / "folders.json.tmp");
  auto f = notes::create_folder(s, "Home");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "The folders could not be saved (Is a directory).");
  EXPECT_EQ(slurp(dir.path() / "folders.json"), old_folders);
  // Folders differ from notes here: a note change that fails leaves the record as it was, while
  // the new folder remains in the list although the call returned an error.
  EXPECT_EQ(s.folders.size(), 2u) << "a folder that could not be written stays in memory";
}

// A child process saves two versions in turn until it is killed at a random moment. The parent
// then loads the directory as the next start would and checks that one whole version is there.
TEST(NotesSave, AKilledWriterLeavesTheOldOrTheNewNoteWhole) {
  TempDir dir;
  // Loads and saves in the rounds below may log. The capture takes those lines, and its file lies
  // outside the note's folder, whose listing is checked.
  LogCapture quiet(dir.path() / "log" / "brisklet.log");
  notes::Note made;
  notes::Store s = one_note(dir.path(), &made);
  const fs::path folder = dir.path() / made.id;
  // Two versions whose parts must never mix within one file.
  const std::string html_a(256 * 1024, 'a'), html_b(384 * 1024, 'b');
  // The two versions also differ in length, so a file cut short or overwritten in part matches
  // neither. They are large so that a save takes long enough to be hit.
  const std::string body_a(64 * 1024, 'A'), body_b(96 * 1024, 'B');
  ASSERT_TRUE(notes::save_note(s, made.id, {.title = "A", .html = html_a, .text = body_a}));

  // The fixed seed repeats the same delays from run to run. Where the kill lands still depends on
  // scheduling, and that is why there are many rounds.
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  std::int64_t revision = 0;
  for (int round = 0; round < 120; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop. If it did, it would go on running the test as a second
      // process and its TempDir would delete the files the parent is checking.
      for (unsigned i = 0;; ++i) {
        const bool b = i % 2 == 0;
        (void)notes::save_note(
            s, made.id,
            {.title = b ? "B" : "A", .html = b ? html_b : html_a, .text = b ? body_b : body_a});
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting does more than collect the child: kill only sends the signal, and the load must not
    // start while the child could still be writing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // What the next start finds: one note whose title, text and formatted text are all of
    // one save, and nothing left over of the interrupted one.
    notes::Store loaded = notes::load(dir.path());
    ASSERT_EQ(loaded.notes.size(), 1u) << "round " << round;
    const notes::Note& note = loaded.notes[0];
    const std::string html = slurp(folder / "content.html");
    // Compared with == inside ASSERT_TRUE, because ASSERT_EQ would print hundreds of kilobytes on
    // a failure. The size is enough to tell which version was cut.
    ASSERT_TRUE(html == html_a || html == html_b) << "round " << round << ": " << html.size();
    const bool is_b = html == html_b;
    ASSERT_EQ(note.title, is_b ? "B" : "A") << "round " << round;
    ASSERT_EQ(note.body, is_b ? body_b : body_a) << "round " << round;
    ASSERT_TRUE(note.has_rich_text);
    ASSERT_EQ(notes::read_note(slurp(folder / "note.json")), note) << "round " << round;
    // The names used during a save must be gone as well, whether the load finished the save or
    // dropped it.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(name == "note.json" || name == "content.html") << "round " << round << ": " << name;
    }
    // The revision counts the saves that took: it only ever moves on.
    ASSERT_GE(note.revision, revision) << "round " << round;
    revision = note.revision;
    // The child saved from its own copy of the store, so the parent's is out of date. Without
    // taking over what was loaded, the next child would start from an old revision and the number
    // could fall.
    s = std::move(loaded);
  }
}

TEST(NotesSave, TheLoadFinishesOrDropsASaveStoppedAtAnyStep) {
  // The steps of a save of title and formatted text, as a stopped process leaves them: what
  // is in the note's folder, and which version the next start must find.
  const std::string old_note = notes::note_file_text([] {
    notes::Note n;
    n.id = kA;
    n.title = "old";
    n.revision = 4;
    n.has_rich_text = true;
    return n;
  }());
  const std::string new_note = notes::note_file_text([] {
    notes::Note n;
    n.id = kA;
    n.title = "new";
    n.revision = 5;
    n.has_rich_text = true;
    return n;
  }());
  // "files" lists what is laid over the old version, by name. In "after the text is in place"
  // content.html is already new while note.json is still old; note.next.json tells the load to
  // finish with revision 5 and not to keep the mixed pair.
  struct Case {
    const char* stopped;
    std::map<std::string, std::string> files;
    bool is_new;
  } cases[] = {
      {"writing the new text", {{"content.next.html.tmp", "<p>ne"}}, false},
      {"after the new text", {{"content.next.html", "<p>new</p>"}}, false},
      {"writing the new record",
       {{"content.next.html", "<p>new</p>"}, {"note.next.json.tmp", new_note.substr(0, 20)}},
       false},
      {"after the commit", {{"content.next.html", "<p>new</p>"}, {"note.next.json", new_note}}, true},
      {"after the text is in place", {{"content.html", "<p>new</p>"}, {"note.next.json", new_note}}, true},
      {"a record-only write", {{"note.json.tmp", new_note.substr(0, 30)}}, false},
      {"a text-only write", {{"content.html.tmp", "<p>n"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopped);
    TempDir dir;
    const fs::path folder = dir.path() / kA;
    put(folder / "note.json", old_note);
    put(folder / "content.html", "<p>old</p>");
    // Must come after the old files, as one case replaces content.html.
    for (const auto& [name, bytes] : c.files) put(folder / name, bytes);
    put(dir.path() / "folders.json.tmp", "[");

    notes::Store s = notes::load(dir.path());
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].title, c.is_new ? "new" : "old");
    EXPECT_EQ(s.notes[0].revision, c.is_new ? 5 : 4);
    EXPECT_EQ(notes::read_note_content(s, kA), c.is_new ? "<p>new</p>" : "<p>old</p>");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Whichever version wins, the folder ends with the two regular files alone, so the next load
    // has nothing left to decide.
    EXPECT_EQ(left, (std::vector<std::string>{"content.html", "note.json"}));
    EXPECT_FALSE(fs::exists(dir.path() / "folders.json.tmp")) << "leftover temporary files go";
  }
}

TEST(NotesChange, FlagsAndPlace) {
  FakeClock clock;
  UseClock use(clock);
  TempDir dir;
  notes::Note made;
  notes::Store s = one_note(dir.path(), &made);
  auto folder = notes::create_folder(s, "Work");
  auto gone = notes::create_folder(s, "Old");
  ASSERT_TRUE(folder && gone);
  // Marks the second folder as deleted directly in memory. New folders are added at the end, so
  // index 1 is "Old".
  s.folders[1].deleted_at = wall(clock);

  // Two changes in one call count as one revision. The folder is an optional inside an optional:
  // the outer one says whether the folder was given at all, the inner one whether it names a
  // folder or takes the note out.
  auto pinned = notes::change_note(
      s, made.id, {.pinned = true, .folder = std::optional<std::string>(folder->id)});
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->is_pinned);
  EXPECT_EQ(pinned->folder_id, folder->id);
  EXPECT_EQ(pinned->revision, 2);

  clock.advance(1h);
  const sync_::Time first = wall(clock);
  auto trashed = notes::change_note(s, made.id, {.trashed = true});
  ASSERT_TRUE(trashed);
  // Moving a note to the Trash unpins it. Restoring it below clears only the stamp that is checked
  // there.
  EXPECT_FALSE(trashed->is_pinned);
  EXPECT_EQ(trashed->deleted_at, first);
  clock.advance(1h);
  // Trashing a note again keeps the first stamp, an hour old by now. A new stamp would start its
  // 30 days in the Trash afresh.
  EXPECT_EQ(notes::change_note(s, made.id, {.trashed = true})->deleted_at, first);
  EXPECT_FALSE(notes::change_note(s, made.id, {.trashed = false})->deleted_at);

  // When one call asks for both, archiving wins and the note ends up unpinned.
  auto both = notes::change_note(s, made.id, {.pinned = true, .archived = true});
  EXPECT_FALSE(both->is_pinned);
  EXPECT_EQ(both->archived_at, wall(clock));
  EXPECT_FALSE(notes::change_note(s, made.id, {.archived = false})->archived_at);

  // A deleted folder's id, or null, takes the note out; an unknown colour is ignored.
  EXPECT_FALSE(
      notes::change_note(s, made.id, {.folder = std::optional<std::string>(gone->id)})->folder_id);
  ASSERT_TRUE(notes::change_note(s, made.id, {.folder = std::optional<std::string>(folder->id)})
                  ->folder_id);
  EXPECT_FALSE(notes::change_note(s, made.id, {.folder = std::optional<std::string>()})->folder_id);
  const auto before = s.notes[0];
  auto capital = notes::change_note(s, made.id, {.color = "Green"});
  // Colour names are matched by exact letter case, so "Green" is unknown and the whole record,
  // revision included, stays equal to the copy.
  EXPECT_EQ(*capital, before) << "no change, no new revision";
  EXPECT_EQ(notes::change_note(s, made.id, {.color = "green"})->color, "green");
  EXPECT_EQ(notes::read_note(slurp(dir.path() / made.id / "note.json"))->color, "green");
}

// Checks that JSON keeps the three states of "folder" apart: absent leaves the note where it is,
// null takes it out, and a text names the folder. Unknown keys are passed over.
TEST(NotesChange, ReadFromJson) {
  auto c = notes::read_change(framework::Json::parse(
      R"({"pinned": true, "folder": null, "color": "blue", "archived": false, "extra": 1})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->pinned, true);
  ASSERT_TRUE(c->folder);
  EXPECT_FALSE(*c->folder);
  EXPECT_EQ(c->color, "blue");
  EXPECT_EQ(c->archived, false);
  EXPECT_FALSE(c->trashed);
  auto none = notes::read_change(framework::Json::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->folder) << "absent is not null";
  EXPECT_EQ(notes::read_change(framework::Json::parse(R"({"folder": "F"})"))->folder,
            std::optional<std::string>("F"));
  // One value of the wrong type refuses the whole change. Null has a meaning for the folder only,
  // so it is an error for "trashed", and so is a document that is not an object.
  for (const char* bad : {R"({"pinned": "yes"})", R"({"folder": 3})", R"({"trashed": null})", "3"})
    EXPECT_FALSE(notes::read_change(framework::Json::parse(bad))) << bad;
}

// The wanted name is trimmed, cut to 200 characters and then given the first free number from 2
// up. With "work" and "Work 2" present, "Work" becomes "Work 3", since names are compared without
// regard to letter case.
TEST(NotesFolders, NamesAreTrimmedCutAndMadeUnique) {
  FakeClock clock;
  UseClock use(clock);
  auto folder = [&](std::string id, std::string name, bool deleted = false) {
    notes::Folder f;
    f.id = std::move(id);
    f.name = std::move(name);
    if (deleted) f.deleted_at = wall(clock);
    return f;
  };
  std::string long_name;
  // Each Ω is two bytes, so 250 of them make 500 bytes, and the 200 that are kept make the 400
  // bytes expected in the last case.
  for (int i = 0; i < 250; ++i) long_name += "\xce\xa9";  // Ω
  struct Case {
    std::vector<notes::Folder> folders;
    std::string wanted;
    // The id of a folder whose own name does not count as taken. It is matched without regard to
    // letter case: "ABC" lets folder "abc" keep the name "Work". A deleted folder does not hold
    // its name either.
    std::optional<std::string> leave_out;
    std::string expected;
  } cases[] = {
      {{folder("1", "work")}, "  Work \n", std::nullopt, "Work 2"},
      {{folder("1", "work"), folder("2", "Work 2")}, "Work", std::nullopt, "Work 3"},
      {{}, " \t", std::nullopt, "New Folder"},
      {{folder("1", "New Folder")}, "", std::nullopt, "New Folder 2"},
      {{folder("1", "Work", true)}, "Work", std::nullopt, "Work"},
      {{folder("abc", "Work")}, "Work", "ABC", "Work"},
      {{folder("1", "\xce\xa3\xce\x99\xce\xa3")},
       "\xcf\x83\xce\xb9\xcf\x82",
       std::nullopt,
       "\xcf\x83\xce\xb9\xcf\x82 2"},  // ΣΙΣ and σις are the same name
      {{}, long_name, std::nullopt, long_name.substr(0, 400)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes::folder_name(c.folders, c.wanted, c.leave_out), c.expected) << c.wanted;
  }
}

TEST(NotesRemove, DeletesTheNoteFolderAndEmptiesTheTrash) {
  TempDir dir;
  notes::Store s = notes::load(dir.path());
  auto a = notes::create_note(s, std::nullopt, "a");
  auto b = notes::create_note(s, std::nullopt, "b");
  auto c = notes::create_note(s, std::nullopt, "c");
  // Gives one trashed note an attachment, so that emptying the Trash has to remove a folder that
  // holds more than its record.
  put(dir.path() / a->id / "files" / "x.txt", "x");
  ASSERT_TRUE(notes::change_note(s, a->id, {.trashed = true}));
  ASSERT_TRUE(notes::change_note(s, c->id, {.trashed = true}));
  EXPECT_EQ(notes::empty_trash(s), 2u);
  EXPECT_EQ(ids(s), (std::vector<std::string>{b->id}));
  EXPECT_FALSE(fs::exists(dir.path() / a->id));
  EXPECT_TRUE(fs::exists(dir.path() / b->id / "note.json"));
  // An empty Trash is no error; the number removed is simply zero.
  EXPECT_EQ(notes::empty_trash(s), 0u);

  // Found without regard to letter case, removed by the id as stored.
  ASSERT_TRUE(notes::remove_note(s, notes::text::lower(b->id)));
  EXPECT_FALSE(fs::exists(dir.path() / b->id));
  EXPECT_EQ(notes::remove_note(s, b->id).error(), "That note is not here any more.");
  // Only the note's own folder goes. The root stays, even though the last note has now been
  // removed.
  EXPECT_TRUE(fs::exists(dir.path()));
}

// The store's id index answers as walking the list does, whatever happened to the list
// since it last looked: notes the store added or removed, notes added by hand, a list
// replaced or copied, letter case, and ids it never held (a miss the index answers alone
// must be a true one).
TEST(NotesIds, TheIndexAnswersAsTheListDoes) {
  TempDir dir;
  notes::Store s = notes::load(dir.path());
  // This list hides the helper function of the same name inside the test. It begins with an id
  // that no store ever gets, so that every round also asks for a miss.
  std::vector<std::string> ids = {notes::new_note_record(std::nullopt).id};  // never here
  // Takes the ids by reference, so ids added later are asked for from then on, each as stored and
  // in lower case. A failed ASSERT in here ends only this call and not the test.
  auto agrees = [&](const std::string& what, const notes::Store& store) {
    for (const auto& id : ids)
      for (const std::string& asked : {id, notes::text::lower(id)}) {
        // The overload that takes the list walks it and serves as the measure. The one that takes
        // the store goes through the index.
        const auto walked = notes::find_note_index(store.notes, asked);
        const auto indexed = notes::find_note_index(store, asked);
        ASSERT_EQ(walked.has_value(), indexed.has_value()) << what << " " << asked;
        if (walked) {
          EXPECT_EQ(*walked, *indexed) << what << " " << asked;
        }
      }
  };
  agrees("empty", s);
  for (int i = 0; i < 6; ++i) {
    auto n = notes::create_note(s, std::nullopt, "n" + std::to_string(i));
    ASSERT_TRUE(n);
    ids.push_back(n->id);
    agrees("created " + std::to_string(i), s);
  }
  notes::Note synced = notes::new_note_record(std::nullopt);
  ids.push_back(synced.id);
  // Asks for the id before its note exists. An index that remembered this miss would give a wrong
  // answer once the note has been stored.
  agrees("before a note came from sync", s);
  ASSERT_TRUE(notes::store_synced_note(s, synced, std::nullopt));
  agrees("after a note came from sync", s);
  // ids[0] is the one never stored, so ids[2] is the second note created. Taking it out moves each
  // later note down one place, and the index has to follow.
  ASSERT_TRUE(notes::remove_note(s, ids[2]));
  agrees("after a removal", s);
  ASSERT_TRUE(notes::create_note(s, std::nullopt, "after the removal"));
  ids.push_back(s.notes.back().id);
  agrees("after a note added after a removal", s);
  notes::Note by_hand = notes::new_note_record(std::nullopt);
  s.notes.push_back(by_hand);
  ids.push_back(by_hand.id);
  agrees("after a note added by hand", s);
  // The number of notes stays the same, so an index that watched only the length of the list would
  // return the old positions.
  std::swap(s.notes[0], s.notes[3]);
  agrees("after two notes swapped places", s);
  notes::Store copy = s;
  copy.notes.pop_back();
  agrees("in a copy of the store with a note taken off by hand", copy);
  // Asks the first store again, since a lookup in the shortened copy must not disturb the answers
  // of the store it was copied from.
  agrees("in the store the copy came from", s);
  // The braces copy both notes before the old list is given up. All other ids asked for so far
  // must now be misses.
  s.notes = {s.notes[4], s.notes[2]};
  agrees("after the list was replaced", s);
  ASSERT_TRUE(notes::create_note(s, std::nullopt, "last"));
  ids.push_back(s.notes.back().id);
  agrees("after a note added to the replaced list", s);
}

// A received note is matched to the one here without regard to letter case and takes over its
// place, while the id already in the store is kept. The values still pass the store's rules: the
// unknown colour becomes yellow.
TEST(NotesSync, ReceivedNotesAreStoredUnderTheirUpperCaseIds) {
  TempDir dir;
  notes::Store s = notes::load(dir.path());
  notes::Note mine = notes::new_note_record(std::nullopt);
  mine.id = kA;
  s.notes.push_back(mine);

  notes::Note received;
  received.id = notes::text::lower(kA);
  received.title = "from the server";
  received.color = "red";
  received.revision = 9;
  ASSERT_TRUE(notes::store_synced_note(s, received, std::string("<p>s</p>")));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].id, kA);
  EXPECT_EQ(s.notes[0].title, "from the server");
  EXPECT_EQ(s.notes[0].color, "yellow");
  // The revision is taken as sent. Counting it up, as a local save does, would make the note look
  // changed here.
  EXPECT_EQ(s.notes[0].revision, 9);
  EXPECT_TRUE(s.notes[0].has_rich_text);
  EXPECT_EQ(notes::read_note_content(s, kA), "<p>s</p>");

  // Receiving a note without formatted text means that it has none now: the file is deleted and
  // the flag cleared, so the old text cannot show up again.
  ASSERT_TRUE(notes::store_synced_note(s, received, std::nullopt));
  EXPECT_FALSE(s.notes[0].has_rich_text);
  EXPECT_FALSE(fs::exists(dir.path() / kA / "content.html"));
  EXPECT_EQ(notes::read_note_content(s, kA), std::nullopt);

  // The third id is a UUID without its dashes and the fourth lacks the last digit. These ids would
  // become folder names, so all of them must be refused before anything is stored.
  for (const char* bad :
       {"", "..", "6F9619FF8B864011B42D00C04FC964FF", "6F9619FF-8B86-4011-B42D-00C04FC964F"}) {
    received.id = bad;
    EXPECT_EQ(notes::store_synced_note(s, received, std::nullopt).error(), "That is not a note.")
        << bad;
  }
  EXPECT_EQ(s.notes.size(), 1u);
}

TEST(NotesSync, AnUpdateReplacesTheFilesOfTheNoteItMatched) {
  // A note whose folder is named in lower case (as another app wrote it) is found by the
  // upper-case id sync delivers; its own files take the update, so that no second copy
  // appears beside it and comes back at the next start.
  FakeClock clock(sys_days(2025y / March / 1) + 12h);
  UseClock use(clock);
  TempDir dir;
  const std::string lower = notes::text::lower(kA);
  put(dir.path() / lower / "note.json", note_text(lower, R"(, "title": "here", "hasRichText": true)"));
  put(dir.path() / lower / "content.html", "<p>here</p>");
  notes::Store s = notes::load(dir.path());
  ASSERT_EQ(s.notes.size(), 1u);

  notes::Note received;
  received.id = kA;
  received.title = "from the server";
  received.revision = 3;
  ASSERT_TRUE(notes::store_synced_note(s, received, std::string("<p>server</p>")));
  ASSERT_EQ(s.notes.size(), 1u);
  // Keeping the spelling from disk keeps id and folder name equal, which the load demands of every
  // note.
  EXPECT_EQ(s.notes[0].id, lower) << "the id read from disk is kept";
  EXPECT_FALSE(fs::exists(dir.path() / kA));
  EXPECT_EQ(slurp(dir.path() / lower / "content.html"), "<p>server</p>");
  ASSERT_TRUE(notes::store_synced_note(s, received, std::nullopt));
  EXPECT_FALSE(fs::exists(dir.path() / lower / "content.html"));

  // Loads afresh from disk, because a second folder in the other spelling would show up only now,
  // as a second note.
  notes::Store again = notes::load(dir.path());
  ASSERT_EQ(again.notes.size(), 1u);
  EXPECT_EQ(again.notes[0].title, "from the server");
  EXPECT_EQ(again.notes[0].revision, 3);

  // A note.json the load could not read is kept aside before a received note takes its place.
  put(dir.path() / kB / "note.json", "{broken");
  notes::Store with_broken = notes::load(dir.path());
  received.id = kB;
  // The load passed over the broken record, so the store knows no note with this id, yet its
  // folder is there. Storing the received note must therefore look at the disk too and rename the
  // old file before writing.
  ASSERT_TRUE(notes::store_synced_note(with_broken, received, std::nullopt));
  EXPECT_EQ(slurp(dir.path() / kB / "note.json.bad-1740830400"), "{broken");
  EXPECT_EQ(notes::read_note(slurp(dir.path() / kB / "note.json"))->title, "from the server");
}

// The bad ids each break one thing: the length, a dash, a digit or the characters allowed. The one
// in braces is exactly 36 characters long, so checking the length alone would let it through.
TEST(NotesIds, OnlyUuidsNameNoteFolders) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {kA, true},
      {"6f9619ff-8b86-4011-b42d-00c04fc964ff", true},
      {"6F9619FF-8B86-4011-B42D-00C04FC964F", false},
      {"6F9619FF-8B86-4011-B42D-00C04FC964FFF", false},
      {"6F9619FF08B86-4011-B42D-00C04FC964FF", false},
      {"6F9619FF-8B86-4011-B42D-00C04FC964FG", false},
      {"{6F9619FF-8B86-4011-B42D-00C04FC964}", false},
      {"..", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes::validate_note_id(c.id).has_value(), c.valid) << c.id;
    // Building the path applies the same check, so an id such as ".." gives an error and never a
    // path outside the root.
    EXPECT_EQ(notes::note_folder("/r", c.id).has_value(), c.valid) << c.id;
  }
  EXPECT_EQ(notes::validate_note_id("x").error(), "That is not a note.");
  const std::string fresh = notes::new_note_record(std::nullopt).id;
  EXPECT_TRUE(notes::text::is_uuid(fresh));
  EXPECT_EQ(fresh, notes::text::upper(fresh));
  // After eight digits, a dash, four digits and another dash, index 14 is the version digit; 4
  // marks a random UUID.
  EXPECT_EQ(fresh[14], '4');
}

// A store large enough to be read by several threads: every note in the listing's order,
// each folder tidied, and formatted text counted only where its file is (a link is
// followed, a dangling one is not text).
TEST(NotesLoad, ALargeStoreLoadsInListingOrderWithItsFormattedText) {
  TempDir dir;
  constexpr int kNotes = 1500;
  std::map<std::string, bool> rich;  // id -> whether its formatted text is there
  for (int i = 0; i < kNotes; ++i) {
    notes::Note n = notes::new_note_record(std::nullopt);
    n.title = std::to_string(i);
    // Every even note claims formatted text, but what lies beside it varies with the last digit: 0
    // has a file, 2 a link to one, 4 a dangling link, 6 and 8 nothing. Only 0 and 2 may keep the
    // flag.
    n.has_rich_text = i % 2 == 0;
    const fs::path folder = dir.path() / n.id;
    put(folder / "note.json", notes::note_file_text(n));
    bool there = false;
    if (i % 10 == 0) {
      put(folder / "content.html", "<p>x</p>");
      there = true;
    } else if (i % 10 == 2) {
      // The link's target lies in the root under a name that is not a UUID, so the load does not
      // take it for a note.
      put(dir.path() / ("target-" + n.id), "<p>x</p>");
      fs::create_symlink(dir.path() / ("target-" + n.id), folder / "content.html");
      there = true;
    } else if (i % 10 == 4) {
      fs::create_symlink(dir.path() / "nowhere", folder / "content.html");
    }
    // Seven shares no factor with ten, so the leftover files fall on notes of every kind above.
    if (i % 7 == 0) put(folder / "note.json.tmp", "{");
    rich[n.id] = n.has_rich_text && there;
  }
  // The listing is taken before the load and filtered to UUID names. It is the order the notes
  // must have at the end, however the reading was divided among threads.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (notes::text::is_uuid(entry.path().filename().string()))
      listed.push_back(entry.path().filename().string());

  notes::Store s = notes::load(dir.path());
  ASSERT_EQ(s.notes.size(), std::size_t(kNotes));
  std::vector<std::string> order;
  for (const auto& n : s.notes) {
    order.push_back(n.id);
    EXPECT_EQ(n.has_rich_text, rich.at(n.id)) << n.title;
    EXPECT_FALSE(fs::exists(dir.path() / n.id / "note.json.tmp")) << n.title;
  }
  EXPECT_EQ(order, listed);
}
