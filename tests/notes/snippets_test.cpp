// The snippets store through its commands, as the pages call them.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/paths.hpp"
#include "store/deletions.hpp"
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

// Well formed as an id but created by no test, so a command gets past the check of the id's form
// and fails at the lookup, with "not here any more" and not "not a snippet".
const std::string kMissing = "0F0E0D0C-0B0A-4908-8706-050403020100";

// Runs each test against a harness over a directory of its own and a clock that the test moves by
// hand. Members are built in this order and destroyed in reverse, so the harness goes first and
// the clock outlives both it and the UseClock that refers to it.
class Snippets : public ::testing::Test {
 protected:
  // 10:00:00 UTC on 4 March 2025. The expected stamps are this time plus what a test advances:
  // after 1h an edit is stamped 11:00:00Z.
  FakeClock clock{system_clock::time_point(sys_days{year{2025} / 3 / 4} + 10h)};
  UseClock use{clock};
  // Named after the running test, so tests do not find each other's files.
  fs::path root = notes_test::fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<Harness> h;

  // Kept apart from SetUp so that a test can start the store again over files it has placed
  // itself. A test that does so resets h first, because the assignment builds the new harness
  // before it destroys the old one.
  void start() { h = std::make_unique<Harness>(root); }
  void SetUp() override { start(); }

  // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
  // returns one. On failure the caller gets a null Json.
  Json create(Json edit = Json::object()) {
    auto made = h->call("snippet_create", {{"edit", edit}});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : Json();
  }
  // Takes the letter case of the id from the record given, which matters on a file system that
  // tells cases apart.
  fs::path file_of(const Json& s) { return root / "snippets" / (s["id"].get<std::string>() + ".json"); }
  // Reads the disk and not the store's memory, so comparing it with a command's answer checks that
  // the two agree.
  Json stored(const Json& s) { return Json::parse(slurp(file_of(s))); }
};

}  // namespace

TEST_F(Snippets, CreateWritesTheRecordAndAsksForSync) {
  Json s = create({{"title", "Query"}, {"code", "select 1"}, {"language", "sql"}});
  const std::string id = s["id"];
  EXPECT_TRUE(notes::text::is_uuid(id));
  EXPECT_EQ(id, notes::text::upper(id));
  // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the version.
  EXPECT_EQ(id[14], '4');  // version 4
  EXPECT_EQ(s["title"], "Query");
  EXPECT_EQ(s["createdAt"], "2025-03-04T10:00:00Z");
  // Before the first copy the key is absent, not null.
  EXPECT_FALSE(s.contains("lastCopiedAt"));
  EXPECT_EQ(stored(s), s);
  // Asking also clears the request, so a later call tells only of what happened since this one.
  EXPECT_TRUE(took_sync_request());

  // A missing edit makes an empty snippet, written at once.
  auto empty = h->call("snippet_create");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["language"], "plain");
  EXPECT_TRUE(fs::exists(file_of(*empty)));

  auto all = h->call("snippets_all");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  // The clock has not moved between the two creates, so their createdAt values are equal and
  // cannot settle the order.
  EXPECT_EQ((*all)[0]["id"], id);  // creation order
}

