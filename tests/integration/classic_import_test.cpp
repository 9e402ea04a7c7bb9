// The one-time import of the classic app's library and preferences, against a classic tree
// that the tests make: what is copied and counted, what is kept, what is reported; the
// preference rules; the property-list reader; the gate, the markers and the check mode.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "harness.hpp"
#include "integration/classic_import.hpp"

namespace {

namespace fs = std::filesystem;
using classic_import::ImportSummary;
using classic_import::SortedJson;
using integration_test::Harness;

// The names have the UUID form that a note folder needs to be taken as one. The first eight
// characters are enough to tell them apart in a problem line: kBroken is reported as "note
// 44444444".
constexpr const char* kRich = "11111111-1111-4111-8111-111111111111";
constexpr const char* kPlain = "22222222-2222-4222-8222-222222222222";
constexpr const char* kOurs = "33333333-3333-4333-8333-333333333333";
constexpr const char* kBroken = "44444444-4444-4444-8444-444444444444";
constexpr const char* kEmpty = "55555555-5555-4555-8555-555555555555";

// Makes the parent folders first and replaces a file that is there. The stream is a temporary, so
// it is flushed and closed before the function returns and the next line can read the file. A
// failed write is not reported here; it shows only in a later expectation.
void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
SortedJson json_of(const fs::path& p) { return SortedJson::parse(slurp(p)); }

// The process id keeps test programs that run side by side apart, and the removal gives an empty
// folder even after an aborted run. A second call with the same name in one process wipes the
// first folder, so every caller needs a name of its own. The folders stay behind after the test.
fs::path scratch(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("classic-import-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A classic library with one of everything, and the edge cases beside them.
void make_classic_tree(const fs::path& c) {
  const fs::path n = c / "Notes";
  // Revision 4 and the time 10:00:00 are the starting values that the converted note is measured
  // against; the keys are deliberately not in sorted order, so a sorted result shows that the file
  // was rewritten.
  spit(n / kRich / "note.json",
       R"({"id":")" + std::string(kRich) +
           R"(","title":"Résumé","hasRichText":true,"revision":4,"updatedAt":"2026-03-01T10:00:00Z"})");
  // Only this note has an RTF body. The word "Bold" is what the test looks for in the converted
  // HTML.
  spit(n / kRich / "content.rtfd" / "TXT.rtf", "{\\rtf1\\ansi {\\b Bold} words}");
  spit(n / kPlain / "note.json", R"({"id":")" + std::string(kPlain) + R"(","title":"Plain","hasRichText":false})");
  spit(n / kPlain / "content.txt", "plain words");
  // This file and the next lie inside a note that is copied, so their absence in the target shows
  // that files are left out one by one and not only by whole folders.
  spit(n / kPlain / "sync-state.data", "classic sync state");
  spit(n / kPlain / ".DS_Store", "finder");
  // The target holds a note with the same id but without a content.txt. If the import merged
  // folders instead of keeping ours whole, the text file below would appear there.
  spit(n / kOurs / "note.json", R"({"id":"classic copy"})");
  spit(n / kOurs / "content.txt", "classic text");
  spit(n / kBroken / "note.json", "{ not json");
  fs::create_directories(n / kEmpty);                               // no note.json
  spit(n / "not-a-note" / "note.json", R"({"id":"x"})");            // not a UUID
  // Of four entries two come over: f1 and f2. One has no id, and f0 is already in the target under
  // another name.
  spit(n / "folders.json", R"([{"id":"f1","name":"Work"},{"name":"no id"},{"id":"f0","name":"dup"},{"id":"f2","name":"Home"}])");
  spit(n / "reminders" / "r1.json", "{}");
  spit(n / "reminders" / "r2.json", "{}");
  // A link that leads out of the tree. It must be reported and not counted, which leaves r1 and r2
  // as the two reminders.
  fs::create_symlink("/etc/passwd", n / "reminders" / "r3.json");
  spit(n / "snippets" / "s1.json", "{}");
  spit(n / "explanations" / "e1.json", "{}");
  // The picture belongs to e1.json, so the two files make one explanation.
  spit(n / "explanations" / "e1.jpg", "jpeg");
  spit(n / "diagrams3d" / "d1.js", "bl.title('x');");
  spit(n / "diagrams3d" / "d1.json", "{}");
  const fs::path h = c / "history";
  // Each entry tests one rule: a1 has its answer file and comes over, a2 has none, ".." is no
  // usable id, and a0 is in the target's index already. That leaves one answer.
  spit(h / "index.json",
       R"([{"id":"a1","question":"one"},{"id":"a2","question":"no answer file"},{"id":"..","question":"bad id"},{"id":"a0","question":"ours"}])");
  spit(h / "a1.answer", "answer one");
  spit(h / "a1.png", "thumb");
  spit(h / "sync-state.data", "state");
  // Only the zip counts as a backup. The text file beside it is still copied, which keeps the
  // count and the copy apart as two separate rules.
  spit(c / "Backups" / "b1.zip", "zip");
  spit(c / "Backups" / "b1.txt", "not counted");
}

// What this side holds already.
void make_target(const fs::path& t) {
  // Each item here clashes by id with one in the classic tree but differs in content, so the text
  // that is left afterwards tells which side won.
  spit(t / "Notes" / kOurs / "note.json", R"({"id":"ours"})");
  spit(t / "Notes" / "folders.json", R"([{"id":"f0","name":"Mine"}])");
  spit(t / "history" / "index.json", R"([{"id":"a0","question":"ours"}])");
  spit(t / "history" / "a0.answer", "ours");
}

TEST(ClassicData, CopiesWhatIsMissingCountsItAndReportsWhatItPassedOver) {
  const auto c = scratch("tree"), t = scratch("target");
  make_classic_tree(c);
  make_target(t);
  ImportSummary s;
  classic_import::import_classic_data(c, t, s);

  EXPECT_EQ(s.notes, 2u);  // rich and plain; ours kept, broken reported, the rest not notes
  EXPECT_EQ(s.formatted, 1u);
  EXPECT_EQ(s.folders, 2u);
  EXPECT_EQ(s.reminders, 2u);
  EXPECT_EQ(s.snippets, 1u);
  EXPECT_EQ(s.explanations, 1u);
  EXPECT_EQ(s.diagrams, 1u);
  EXPECT_EQ(s.answers, 1u);
  EXPECT_EQ(s.backups, 1u);
  // The list is compared whole and in order, notes before reminders. So it also proves that the
  // folder without note.json, the folder that is no UUID and the history entry without an answer
  // are passed over in silence.
  EXPECT_EQ(s.problems, (std::vector<std::string>{"note 44444444: note.json unreadable",
                                                  "Notes/reminders/r3.json: a link, not followed"}));

  // A converted note: its HTML, and a revision and time after the classic one.
  const auto rich = t / "Notes" / kRich;
  EXPECT_NE(slurp(rich / "content.html").find("Bold"), std::string::npos);
  const auto note = json_of(rich / "note.json");
  // The classic note had revision 4 and the time 10:00:00; one step on each gives 5 and 10:00:01,
  // so the converted note counts as newer than its source.
  EXPECT_EQ(note["revision"], 5);
  EXPECT_EQ(note["updatedAt"], "2026-03-01T10:00:01Z");
  EXPECT_EQ(note["title"], "Résumé");
  EXPECT_EQ(slurp(rich / "note.json").substr(0, 4), "{\n  ");  // pretty, keys sorted
  // In the classic file "id" came before "hasRichText"; sorted by key it comes after.
  EXPECT_LT(slurp(rich / "note.json").find("\"hasRichText\""), slurp(rich / "note.json").find("\"id\""));

  EXPECT_EQ(slurp(t / "Notes" / kPlain / "content.txt"), "plain words");
  EXPECT_FALSE(fs::exists(t / "Notes" / kPlain / "sync-state.data"));
  EXPECT_FALSE(fs::exists(t / "Notes" / kPlain / ".DS_Store"));
  EXPECT_EQ(slurp(t / "Notes" / kOurs / "note.json"), R"({"id":"ours"})");
  EXPECT_FALSE(fs::exists(t / "Notes" / kOurs / "content.txt"));  // nothing added to our note
  EXPECT_FALSE(fs::exists(t / "Notes" / "not-a-note"));
  EXPECT_FALSE(fs::exists(t / "Notes" / kEmpty));
  EXPECT_FALSE(fs::exists(t / "Notes" / "reminders" / "r3.json"));
  EXPECT_TRUE(fs::exists(t / "Notes" / "diagrams3d" / "d1.json"));  // copied, not counted

  // Our own entries keep their place at the front and the new ones follow in classic order. The
  // name "Mine" shows that f0 was not overwritten by the classic "dup".
  const auto folders = json_of(t / "Notes" / "folders.json");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0]["name"], "Mine");
  EXPECT_EQ(folders[1]["id"], "f1");
  EXPECT_EQ(folders[2]["id"], "f2");

  const auto index = json_of(t / "history" / "index.json");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0]["id"], "a0");
  EXPECT_EQ(index[1]["id"], "a1");
  // The thumbnail travels with its answer although only the answer is counted.
  EXPECT_TRUE(fs::exists(t / "history" / "a1.png"));
  EXPECT_FALSE(fs::exists(t / "history" / "sync-state.data"));
  EXPECT_TRUE(fs::exists(t / "Backups" / "b1.txt"));

  // Nothing half-written is left behind.
  for (const auto& e : fs::recursive_directory_iterator(t))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

  // A second run over the same trees brings nothing and rewrites nothing.
  const auto folders_text = slurp(t / "Notes" / "folders.json");
  // A fresh summary, so the zeros below speak for the second run alone. The counts are unsigned,
  // so their sum is zero only if no single one rose.
  ImportSummary again;
  classic_import::import_classic_data(c, t, again);
  EXPECT_EQ(again.notes + again.folders + again.reminders + again.answers + again.backups, 0u);
  // The text is compared and not the parsed value, so a rewrite that only changed the layout or
  // the order would fail too.
  EXPECT_EQ(slurp(t / "Notes" / "folders.json"), folders_text);
}

