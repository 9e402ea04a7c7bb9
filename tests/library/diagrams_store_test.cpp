// The 3D diagrams store: its record file, the rules of a commit (cuts, the question-key
// merge, pictures), loading, case-blind look-ups over case-sensitive files, the one-time
// import from the history, and the packed form.
#include <gtest/gtest.h>

#include <filesystem>

#include "asking/history.hpp"
#include "library/diagrams.hpp"
#include "store/text.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using diagrams::CommitInput;
using diagrams::Diagram;
using test_support::slurp;
using test_support::spit;

namespace {

// Contains quotes and line breaks, so a scene file that was escaped or trimmed on the way would no
// longer compare equal.
constexpr std::string_view kScene = "bl.title('Gears')\nbl.step('One', () => {})\n";

// The text has to be a readable time, because the parsed result is used without a check.
diagrams::Time at(std::string_view text) { return *sync_::parse_date_precise(text); }

// A commit input that is valid as it stands, so each test changes just the field it is about. Its
// time carries a fraction of .900 to show that a commit keeps whole seconds.
CommitInput input(std::string question, std::string title = "Gears", bool from_screen = false) {
  CommitInput in;
  in.question = std::move(question);
  in.title = std::move(title);
  in.steps = {"One", "Two"};
  in.scene = std::string(kScene);
  in.from_screen = from_screen;
  in.time = at("2025-03-04T05:06:07.900Z");
  return in;
}

// The members are set up in the order they are declared: the temporary folder, then the path
// inside it, then the store loaded from that path. Moving one up would use another before it
// exists.
struct Folder {
  test_support::TempDir dir{"diagrams"};
  fs::path path = dir.path() / "diagrams3d";
  diagrams::Store store = diagrams::load_store(path);
  bool exists(std::string_view id, std::string_view ext) const {
    return fs::exists(diagrams::file_path(path, id, ext));
  }
};

// Repeats whole pieces, so a character of several bytes is never split.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(DiagramsStore, RecordFileLayoutAndReading) {
  Diagram d;
  d.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  d.question = "How do gears work?";
  d.title = "Gears";
  d.steps = {"One"};
  // Equal times make a record that was never updated. With no opened_at and no imported_from set,
  // the text below has neither key.
  d.created_at = d.updated_at = at("2025-03-04T05:06:07Z");
  const std::string text = diagrams::record_text(d);
  EXPECT_EQ(text,
            "{\n  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n  \"question\": \"How do gears work?\",\n"
            "  \"title\": \"Gears\",\n  \"steps\": [\n    \"One\"\n  ],\n  \"fromScreen\": false,\n"
            "  \"flat\": false,\n  \"createdAt\": \"2025-03-04T05:06:07Z\",\n"
            "  \"updatedAt\": \"2025-03-04T05:06:07Z\"\n}");
  // Reading gives back an equal record, so the missing keys come back as no value.
  EXPECT_EQ(diagrams::read_diagram(text), d);