TEST_F(Snippets, EditRules) {
  Json s = create({{"title", "T"}, {"code", "c"}, {"language", "js"}});
  const std::string id = s["id"];
  struct Case {
    const char* what;
    Json edit;
    const char* key;
    Json expected;
  };
  // The largest code that is accepted; one more byte is refused further down.
  const std::string big(snippets::kMaxCodeBytes, 'x');
  std::string long_title;
  for (int i = 0; i < 600; ++i) long_title += "\xc3\xa9";  // two bytes, one character
  // The title limit counts characters, not bytes: 600 characters (1200 bytes) are cut to 500 (1000
  // bytes), and none is split.
  std::string kept_title;
  for (int i = 0; i < 500; ++i) kept_title += "\xc3\xa9";
  const Case cases[] = {
      {"code of exactly 512 KB", {{"code", big}}, "code", big},
      {"a plus sign in the language", {{"language", "c++"}}, "language", "js"},
      {"an empty language", {{"language", ""}}, "language", "js"},
      {"a language of 31 characters", {{"language", std::string(31, 'a')}}, "language", "js"},
      {"mixed case language", {{"language", "TypeScript5"}}, "language", "TypeScript5"},
      {"a 600-character title", {{"title", long_title}}, "title", kept_title},
      {"a title of blanks stays", {{"title", "   "}}, "title", "   "},
      {"null leaves the value", {{"code", nullptr}}, "code", big},
      {"an array edit", Json::array({"Arr", nullptr, nullptr, true}), "languageIsManual", true},
  };
  // The cases edit one snippet in turn, so their order matters. The refused languages expect "js"
  // because that is still the value from the create, and the null case expects the big code set by
  // the first case. A language that breaks the rules is dropped without an error, and the edit
  // still succeeds. In the array form the values go by position, the fourth being
  // languageIsManual.
  for (const auto& c : cases) {
    auto edited = h->call("snippet_edit", {{"id", id}, {"edit", c.edit}});
    ASSERT_TRUE(edited) << c.what << ": " << edited.error();
    EXPECT_EQ((*edited)[c.key], c.expected) << c.what;
    EXPECT_EQ(stored(*edited), *edited) << c.what;
  }

  // One byte over fails and changes nothing, not even the title given beside it.
  auto before = stored(s);
  auto over = h->call("snippet_edit", {{"id", id}, {"edit", {{"title", "New"}, {"code", big + "x"}}}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "That is too long for a snippet (512 KB at most).");
  EXPECT_EQ(stored(s), before);

  // Three failures at different stages: an id of the wrong form, a good id that matches nothing,
  // and a value of the wrong type, which is reported with the names of the argument and the
  // command.
  auto bad_id = h->call("snippet_edit", {{"id", "nope"}, {"edit", Json::object()}});
  EXPECT_EQ(bad_id.error(), "That is not a snippet.");
  auto gone = h->call("snippet_edit", {{"id", kMissing}, {"edit", Json::object()}});
  EXPECT_EQ(gone.error(), "That snippet is not here any more.");
  auto wrong_type = h->call("snippet_edit", {{"id", id}, {"edit", {{"pinned", "yes"}}}});
  ASSERT_FALSE(wrong_type);
  EXPECT_NE(wrong_type.error().find("invalid args `edit` for command `snippet_edit`"), std::string::npos);
}

TEST_F(Snippets, WhatAnEditWritesAndStamps) {
  Json s = create({{"code", "a"}});
  const std::string id = s["id"];
  // Drops the request left by the create.
  took_sync_request();
  clock.advance(1h);

  // Pinning alone rewrites the file but keeps updatedAt.
  auto pinned = h->call("snippet_edit", {{"id", id}, {"edit", {{"pinned", true}}}});
  ASSERT_TRUE(pinned);
  EXPECT_EQ((*pinned)["isPinned"], true);
  EXPECT_EQ((*pinned)["updatedAt"], s["updatedAt"]);
  EXPECT_EQ(stored(s)["isPinned"], true);

  // An edit that changes nothing writes nothing, yet still asks for sync.
  fs::remove(file_of(s));
  took_sync_request();
  auto same = h->call("snippet_edit", {{"id", notes::text::lower(id)}, {"edit", {{"code", "a"}}}});
  ASSERT_TRUE(same);
  EXPECT_FALSE(fs::exists(file_of(s)));
  EXPECT_TRUE(took_sync_request());

  // A code change stamps updatedAt; the file keeps the stored id's letter case.
  auto code = h->call("snippet_edit", {{"id", notes::text::lower(id)}, {"edit", {{"code", "b"}}}});
  ASSERT_TRUE(code);
  EXPECT_EQ((*code)["updatedAt"], "2025-03-04T11:00:00Z");
  // The file removed above is back, although this edit named the id in lower case and file_of
  // looks for the upper-case name.
  EXPECT_EQ(stored(s)["code"], "b");
}

TEST_F(Snippets, FilesAreReplacedThroughATemporaryFile) {
  Json s = create({{"code", "old"}});
  const std::string before = slurp(file_of(s));
  // The temporary file's place is taken: the write fails, and the file is untouched.
  fs::create_directories(file_of(s).string() + ".tmp");
  // A directory now stands at the ".tmp" path, so it cannot be opened as a file for writing.
  auto edited = h->call("snippet_edit", {{"id", s["id"]}, {"edit", {{"code", "new"}}}});
  ASSERT_FALSE(edited);
  EXPECT_TRUE(edited.error().starts_with("The snippet could not be saved (")) << edited.error();
  EXPECT_EQ(slurp(file_of(s)), before);
  // The list in memory must not run ahead of the disk: after a failed save it still holds the old
  // code.
  EXPECT_EQ((*h->call("snippets_all"))[0]["code"], "old");  // the list as it was
}

TEST_F(Snippets, CopyCountsAndUsesTheClipboard) {
  Json s = create({{"code", "let x = 1;"}});
  const std::string id = s["id"];
  clock.advance(5min);
  ASSERT_TRUE(h->call("snippet_copy", {{"id", id}}));
  clock.advance(5min);
  auto second = h->call("snippet_copy", {{"id", id}});
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["copyCount"], 2);
  // Two advances of five minutes from 10:00 give 10:10, the time of the second copy. Copying is
  // not an edit, so updatedAt stays at the creation time.
  EXPECT_EQ((*second)["lastCopiedAt"], "2025-03-04T10:10:00Z");
  EXPECT_EQ((*second)["updatedAt"], s["updatedAt"]);
  EXPECT_EQ(stored(s), *second);
  EXPECT_EQ(h->clip->texts, (std::vector<std::string>{"let x = 1;", "let x = 1;"}));

  // From here the test clipboard fails, with this text as the reason shown in the error.
  h->clip->refuse = "no display";
  auto refused = h->call("snippet_copy", {{"id", id}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The clipboard could not be written (no display).");
  // A copy that did not reach the clipboard is not counted.
  EXPECT_EQ(stored(s)["copyCount"], 2);
}

TEST_F(Snippets, Duplicate) {
  Json q = create({{"title", "Query"}, {"code", "x"}, {"language", "sql"}, {"languageIsManual", true},
                   {"pinned", true}});
  auto copy = h->call("snippet_duplicate", {{"id", q["id"]}});
  ASSERT_TRUE(copy);
  EXPECT_NE((*copy)["id"], q["id"]);
  EXPECT_EQ((*copy)["title"], "Query copy");
  EXPECT_EQ((*copy)["language"], "sql");
  EXPECT_EQ((*copy)["languageIsManual"], true);
  // The language and its manual flag carry over to the copy, but the pin does not.
  EXPECT_EQ((*copy)["isPinned"], false);
  EXPECT_EQ(stored(*copy), *copy);

  Json untitled = create({{"code", "y"}});
  auto plain = h->call("snippet_duplicate", {{"id", untitled["id"]}});
  ASSERT_TRUE(plain);
  // An empty title stays empty and does not become " copy".
  EXPECT_EQ((*plain)["title"], "");
}

TEST_F(Snippets, DeleteRecordsTheDeletionAndRestoreBringsItBack) {
  Json s = create({{"title", "gone"}, {"code", "z"}});
  const std::string id = s["id"];
  auto removed = h->call("snippet_delete", {{"id", notes::text::lower(id)}});
  ASSERT_TRUE(removed);
  // The answer is the whole record as it stood, which is what restore needs to bring it back.
  EXPECT_EQ(*removed, s);
  EXPECT_FALSE(fs::exists(file_of(s)));
  EXPECT_EQ(h->call("snippets_all")->size(), 0u);
  // The deletion list is read from its file. It holds the id in the record's own letter case,
  // although the delete was asked for in lower case.
  auto deleted = sync_::load_deleted_here(*sync_::deleted_here_path());
  EXPECT_EQ(deleted["snippets"], std::vector<std::string>{id});
  EXPECT_EQ(h->call("snippet_delete", {{"id", id}}).error(), "That snippet is not here any more.");

  clock.advance(1min);
  auto back = h->call("snippet_restore", {{"snippet", *removed}});
  ASSERT_TRUE(back);
  // Restoring stamps the record with the time of the restore, one minute after its creation, so it
  // no longer equals the record that was sent.
  EXPECT_EQ((*back)["updatedAt"], "2025-03-04T10:01:00Z");
  EXPECT_EQ(stored(s), *back);

  // Restoring what is still there answers it as sent and writes nothing.
  fs::remove(file_of(s));
  auto again = h->call("snippet_restore", {{"snippet", *removed}});
  ASSERT_TRUE(again);
  // The answer carries the 10:00 updatedAt that was sent, not the 10:01 that the store holds.
  EXPECT_EQ(*again, *removed);
  EXPECT_FALSE(fs::exists(file_of(s)));

  Json bad = *removed;
  // The right 32 digits without the hyphens. The rest of the record is valid, so the id alone
  // causes the refusal.
  bad["id"] = "0F0E0D0C0B0A49088706050403020100";
  EXPECT_EQ(h->call("snippet_restore", {{"snippet", bad}}).error(), "That snippet cannot come back.");
}

TEST_F(Snippets, DiscardIfEmpty) {
  // Blanks, tabs and line breaks count as empty here, but both the title and the code must be
  // blank: the next snippet has a blank title and is kept for its code.
  Json blank = create({{"title", " \n"}, {"code", "\t"}});
  Json titled = create({{"title", "   "}, {"code", "x"}});
  took_sync_request();
  // An id of the wrong form is answered with false, not with an error, and asks for no sync. A
  // well-formed id asks for one even when the snippet stays.
  EXPECT_EQ(*h->call("snippet_discard_if_empty", {{"id", "not-an-id"}}), false);
  EXPECT_FALSE(took_sync_request());
  EXPECT_EQ(*h->call("snippet_discard_if_empty", {{"id", titled["id"]}}), false);
  EXPECT_TRUE(took_sync_request());
  EXPECT_TRUE(fs::exists(file_of(titled)));
  EXPECT_EQ(*h->call("snippet_discard_if_empty", {{"id", blank["id"]}}), true);
  EXPECT_FALSE(fs::exists(file_of(blank)));
  // Discarding what is already gone is false too, where a delete would give an error.
  EXPECT_EQ(*h->call("snippet_discard_if_empty", {{"id", blank["id"]}}), false);
}

TEST_F(Snippets, SaveToFileInDownloads) {
  Json s = create({{"code", "print('hi')\n"}});
  const fs::path downloads = platform::paths::downloads_dir();
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"script.py", "script.py"},
      {"script.py", "script 2.py"},
      {"notes", "notes.txt"},
      {"a.b.c", "a.b.c"},
      {"x.p-y", "x.py"},
      {".py", "brisklet explanation.py"},
      {"what/is?.sh", "what is.sh"},
      {"con.txt", "brisklet explanation.txt"},
      {"dots.", "dots.txt"},
  };
  for (const auto& c : cases) {
    auto path = h->call("snippet_save_file", {{"id", s["id"]}, {"name", c.name}});
    ASSERT_TRUE(path) << c.name << ": " << path.error();
    EXPECT_EQ(fs::path(path->get<std::string>()), downloads / c.file) << c.name;
    EXPECT_EQ(slurp(downloads / c.file), "print('hi')\n") << c.name;
  }
  EXPECT_EQ(h->call("snippet_save_file", {{"id", kMissing}, {"name", "a.py"}}).error(),
            "That snippet is not here any more.");
}