TEST(ClassicData, TheMergedHistoryCountsOnlyWhatItsIndexKeeps) {
  const auto c = scratch("history"), t = scratch("history-target");
  std::string ours = "[", theirs = "[";
  // The doubled braces are fmt's escape for a literal brace: i = 0 gives {"id":"o0"}. The comma
  // goes before every entry but the first, which keeps the array valid once the closing bracket is
  // added.
  for (int i = 0; i < 199; ++i) ours += (i ? "," : "") + fmt::format(R"({{"id":"o{}"}})", i);
  // Every classic entry gets an answer file, so none is dropped for lack of one. 199 + 3 = 202
  // entries, and the cut to 200 drops two of the classic three, which is why the count must be
  // taken after the cut.
  for (int i = 0; i < 3; ++i) {
    theirs += (i ? "," : "") + fmt::format(R"({{"id":"c{}"}})", i);
    spit(c / "history" / fmt::format("c{}.answer", i), "answer");
  }
  spit(t / "history" / "index.json", ours + "]");
  spit(c / "history" / "index.json", theirs + "]");
  ImportSummary s;
  classic_import::import_classic_data(c, t, s);
  EXPECT_EQ(json_of(t / "history" / "index.json").size(), 200u);
  EXPECT_EQ(s.answers, 1u);  // three appended, one kept under the limit of 200
}