  // Left without its braces so that a case can add keys before closing the object.
  const std::string base =
      R"("id":"a","question":"q","title":"t","steps":[],"fromScreen":false,"flat":true,"createdAt":"2025-03-04 07:06:07.5+02:00","updatedAt":"2025-03-04T05:06:07Z")";
  struct Case {
    std::string text;
    bool reads;
    const char* why;
  } cases[] = {
      {"{" + base + "}", true, "a blank between date and time, a fraction and an offset"},
      {"{" + base + R"(,"openedAt":"yesterday","extra":1})", true, "an unreadable openedAt is none"},
      {"{" + base + R"(,"openedAt":null,"importedFrom":null})", true, "nulls are none"},
      {R"(["a","q","t",[],false,true,"2025-03-04T05:06:07Z","2025-03-04T05:06:07Z",null,null])", true, "an array"},
      {"{" + base + R"(,"openedAt":5})", false, "openedAt of another type"},
      {"{" + base + R"(,"id":"b"})", false, "a key twice"},
      {"{" + base + "} x", false, "something after the object"},
      {R"({"id":"a","question":"q","title":"t","steps":[],"fromScreen":false,"flat":true,"createdAt":"soon","updatedAt":"2025-03-04T05:06:07Z"})", false, "createdAt is no time"},
      {R"({"id":"a","question":"q","title":"t","steps":[],"fromScreen":false,"createdAt":"2025-03-04T05:06:07Z","updatedAt":"2025-03-04T05:06:07Z"})", false, "no flat"},
      {"{" + std::string(base).replace(base.find("[]"), 2, "[1]") + "}", false, "a step that is no text"},
  };
  // The cases draw the line between forgiven and refused: unknown keys, nulls and an unreadable
  // openedAt still give a record, while a wrong type, a key given twice, a missing field or an
  // unreadable createdAt gives none.
  for (const auto& c : cases) EXPECT_EQ(diagrams::read_diagram(c.text).has_value(), c.reads) << c.why;
  auto read = diagrams::read_diagram("{" + base + "}");
  ASSERT_TRUE(read);
  // 07:06:07.5 at two hours ahead of UTC is 05:06:07.5 in UTC, which is kept as 05:06:07.
  EXPECT_EQ(read->created_at, at("2025-03-04T05:06:07Z")) << "in UTC, the fraction dropped";
  EXPECT_FALSE(diagrams::read_diagram("{" + base + R"(,"openedAt":"yesterday"})")->opened_at);
  // Once set, the two optional fields are written last, openedAt before importedFrom.
  d.opened_at = d.created_at;
  d.imported_from = "h1";
  EXPECT_NE(diagrams::record_text(d).find("\"openedAt\": \"2025-03-04T05:06:07Z\",\n  \"importedFrom\": \"h1\"\n}"),
            std::string::npos);
}