TEST_F(Snippets, SavedFileNamesFitTheFileSystemsByteLimit) {
  // Eighty characters can be far more than the 255 bytes a Linux file name may have: the
  // name is cut further, between characters, leaving room for " 999" and the extension.
  Json s = create({{"code", "x"}});
  const fs::path downloads = platform::paths::downloads_dir();
  std::string emoji, accents, mixed;
  for (int i = 0; i < 90; ++i) emoji += "\xf0\x9f\x98\x80";  // a grinning face, four bytes
  for (int i = 0; i < 90; ++i) accents += "\xc3\xa9";         // e with an acute, two bytes
  // The literal is split before the "a" because a hex escape takes in every hex digit that
  // follows, and "a" is one.
  for (int i = 0; i < 30; ++i) mixed += "\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "a";  // two faces, a letter
  // The room for a stem is 255 bytes less 4 for " 999", 1 for the dot and the extension. With
  // "txt" that leaves 247, so 61 faces (244 bytes); with twelve letters it leaves 238, so 59 faces
  // (236). The mixed name fills 238 exactly: 26 groups of 9 bytes and one more face, which is 79
  // characters and so within the limit of 80.
  struct Case {
    std::string name;
    std::string stem;  // the stem the file gets
  } cases[] = {
      {emoji + ".txt", emoji.substr(0, 4 * 61)},           // 62 would be 248 + " 999.txt" = 256
      {emoji + ".abcdefghijkl", emoji.substr(0, 4 * 59)},  // a twelve-letter extension
      {accents + ".md", accents.substr(0, 2 * 80)},        // 80 characters fit: only that rule
      // 238 bytes exactly: with " 999.abcdefghijkl" the name is 255 bytes long.
      {mixed + ".abcdefghijkl", mixed.substr(0, 9 * 26 + 4)},
  };
  for (const auto& c : cases) {
    const std::string extension = c.name.substr(c.name.rfind('.') + 1);
    // The second save meets the first file and takes " 2", without the stem being cut any shorter.
    for (int copy = 1; copy <= 2; ++copy) {
      auto path = h->call("snippet_save_file", {{"id", s["id"]}, {"name", c.name}});
      ASSERT_TRUE(path) << path.error();
      const std::string file = fs::path(path->get<std::string>()).filename().string();
      const std::string expected =
          copy == 1 ? c.stem + "." + extension : c.stem + " 2." + extension;
      EXPECT_EQ(file, expected);
      EXPECT_LE(file.size(), 255u);
      EXPECT_EQ(slurp(downloads / file), "x");
    }
    // The 5 is " 999" and the dot.
    EXPECT_LE(c.stem.size() + 5 + extension.size(), 255u) << "room for \" 999\" too";
  }
}