TEST(ClassicData, CopyingNeverReplacesAFileAndALookUpThatFailsKeepsTheName) {
  const auto c = scratch("copy"), t = scratch("copy-target");
  spit(c / "a.json", "classic");
  // The target has no b.json but does have a b.json.tmp, so the copy must go through while that
  // name is occupied. The inner folder repeats the case one level down.
  spit(c / "b.json", "classic");
  spit(c / "inner" / "c.json", "classic");
  spit(t / "a.json", "ours");
  // Files of the user's own that only look like the names of half-copied files.
  spit(t / "b.json.tmp", "ours too");
  spit(t / "inner" / "c.json.tmp", "ours as well");
  auto n = classic_import::copy_new_files(c, t, ".json");
  ASSERT_TRUE(n) << n.error();
  // The count covers files with the given ending directly in the source folder that were really
  // copied: a.json existed, so it is not in it.
  EXPECT_EQ(*n, 1u);  // b.json; inner/c.json is copied but not in this folder
  EXPECT_EQ(slurp(t / "a.json"), "ours");
  EXPECT_EQ(slurp(t / "b.json"), "classic");
  EXPECT_EQ(slurp(t / "b.json.tmp"), "ours too");
  EXPECT_EQ(slurp(t / "inner" / "c.json"), "classic");
  EXPECT_EQ(slurp(t / "inner" / "c.json.tmp"), "ours as well");
  std::size_t names = 0;
  // Adds one for each regular file and nothing for a folder. The five are a.json, b.json,
  // b.json.tmp, inner/c.json and inner/c.json.tmp.
  for (const auto& e : fs::recursive_directory_iterator(t)) names += e.is_regular_file();
  EXPECT_EQ(names, 5u) << "no temporary file of the copy is left";
  // A source folder that does not exist is no error but a copy of nothing.
  EXPECT_EQ(*classic_import::copy_missing(c / "missing", t), 0u);
}

// ---- Preferences -------------------------------------------------------------------------