TEST(DiagramsStore, IdsAndTitles) {
  // An id becomes part of a file name, so ASCII letters, digits and hyphens pass and dots,
  // slashes, underscores and accented letters don't. The length may be 1 to 64: 64 letters pass
  // and 65 fail.
  for (auto [id, valid] : std::initializer_list<std::pair<std::string, bool>>{
           {"a", true}, {"A-0-z", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
           {"", false}, {"a_b", false}, {"a.b", false}, {"\xC3\xA9t\xC3\xA9", false}, {"../x", false}})
    EXPECT_EQ(diagrams::is_valid_id(id), valid) << id;
  Folder f;
  // The look-ups by id refuse a bad one too, even "../diagrams3d/x", which would lead back into
  // the very same folder.
  EXPECT_FALSE(diagrams::read_scene(f.path, "a.b"));
  EXPECT_FALSE(diagrams::has_picture(f.path, "../diagrams3d/x"));

  Diagram d;
  struct Case {
    std::string title, question, shown;
  } cases[] = {
      {"  Two \n  words ", "q", "Two words"},
      {" \t", "  how   do \u00E9clairs rise ", "How do \u00E9clairs rise"},
      {"", "\u00E9clairs", "\u00C9clairs"},
      {" ", " ", "3D diagram"},
  };
  // The title wins if it has more than blanks in it, then the question with its first letter
  // raised, then a fixed name. The raising works on characters beyond ASCII as well.
  for (const auto& c : cases) {
    d.title = c.title;
    d.question = c.question;
    EXPECT_EQ(diagrams::display_title(d), c.shown) << c.title << "|" << c.question;
  }
  // -1500 ms is -1.5 s. Rounding down gives -2 s, which is 23:59:58, where cutting towards zero
  // would give 23:59:59.
  EXPECT_EQ(diagrams::time_from_millis(-1500), at("1969-12-31T23:59:58Z")) << "rounded down";
  EXPECT_EQ(diagrams::to_millis(at("2025-03-04T05:06:07.999Z")), 1741064767000);
}

TEST(DiagramsStore, CommitCutsAndCollapses) {
  Folder f;
  auto in = input(std::string(5000, 'q'), "  two \n\t  words  ");
  in.steps.clear();
  // 25 steps against a limit of 20, the first with 130 characters against a limit of 120, and the
  // others with blanks to collapse.
  for (int i = 0; i < 25; ++i) in.steps.push_back(i == 0 ? std::string(130, 's') : " a   b ");
  auto d = diagrams::commit(f.store, in);
  ASSERT_TRUE(d);
  // The question is cut at 4000 characters; the title above is short and has just its blanks
  // collapsed.
  EXPECT_EQ(d->question.size(), 4000u);
  EXPECT_EQ(d->title, "two words");
  ASSERT_EQ(d->steps.size(), 20u);
  EXPECT_EQ(d->steps[0].size(), 120u);
  EXPECT_EQ(d->steps[1], "a b");
  EXPECT_EQ(d->created_at, at("2025-03-04T05:06:07Z")) << "whole seconds";
  EXPECT_EQ(d->id.size(), 36u);
  EXPECT_EQ(d->id, diagrams::cut_chars(d->id, 36));
  EXPECT_EQ(slurp(diagrams::file_path(f.path, d->id, "js")), kScene) << "the scene as given";
  // The record returned and the one on disk must say the same, or the diagram would change at the
  // next start.
  EXPECT_EQ(slurp(diagrams::file_path(f.path, d->id, "json")), diagrams::record_text(*d));

  // Each of these characters takes two bytes in UTF-8. The limit of 160 characters leaves 320
  // bytes, and a cut by bytes would leave 80 characters.
  auto long_title = input("other", repeat("\u00E9", 200));
  EXPECT_EQ(diagrams::commit(f.store, long_title)->title, repeat("\u00E9", 160)) << "characters, not bytes";
  auto blank = input("blank");
  // A scene of nothing but blanks is refused, and the list keeps the two diagrams committed before
  // it.
  blank.scene = " \n\t ";
  EXPECT_FALSE(diagrams::commit(f.store, blank));
  EXPECT_EQ(f.store.list.size(), 2u);
}

TEST(DiagramsStore, TheSameQuestionUpdatesTheDiagram) {
  Folder f;
  auto first = diagrams::commit(f.store, input("How do gears work"));
  ASSERT_TRUE(first);
  // Set directly in the list, because the update has to carry over values that its input doesn't
  // hold.
  f.store.list.front().opened_at = at("2025-03-05T00:00:00Z");
  f.store.list.front().imported_from = "h1";
  ASSERT_TRUE(diagrams::save_picture(f.store, first->id, "\xFF\xD8jpeg"));

  // Case, extra blanks and question marks at the end don't count in the comparison, so this is the
  // question of the first diagram.
  auto again = input("  how DO   gears work?? ", "");
  again.time = at("2025-04-01T00:00:00Z");
  // The record already has an origin, so this later one must not replace it.
  again.imported_from = "ignored";
  auto second = diagrams::commit(f.store, again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_EQ(second->updated_at, at("2025-04-01T00:00:00Z"));
  EXPECT_EQ(second->opened_at, at("2025-03-05T00:00:00Z"));
  EXPECT_EQ(second->imported_from, "h1");
  EXPECT_EQ(second->title, "Gears") << "an empty new title keeps the old one";
  // The new wording is stored as given: the blanks are left out for the comparison and not in the
  // record.
  EXPECT_EQ(second->question, "  how DO   gears work?? ");
  EXPECT_FALSE(f.exists(first->id, "jpg")) << "the old picture showed the old scene";
  EXPECT_EQ(f.store.list.size(), 1u);

  // From the screen: never merged, and never matched later.
  auto screen = diagrams::commit(f.store, input("How do gears work", "Screen", true));
  ASSERT_TRUE(screen);
  EXPECT_NE(screen->id, first->id);
  EXPECT_EQ(diagrams::find_by_question(f.store.list, "how do gears work")->id, first->id);
  // Removes the first diagram wherever it stands of the two. What is left is the screen one, which
  // must not be found even when nothing else could match.
  f.store.list.erase(f.store.list.begin() + (f.store.list[0].id == first->id ? 0 : 1));
  EXPECT_EQ(diagrams::find_by_question(f.store.list, "how do gears work"), nullptr);
}

TEST(DiagramsStore, AFailedUpdateKeepsTheOldPicture) {
  Folder f;
  auto first = diagrams::commit(f.store, input("Gears"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(diagrams::save_picture(f.store, first->id, "\xFF\xD8old"));
  // A folder where the scene file goes makes the write fail.
  fs::remove(diagrams::file_path(f.path, first->id, "js"));
  // The record and the picture stay in place, so the update gets as far as writing the scene and
  // fails there.
  fs::create_directory(diagrams::file_path(f.path, first->id, "js"));
  // Differs from the stored question in case alone, so this is an update and not a new diagram.
  EXPECT_FALSE(diagrams::commit(f.store, input("gears")));
  // The old picture may be dropped only after the new scene is written. Otherwise a failed update
  // would leave the old diagram without one.
  EXPECT_EQ(slurp(diagrams::file_path(f.path, first->id, "jpg")), "\xFF\xD8old");
  EXPECT_EQ(f.store.list.size(), 1u);
}

TEST(DiagramsStore, OrderIsNewestFirstAndStable) {
  Folder f;
  std::vector<std::string> ids;
  // All three get the same time, so nothing but the order of the commits can tell them apart.
  for (const char* q : {"a", "b", "c"}) ids.push_back(diagrams::commit(f.store, input(q))->id);
  auto newer = input("d");
  newer.time = at("2026-01-01T00:00:00Z");
  const std::string d = diagrams::commit(f.store, newer)->id;
  std::vector<std::string> order;
  for (const auto& x : f.store.list) order.push_back(x.id);
  // The newer one goes first, and equal times keep the order in which they came.
  EXPECT_EQ(order, (std::vector<std::string>{d, ids[0], ids[1], ids[2]}));
  // Sorting again must not shuffle the records with equal times.
  diagrams::sort_list(f.store.list);
  EXPECT_EQ(f.store.list[1].id, ids[0]);
}

TEST(DiagramsStore, CaseBlindLookUpsTouchTheRecordsOwnFiles) {
  Folder f;
  auto d = diagrams::commit(f.store, input("Gears"));
  ASSERT_TRUE(d);
  const std::string upper = notes::text::upper(d->id);
  // An id made of digits alone would have no other spelling, and the checks below would then prove
  // nothing.
  ASSERT_NE(upper, d->id);
  EXPECT_EQ(diagrams::find_by_id(f.store.list, upper)->id, d->id);
  EXPECT_FALSE(diagrams::save_picture(f.store, upper, "\xFF\xD8")) << "only the exact id";
  EXPECT_FALSE(fs::exists(diagrams::file_path(f.path, upper, "jpg")));
  ASSERT_TRUE(diagrams::save_picture(f.store, d->id, "\xFF\xD8"));
  // Removing by the other spelling has to delete the files under the record's own id. On a
  // case-sensitive file system, deleting by the given spelling would miss them, and the diagram
  // would be back after loading.
  diagrams::remove_ids(f.store, {upper});
  EXPECT_TRUE(f.store.list.empty());
  for (auto ext : {"json", "js", "jpg"}) EXPECT_FALSE(f.exists(d->id, ext)) << ext;
  EXPECT_TRUE(diagrams::load_store(f.path).list.empty()) << "nothing comes back at the next start";
}

TEST(DiagramsStore, LoadingTakesOnlyRecordsNamedByTheirIdWithAScene) {
  Folder f;
  auto kept = diagrams::commit(f.store, input("kept"));
  auto no_scene = diagrams::commit(f.store, input("no scene"));
  auto copied = diagrams::commit(f.store, input("copied"));
  ASSERT_TRUE(kept && no_scene && copied);
  // A record without its scene has nothing to play, so loading leaves it out.
  fs::remove(diagrams::file_path(f.path, no_scene->id, "js"));
  // A copy of a record under another name would bring it back after its delete.
  fs::copy_file(diagrams::file_path(f.path, copied->id, "json"), f.path / "copy-of-it.json");
  diagrams::remove_ids(f.store, {copied->id});
  // The scene is put back after the delete, so a missing scene can't be the reason the copied
  // record is refused. Its name, which isn't its id, has to be.
  spit(diagrams::file_path(f.path, copied->id, "js"), kScene);
  spit(f.path / "broken.json", "{");
  // A valid record under a name that isn't its id, which would otherwise list the kept diagram a
  // second time.
  spit(f.path / "other.JSON", diagrams::record_text(*kept));
  auto loaded = diagrams::load_store(f.path);
  ASSERT_EQ(loaded.list.size(), 1u);
  EXPECT_EQ(loaded.list[0], *kept);
}

TEST(DiagramsImport, BringsTheHistorysRecent3dAnswersOverOnce) {
  Folder f;
  history::Store h;
  h.folder = f.dir.path() / "history";
  fs::create_directories(h.folder);
  // Writes the answer file and adds the matching entry, since an import needs both: the entry for
  // the facts and the file for the scene.
  auto entry = [&](std::string id, std::string question, bool hq, bool picture, std::int64_t shown,
                   std::string answer = std::string(kScene)) {
    history::SavedAnswer e;
    e.id = id;
    e.question = question;
    e.high_quality = hq;
    e.has_picture = picture;
    e.title = "T " + id;
    // Ends in half a second, which the diagram's creation time drops.
    e.created = 1'700'000'000'500;
    e.last_shown = shown;
    spit(history::answer_path(h.folder, id), answer);
    h.entries.push_back(e);
  };
  entry("e1", "How do gears work?", true, false, 10);
  entry("e2", "how do GEARS work", true, false, 5);  // less recently shown: this one comes over
  // These two share a question like e1 and e2, but they have pictures, so both come over as
  // diagrams of their own.
  entry("e3", "A lever", true, true, 7);
  entry("e4", "A lever", true, true, 8);
  entry("e5", "Flat", true, false, 9, "{\"t\":\"scene\"}\n");
  entry("e6", "Quick", false, false, 11);
  entry("e7", "Card", true, false, 12);
  // Marks e7, the entry added last, so this line has to follow directly after it.
  h.entries.back().notebook = true;

  // Three of seven: e1 gives way to e2, e5 is a drawing, e6 isn't a 3D answer and e7 belongs to a
  // notebook.
  EXPECT_EQ(diagrams::import_from_history(f.store, h), 3u);
  std::set<std::string> from;
  for (const auto& d : f.store.list) from.insert(d.imported_from.value_or(""));
  EXPECT_EQ(from, (std::set<std::string>{"e2", "e3", "e4"}));
  const Diagram* gears = diagrams::find_by_question(f.store.list, "how do gears work");
  ASSERT_TRUE(gears);
  // 1700000000500 ms is 1700000000 whole seconds, which is this time.
  EXPECT_EQ(gears->created_at, at("2023-11-14T22:13:20Z"));
  EXPECT_TRUE(fs::exists(f.path / diagrams::kMarkerName));

  // With one diagram deleted and one answer new, a second import would show in the count. It must
  // neither bring back what the user deleted nor add the new answer.
  diagrams::remove_ids(f.store, {gears->id});
  entry("e8", "New since", true, false, 20);
  EXPECT_EQ(diagrams::import_from_history(f.store, h), 0u) << "the marker is there";
}

TEST(DiagramsImport, TheMarkerWaitsUntilEveryAnswerCameOver) {
  Folder f;
  history::Store h;
  h.folder = f.dir.path() / "history";
  fs::create_directories(h.folder);
  history::SavedAnswer e;
  e.id = "e1";
  e.question = "Gears";
  e.high_quality = true;
  e.created = 1'700'000'000'000;
  spit(history::answer_path(h.folder, "e1"), kScene);
  h.entries.push_back(e);
  // A folder so deep that the marker's name still fits in a path but a diagram's file name
  // ("<36-character id>.js.tmp") does not: every commit fails, the marker could be written.
  fs::path deep = f.dir.path();
  while (deep.string().size() + 1 + 200 < 4064) deep /= std::string(200, 'd');
  // Fills the path up to exactly 4064 bytes, the 1 being the slash. A slash and the 43 characters
  // of the temporary name make 4108, over Linux's limit of 4096. The loop leaves at most 200
  // characters for this part, which a single folder name can hold.
  deep /= std::string(4064 - deep.string().size() - 1, 'e');
  ASSERT_TRUE(fs::create_directories(deep));
  // A copy of the store that differs in its folder alone, so f.store stays usable for the import
  // that works.
  auto blocked = f.store;
  blocked.folder = deep;
  EXPECT_EQ(diagrams::import_from_history(blocked, h), 0u);
  EXPECT_FALSE(fs::exists(deep / diagrams::kMarkerName)) << "the next start must try again";
  // Proves that the marker was held back on purpose and didn't just fail to be written.
  ASSERT_TRUE(sync_::write_atomically(deep / diagrams::kMarkerName, "1")) << "the marker itself would fit";
  // The failed import left the history as it was, so a store that can write still gets the answer.
  EXPECT_EQ(diagrams::import_from_history(f.store, h), 1u);
  EXPECT_TRUE(fs::exists(f.path / diagrams::kMarkerName));
}

TEST(DiagramsPacked, BothWays) {
  Diagram d;
  d.steps = {"Unzip", "Copy"};
  d.from_screen = true;
  const std::string text = diagrams::packed_text(d, "code();");
  // The origin is left out when there is none, while the two flags are written even when false.
  EXPECT_EQ(text,
            R"({"brisklet":"diagram3d","version":1,"code":"code();","steps":["Unzip","Copy"],"from_screen":true,"flat":false})");
  auto back = diagrams::read_packed(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->code, "code();");
  EXPECT_EQ(back->steps, d.steps);
  EXPECT_TRUE(back->from_screen);
  d.imported_from = "h1";
  EXPECT_EQ(diagrams::read_packed(diagrams::packed_text(d, "x"))->imported_from, "h1");

  auto minimal = diagrams::read_packed(R"({"brisklet":"diagram3d","code":"c","other":[1]})");
  ASSERT_TRUE(minimal);
  // Just the kind and the code are required. A missing version counts as 1, the steps are empty,
  // the flags are false and unknown keys are ignored.
  EXPECT_EQ(*minimal, (diagrams::Packed{1, "c", {}, false, false, std::nullopt}));
  // The array form goes by position: kind, version, code, steps, from screen, flat, origin.
  EXPECT_TRUE(diagrams::read_packed(R"(["diagram3d",2,"c",["s"],false,true,null])"));
  // Refused are another spelling of the kind, a missing kind or code, a version that is negative
  // or a fraction, a key given twice, a flag that is a number, and text after the object.
  for (const char* bad : {R"({"brisklet":"diagram3D","code":"c"})", R"({"code":"c"})", R"({"brisklet":"diagram3d"})",
                          R"({"brisklet":"diagram3d","code":"c","version":-1})",
                          R"({"brisklet":"diagram3d","code":"c","version":1.5})",
                          R"({"brisklet":"diagram3d","code":"c","code":"d"})",
                          R"({"brisklet":"diagram3d","code":"c","flat":1})", R"({"brisklet":"diagram3d","code":"c"} [])",
                          "not json"})
    EXPECT_FALSE(diagrams::read_packed(bad)) << bad;
}