TEST_F(Snippets, LoadTakesOnlyRecordsNamedByTheirOwnId) {
  // The running store goes away before the files are placed, so that the start below has to load
  // them from disk.
  h.reset();
  const fs::path dir = root / "snippets";
  const std::string a = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  const std::string b = "A1B2C3D4-0000-4000-8000-000000000001";
  spit(dir / (a + ".json"), R"({"id":")" + a + R"(","code":"kept"})");
  // The name filters without regard to letter case; the id inside is the record's.
  const std::string e = "D1B2C3D4-0000-4000-8000-000000000004";
  spit(dir / (e + ".json"), R"({"id":")" + notes::text::lower(e) + R"(","code":"lower","updatedAt":"2020-01-01T00:00:00Z"})");
  // Named by one UUID, holding another (or a path-like id): a delete would aim elsewhere.
  spit(dir / (b + ".json"), R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","code":"x"})");
  const std::string c = "B1B2C3D4-0000-4000-8000-000000000002";
  spit(dir / (c + ".json"), R"({"id":"..","code":"x"})");
  const std::string d = "C1B2C3D4-0000-4000-8000-000000000003";
  spit(dir / (d + ".json"), "{}");
  // The id and the name agree here, so it is the lack of a UUID that keeps the record out.
  spit(dir / "notes.json", R"({"id":"notes"})");
  spit(dir / (a + ".txt"), "{}");
  spit(dir / ".tmp", "{");  // what a killed write of a name that is not UTF-8 leaves

  // Must be in place before start, because the lines checked below are logged while the store
  // loads.
  notes_test::LogCapture log;
  start();
  EXPECT_FALSE(fs::exists(dir / ".tmp"));
  EXPECT_TRUE(fs::exists(dir / (a + ".txt")));
  auto all = h->call("snippets_all");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  // Keyed by code, so the test does not depend on the order in which the files are loaded.
  std::map<std::string, Json> by_code;
  for (const auto& s : *all) by_code[s["code"]] = s;
  EXPECT_EQ(by_code["kept"]["updatedAt"], "2025-03-04T10:00:00Z");  // missing: the time of loading
  EXPECT_EQ(by_code["lower"]["id"], notes::text::lower(e));
  // Three reasons to skip a record: another record's id, an id that is not a UUID, and no id at
  // all.
  for (const auto& skipped : {b, c, d})
    EXPECT_TRUE(log.has("snippets: skipping unreadable " + (dir / (skipped + ".json")).string())) << skipped;
  // A JSON file whose name is not a UUID is reported like any other that is not used; a
  // file of another kind is not.
  EXPECT_TRUE(log.has("snippets: skipping unreadable " + (dir / "notes.json").string()));
  EXPECT_FALSE(log.has(a + ".txt"));
  EXPECT_TRUE(log.has("snippets: 2"));

  // Deleting the loaded one removes the file it came from, under the record's own name.
  ASSERT_TRUE(h->call("snippet_delete", {{"id", a}}));
  EXPECT_FALSE(fs::exists(dir / (a + ".json")));
  EXPECT_TRUE(fs::exists(dir / (b + ".json")));
  EXPECT_TRUE(fs::exists(dir / (c + ".json")));
}