TEST(ClassicPreferences, RulesAsTheyCarryOver) {
  // One row of the table: the classic values, how many settings they must change by the import's
  // own count, a check on the result, and the words shown on failure.
  struct Case {
    SortedJson prefs;
    std::uint64_t count;
    std::function<bool(const settings::Settings&)> holds;
    const char* what;
  };
  using S = settings::Settings;
  // A refused value counts 0 and leaves the default, so those rows rest on the defaults of
  // Settings (540 minutes, 10 minutes, 7 backups, route "ask") and must change with them. The
  // count is of settings, not keys: openMode and openOnHover together give 1, since both feed
  // notchOpen. The edges are inclusive at zero, so 0 minutes is taken while 1440 is not, and a
  // size of 17.6 is rounded to 18.
  const std::vector<Case> cases = {
      {{{"hotKey.newNote", R"({"keyCode":45,"modifiers":2304})"}}, 0,
       [](const S& s) { return !s.newNoteShortcut; }, "the default shortcut is not carried"},
      {{{"hotKey.newNote", R"({"keyCode":45,"modifiers":4352})"}}, 1,
       [](const S& s) { return s.newNoteShortcut == "Control+Super+KeyN"; }, "another shortcut is"},
      {{{"hotKey.explain", R"({"keyCode":200,"modifiers":2048})"}}, 0,
       [](const S& s) { return !s.askShortcut; }, "an unknown key code"},
      {{{"hotKey.explain", R"({"keyCode":14,"modifiers":0})"}}, 0,
       [](const S& s) { return !s.askShortcut; }, "no modifier"},
      {{{"reminder.defaultMinutes", 1440}}, 0, [](const S& s) { return s.reminderMinutes == 540; }, "1440 minutes"},
      {{{"reminder.defaultMinutes", 0}}, 1, [](const S& s) { return s.reminderMinutes == 0; }, "0 minutes"},
      {{{"reminder.snoozeMinutes", "5"}}, 0, [](const S& s) { return s.snoozeMinutes == 10; }, "a text for a number"},
      {{{"notch.lastRoute", "list"}}, 1, [](const S& s) { return s.notchRoute == "notes"; }, "list is notes"},
      {{{"notch.lastRoute", "note:66666666-6666-4666-8666-666666666666"}}, 1,
       [](const S& s) { return s.notchRoute == "note:66666666-6666-4666-8666-666666666666"; }, "a note route"},
      {{{"notch.lastRoute", "note:../x"}}, 0, [](const S& s) { return s.notchRoute == "ask"; }, "a bad note route"},
      {{{"openOnHover", false}}, 1, [](const S& s) { return s.notchOpen == "clickOnly"; }, "hover decides"},
      {{{"notch.openMode", "dwell2s"}, {"openOnHover", false}}, 1,
       [](const S& s) { return s.notchOpen == "dwell2s"; }, "the mode wins"},
      {{{"onboardingShown", false}}, 0, [](const S& s) { return !s.tourShown; }, "only true is carried"},
      {{{"editorFontStyle", "comic"}, {"editorFontSize", 40.0}}, 1,
       [](const S& s) { return s.editorFont == "system" && s.editorFontSize == 14; }, "an unknown style"},
      {{{"editorFontSize", 17.6}}, 1, [](const S& s) { return s.editorFontSize == 18; }, "a size alone"},
      {{{"notionParentPageID", "abc"}}, 1,
       [](const S& s) { return s.notionPageId == "abc" && !s.notionPageName; }, "a page without its name"},
      {{{"backupsToKeep", 101}}, 0, [](const S& s) { return s.backupsToKeep == 7; }, "101 backups"},
      {{{"dockIcon", "sometimes"}}, 0, [](const S& s) { return s.dockIcon == "always"; }, "an unknown dock policy"},
      {{{"markWithCommand", false}, {"hotKeysEnabled", false}, {"autoBackup", false}}, 3,
       [](const S& s) { return !s.markWithDrag && !s.shortcutsOn && !s.autoBackup; }, "switches"},
  };
  for (const auto& c : cases) {
    std::map<std::string, SortedJson> values;
    // The table writes its values as one JSON object; the import looks them up by key in a map,
    // the same shape in which the defaults reader hands them over.
    for (auto& [k, v] : c.prefs.items()) values[k] = v;
    // New for each row, so no row sees a setting that an earlier one changed.
    settings::Settings s;
    // The call inside this expectation fills `s`, so it has to come before the check of the row's
    // condition.
    EXPECT_EQ(classic_import::apply_classic_preferences(classic_import::lookup_in(values), s), c.count) << c.what;
    EXPECT_TRUE(c.holds(s)) << c.what;
  }
}

// A binary property list as the classic app's defaults write it.
void write_plist(const fs::path& file, plist_t root) {
  char* bin = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  spit(file, std::string(bin, length));
  plist_to_bin_free(bin);
  plist_free(root);
}

TEST(ClassicPreferences, TheDefaultsFileIsReadByKindAndBadFilesAreReported) {
  const auto dir = scratch("plist");
  plist_t root = plist_new_dict();
  // An item set in a dictionary belongs to it from then on, so freeing the root is enough and the
  // items are not freed one by one.
  plist_dict_set_item(root, "hotKeysEnabled", plist_new_bool(0));
  plist_dict_set_item(root, "reminder.defaultMinutes", plist_new_uint(480));
  plist_dict_set_item(root, "editorFontSize", plist_new_real(15.0));
  plist_dict_set_item(root, "notchSize", plist_new_string("large"));
  const std::string hot = R"({"keyCode":45,"modifiers":4352})";
  // The shortcut is stored as raw data and not as a string, yet it must come out as the same JSON
  // text that the shortcut rule takes.
  plist_dict_set_item(root, "hotKey.newNote", plist_new_data(hot.data(), hot.size()));
  plist_dict_set_item(root, "updaterQuietRelaunchAt", plist_new_date(0, 0));
  plist_dict_set_item(root, "sortOrder", plist_new_uint(3));  // a number where a text belongs
  plist_dict_set_item(root, "unknown", plist_new_string("x"));
  write_plist(dir / "good.plist", root);

  // The table tells the reader which keys to look for and which kind of value each must have.
  const auto got = platform::classic_macos::read_defaults_file(dir / "good.plist", classic_import::preference_table());
  EXPECT_EQ(got.problem, "");
  EXPECT_EQ(got.values.at("hotKeysEnabled"), false);
  EXPECT_EQ(got.values.at("reminder.defaultMinutes"), 480);
  EXPECT_EQ(got.values.at("editorFontSize"), 15.0);
  EXPECT_EQ(got.values.at("notchSize"), "large");
  EXPECT_EQ(got.values.at("hotKey.newNote"), hot);
  // The file was given second 0 of the property-list clock, which starts in 2001. The reader
  // answers in seconds since 1970, and 978307200 lies between the two.
  EXPECT_EQ(got.values.at("updaterQuietRelaunchAt"), 978307200.0);
  // A value of the wrong kind and a key outside the table are left out without a word: the problem
  // text above stays empty.
  EXPECT_FALSE(got.values.contains("sortOrder"));
  EXPECT_FALSE(got.values.contains("unknown"));

  plist_t list = plist_new_array();
  write_plist(dir / "array.plist", list);
  spit(dir / "junk.plist", "not a property list at all");
  // The link leads to the file that was read without trouble above, so only its being a link can
  // be the reason for the refusal.
  fs::create_symlink(dir / "good.plist", dir / "link.plist");
  struct Bad {
    const char* file;
    const char* problem;
  };
  // A missing file is the one case without a message: no preferences were ever saved, which is
  // nothing to report. In all four cases no value comes back, not even in part.
  for (const Bad& b : {Bad{"array.plist", "preferences: array.plist does not hold a dictionary"},
                       Bad{"junk.plist", "preferences: junk.plist is not a property list"},
                       Bad{"link.plist", "preferences: link.plist is a link and was not followed"},
                       Bad{"missing.plist", ""}}) {
    const auto r = platform::classic_macos::read_defaults_file(dir / b.file, classic_import::preference_table());
    EXPECT_EQ(r.problem, b.problem) << b.file;
    EXPECT_TRUE(r.values.empty()) << b.file;
  }
}

// A binary property list made byte by byte: `objects` laid out in order, then the offset
// table and the trailer, with `size`-byte offsets and references.
std::string binary_plist(const std::vector<std::string>& objects, std::size_t size) {
  // Writes `v` as `n` bytes with the highest first, filling from the end: be(258, 2) gives the
  // bytes 1 and 2. Higher bits that do not fit are lost, so the caller must choose `n` large
  // enough.
  auto be = [](std::uint64_t v, std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t k = n; k-- > 0; v >>= 8) out[k] = static_cast<char>(v & 0xFF);
    return out;
  };
  // Offsets count from the start of the file, header included, so the first object lies at 8.
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const std::uint64_t table = out.size();
  for (auto at : offsets) out += be(at, size);
  // The trailer is 32 bytes: six zeros, the width of an offset, the width of a reference, then
  // three numbers of eight bytes for the object count, the root's index and the table's place. The
  // root is fixed at index 0, so the dictionary must be the first of `objects`.
  out += std::string(6, '\0');
  out += static_cast<char>(size);
  out += static_cast<char>(size);
  out += be(objects.size(), 8) + be(0, 8) + be(table, 8);
  return out;
}

// Arrays nested `depth` levels (the innermost one empty) under a dictionary's key "k".
std::string nested_binary(std::size_t depth) {
  // Two bytes reach only 65535 objects; the deep case needs 400000, hence four.
  const std::size_t size = 4;
  auto ref = [&](std::uint64_t v) {
    std::string out(size, '\0');
    for (std::size_t k = size; k-- > 0; v >>= 8) out[k] = static_cast<char>(v & 0xFF);
    return out;
  };
  std::vector<std::string> objects;
  // A dictionary of one pair holds the key's reference first, then the value's. So the key must be
  // object 1 and the outermost array object 2.
  objects.push_back("\xD1" + ref(1) + ref(2));  // {"k": object 2}
  objects.push_back("\x51k");                    // "k"
  // The new array gets the index objects.size(), and its only element is the one after it. With
  // depth 3, object 2 refers to 3, 3 refers to 4, and 4 is the empty array added after the loop.
  // Writing i + 1 < depth instead of subtracting keeps a depth of 0 from wrapping round.
  for (std::size_t i = 0; i + 1 < depth; ++i) objects.push_back("\xA1" + ref(objects.size() + 1));
  objects.push_back("\xA0");
  return binary_plist(objects, size);
}

std::string nested_xml(std::size_t depth) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  for (std::size_t i = 0; i < depth; ++i) out += "<array>";
  for (std::size_t i = 0; i < depth; ++i) out += "</array>";
  // A known key comes after the nested arrays, so reading it back proves that the reader got past
  // them.
  return out + "<key>notchSize</key><string>large</string></dict></plist>";
}

// A preferences file nested far deeper than any is, within the size limit, is refused before
// it is parsed (libplist recurses once a level and would run out of stack); the usual depths
// and libplist's own XML still read, in both forms.
TEST(ClassicPreferences, ADeeplyNestedDefaultsFileIsRefusedAndNormalOnesRead) {
  const auto dir = scratch("deep-plist");
  struct Case {
    const char* file;
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"deep.plist", nested_xml(200000), "preferences: deep.plist is nested too deeply"},
      {"deep-bin.plist", nested_binary(400000), "preferences: deep-bin.plist is nested too deeply"},
      {"wide.plist", nested_xml(100), ""},
      {"wide-bin.plist", nested_binary(100), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The deep files come to about 3.0 and 3.6 million bytes. Staying below this bound makes sure
    // that it is the depth that is refused and not the size.
    ASSERT_LT(c.bytes.size(), 8u << 20);
    spit(dir / c.file, c.bytes);
    const auto got = platform::classic_macos::read_defaults_file(dir / c.file, classic_import::preference_table());
    EXPECT_EQ(got.problem, c.problem);
    // Only the XML builder adds notchSize; the binary form holds nothing but the key "k", so at()
    // would throw there.
    if (std::string_view(c.file) == "wide.plist") {
      EXPECT_EQ(got.values.at("notchSize"), "large");
    }
  }

  // Objects shared so that the tree would hold 2^40 nodes: refused, not expanded.
  std::vector<std::string> objects;
  // References of one byte: the key is object 1, the value object 2. None of them is 0, which
  // would end the literal early when the string is made from it.
  objects.push_back(std::string("\xD1\x01\x02"));
  objects.push_back("\x51k");
  for (int i = 0; i < 40; ++i) {
    // Both elements of an array name the same next object, so each level doubles the paths: 40
    // levels give 2^40 from a file of under 200 bytes of objects. The indexes end at 42 and fit in
    // one byte.
    const char next = static_cast<char>(objects.size() + 1);
    objects.push_back(std::string("\xA2") + next + next);
  }
  objects.push_back("\xA0");
  // With a width of 1 every offset must stay below 256; the objects end at byte 134.
  spit(dir / "shared.plist", binary_plist(objects, 1));
  EXPECT_EQ(platform::classic_macos::read_defaults_file(dir / "shared.plist", classic_import::preference_table()).problem,
            "preferences: shared.plist is nested too deeply");

  // libplist's own XML, document type and all, reads as its binary form does.
  plist_t root = plist_new_dict();
  // The angle brackets and the ampersand have to be escaped in XML and the last letter takes two
  // bytes in UTF-8, so the text comes back equal only if both are handled.
  plist_dict_set_item(root, "notchSize", plist_new_string("large <&> \xC3\xBC"));
  plist_dict_set_item(root, "editorFontSize", plist_new_real(15.0));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  spit(dir / "libplist.plist", std::string(xml, length));
  // The text was copied into the file first; after this the buffer is gone.
  plist_to_xml_free(xml);
  plist_free(root);
  const auto got = platform::classic_macos::read_defaults_file(dir / "libplist.plist", classic_import::preference_table());
  EXPECT_EQ(got.problem, "");
  EXPECT_EQ(got.values.at("notchSize"), "large <&> \xC3\xBC");
  EXPECT_EQ(got.values.at("editorFontSize"), 15.0);
}

// ---- Start and check mode ----------------------------------------------------------------

struct Hooked {
  // Stands in for what the import asks of its surroundings. An empty `classic` means that there is
  // no classic data folder, an empty `env` that the switch is not set.
  std::optional<fs::path> classic;
  bool bundled = false;
  std::optional<std::string> env;
  std::map<std::string, SortedJson> prefs;
  // The functions hold a pointer to this object and read its fields when called. So a field
  // changed later is seen by hooks already handed out, and the object must outlive them.
  classic_import::Hooks hooks() {
    classic_import::Hooks h;
    h.is_bundled_app = [this] { return bundled; };
    h.environment_switch = [this] { return env; };
    h.classic_dir = [this] { return classic; };
    h.read_defaults = [this] { return platform::classic_macos::ClassicDefaults{prefs, ""}; };
    return h;
  }
};

// The settings file and its cache are shared by the whole test program, so both are cleared before
// and after each test. A test's Harness lives in its body and is gone before the clearing at the
// end.
class ClassicStart : public ::testing::Test {
 protected:
  void SetUp() override { integration_test::fresh_store(); }
  void TearDown() override { integration_test::fresh_store(); }
};

TEST_F(ClassicStart, TheGate) {
  const auto data = scratch("gate");
  Hooked k;
  struct Case {
    bool bundled;
    std::optional<std::string> env;
    bool marker;
    bool runs;
  };
  // The import runs in the bundled app or with the switch set to exactly "1"; "true" and "01" do
  // not count. The marker outweighs both.
  for (const Case& c : {Case{true, std::nullopt, false, true}, Case{false, "1", false, true},
                        Case{false, "true", false, false}, Case{false, "01", false, false},
                        Case{false, std::nullopt, false, false}, Case{true, std::nullopt, true, false}}) {
    k.bundled = c.bundled;
    k.env = c.env;
    // Needed in each round, since a marker left by an earlier one would close the gate for the
    // next.
    fs::remove(data / "classic-import.json");
    if (c.marker) spit(data / "classic-import.json", "");  // any content, even none
    EXPECT_EQ(classic_import::should_run(data, k.hooks()), c.runs)
        << c.bundled << " " << c.env.value_or("(unset)") << " " << c.marker;
  }
}

TEST_F(ClassicStart, AnImportWritesItsMarkerTheDeviceIdAndTheSettings) {
  Harness h;
  const auto c = scratch("start"), data = scratch("start-data");
  make_classic_tree(c);
  Hooked k;
  k.classic = c;
  k.env = "1";
  k.prefs = {{"server.deviceId", "77777777-7777-4777-8777-777777777777"}, {"sortOrder", "title"}};
  auto summary = classic_import::run_import(h.app(), data, k.hooks());
  ASSERT_TRUE(summary);
  // Two preferences go in but only sortOrder counts as a setting; the device id is reported by its
  // own flag.
  EXPECT_EQ(summary->settings, 1u);
  EXPECT_TRUE(summary->device);
  EXPECT_FALSE(summary->signedIn);  // never taken over by a copy that is not installed
  EXPECT_EQ(settings::load(h.app()).noteSort, "title");
  EXPECT_EQ(slurp(data / "device-id"), "77777777-7777-4777-8777-777777777777");

  const auto marker = json_of(data / "classic-import.json");
  std::vector<std::string> keys;
  for (auto& [key, value] : marker.items()) keys.push_back(key);
  // JSON keys iterate in sorted order, so the list is alphabetical. It is compared whole: a field
  // added to the marker must be added here as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"answers", "at", "backups", "device", "diagrams", "explanations",
                                            "folders", "formatted", "from", "loginItem", "notes", "notion",
                                            "problems", "reminders", "settings", "signedIn", "snippets"}));
  EXPECT_EQ(marker["from"], c.string());
  EXPECT_EQ(marker["notes"], 3u);  // no notes of ours in this data folder: the classic copy comes too
  // The switch is still "1", so it is the marker just written that closes the gate.
  EXPECT_FALSE(classic_import::should_run(data, k.hooks()));

  // An existing device id is kept, whatever the classic one says.
  const auto data2 = scratch("start-data-2");
  spit(data2 / "device-id", "ours");
  EXPECT_FALSE(classic_import::run_import(h.app(), data2, k.hooks())->device);
  EXPECT_EQ(slurp(data2 / "device-id"), "ours");
}

TEST_F(ClassicStart, NoClassicDataIsMarkedAndAMarkerThatCannotBeWrittenStopsTheImport) {
  Harness h;
  Hooked k;
  k.env = "1";
  const auto none = scratch("none");
  EXPECT_FALSE(classic_import::run_import(h.app(), none, k.hooks()));
  const auto marker = json_of(none / "classic-import.json");
  // The time differs on every run, so it is taken from the marker itself and only the other fields
  // are really compared.
  EXPECT_EQ(marker, SortedJson({{"at", marker["at"]}, {"from", nullptr}, {"note", "no Classic app data on this Mac"}}));

  // The marker's temporary name is taken by a folder: no marker, so nothing may be copied.
  const auto c = scratch("blocked"), data = scratch("blocked-data");
  make_classic_tree(c);
  k.classic = c;
  fs::create_directories(data / "classic-import.json.tmp");
  // That no Notes folder appears shows the order the import keeps: the marker is tried first, and
  // the copying starts only once it is on disk.
  EXPECT_FALSE(classic_import::run_import(h.app(), data, k.hooks()));
  EXPECT_FALSE(fs::exists(data / "Notes"));
}

// Runs the check mode and captures what it prints.
struct Checked {
  int code;
  std::string out, err;
};
// Both captures must start before the call, and both are ended in the return, even when one stayed
// empty: googletest allows one capture of a stream at a time.
Checked check(const fs::path& folder, classic_import::Hooks hooks) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = classic_import::run_check(folder, hooks);
  return {code, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
}

TEST_F(ClassicStart, TheCheckModeReportsAndExits) {
  Harness h;
  Hooked k;
  auto none = check(scratch("check-none"), k.hooks());
  // With nothing to check the mode fails and says so on the error stream, so standard output stays
  // free for the JSON report.
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "no Classic app data on this Mac\n");
  EXPECT_EQ(none.out, "");

  const auto clean = scratch("check-clean");
  // One readable note and nothing else: no problem can arise, and this is what the exit code 0
  // needs.
  spit(clean / "Notes" / kPlain / "note.json", R"({"id":"x"})");
  k.classic = clean;
  k.prefs = {{"autoBackup", false}};
  const auto folder = scratch("check-folder");
  auto ok = check(folder, k.hooks());
  EXPECT_EQ(ok.code, 0);
  const auto report = SortedJson::parse(ok.out);
  EXPECT_EQ(report["keysFound"], SortedJson::array({"autoBackup"}));
  EXPECT_EQ(report["report"]["notes"], 1u);
  EXPECT_EQ(report["report"]["settings"], 1u);
  EXPECT_FALSE(report["report"].contains("at"));
  // The report shows every setting and not only the carried ones, so a new field in Settings
  // changes this number.
  EXPECT_EQ(report["settings"].size(), 35u);
  EXPECT_EQ(report["settings"]["autoBackup"], false);
  EXPECT_TRUE(fs::exists(folder / "Notes" / kPlain / "note.json"));
  EXPECT_EQ(settings::load(h.app()).autoBackup, true);  // nothing outside the folder changes

  const auto troubled = scratch("check-troubled");
  make_classic_tree(troubled);
  k.classic = troubled;
  // The same tree as in the copy test, with its broken note and its link: problems in the report
  // turn the exit code to 1.
  EXPECT_EQ(check(scratch("check-folder-2"), k.hooks()).code, 1);
}

TEST(ClassicCheck, TheScratchFolderIsPrivate) {
  const auto runtime = scratch("runtime");
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto dir = classic_import::check_scratch_dir(std::nullopt);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(dir->string().starts_with(runtime.string()));
  // lstat looks at the name itself and does not follow it, so a link to a folder would fail the
  // next check.
  struct stat st{};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // All nine permission bits are compared: the owner has everything, group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link put in its place is refused.
  fs::remove_all(*dir);
  fs::create_symlink("/tmp", *dir);
  EXPECT_FALSE(classic_import::check_scratch_dir(std::nullopt));
  // A folder named by the caller is handed back as it is, even while the default place is blocked
  // by the link.
  EXPECT_EQ(*classic_import::check_scratch_dir(fs::path("/given")), fs::path("/given"));
}

}  // namespace
