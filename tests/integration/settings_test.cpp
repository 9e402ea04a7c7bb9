/*
 * Checks the settings record from its JSON text, through the store on disk, to the commands and
 * the taskbar policy that use it. The first load fills a record kept in memory from settings.json,
 * and later updates change that record and write it back, so a test must put its file in place
 * before the first load. Harness supplies the app; commands go through its call, and their results
 * are seen in the reply, the stored record, the events sent to windows and the list of recorded
 * effects. The store fixture resets the shared state around its tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "framework/log.hpp"
#include "harness.hpp"

using framework::Json;
using integration_test::fresh_store;
using integration_test::Harness;
using integration_test::settings_file;
using settings::Settings;

namespace {

// Reads the bytes as they are, with no newline translation. A file that cannot be opened gives an
// empty string, so a missing file and an empty one look the same here; tests that care check
// existence separately. Opening a pipe with no writer would block.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes the parent folders first and replaces any earlier content. The stream is a temporary, so
// it is flushed and closed by the end of the statement and the next line already finds the text on
// disk. If the path is a symbolic link, the write goes to its target.
void spit(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The text the store is expected to write for a record. Comparing files with this keeps the store
// tests independent of the layout, which SettingsFile pins down by itself.
std::string text_of(const Settings& s) {
  std::string out;
  EXPECT_TRUE(settings::write_json(s, out));
  return out;
}

// A record in which every key differs from its default.
Settings all_changed() {
  // A field added to Settings needs a changed value here too; left at its default, it would pass
  // the round trip even if the writer or the reader skipped it.
  Settings s;
  s.markWithDrag = false;
  s.askedAccessibility = true;
  s.askShortcut = "Alt+Shift+KeyQ";
  s.newNoteShortcut = "Super+KeyN";
  s.notchShortcut = "Control+Digit1";
  s.reminderShortcut = "";
  s.shortcutsOn = false;
  s.loginItemSet = true;
  s.reminderMinutes = 1439;
  // The largest value 32 bits hold. The record stores it as it is; the limit of 1440 is applied by
  // the set_reminder_prefs command, not by the reader or the writer.
  s.snoozeMinutes = 4294967295u;
  // A quote and a non-ASCII letter here, and the newline in notionPageName below, make the round
  // trip cover escaping and UTF-8.
  s.syncPerson = "user_2x\"é";
  s.pillOn = false;
  s.notchSize = "large";
  s.notchOpen = "clickOnly";
  s.notchClose = "short";
  s.notchRemember = false;
  s.notchRoute = "note";
  s.notchDot = false;
  s.noteSort = "title";
  s.tourShown = true;
  s.autoUpdate = false;
  s.agentTasksOn = false;
  s.notionPageId = "p1";
  s.notionPageName = "Inbox\n2";
  s.autoBackup = false;
  s.backupsToKeep = 100;
  s.showMenuBarIcon = false;
  s.dockIcon = "whileOpen";
  s.reminderBadge = false;
  s.editorFont = "mono";
  // 31.25 has an exact binary form and a fraction, so the round trip can be compared with plain
  // equality and would show a size rounded on the way.
  s.editorFontSize = 31.25;
  s.permResume = true;
  s.permsCheckedVersion = "1.2.1";
  s.explainLevel = "expert";
  s.askMode = "visual";
  return s;
}

}  // namespace

// ---- The file's text ------------------------------------------------------------------------

TEST(SettingsFile, WrittenPrettyInDeclaredOrderWithoutFinalNewline) {
  // The order is part of the file format under test. A new key must be added here at its place,
  // because the closing brace is expected right after the last of these.
  const char* order[] = {
      "markWithDrag",    "askedAccessibility", "askShortcut",     "newNoteShortcut",
      "notchShortcut",   "reminderShortcut",   "shortcutsOn",     "loginItemSet",
      "reminderMinutes", "snoozeMinutes",      "syncPerson",      "pillOn",
      "notchSize",       "notchOpen",          "notchClose",      "notchRemember",
      "notchRoute",      "notchDot",           "noteSort",        "tourShown",
      "autoUpdate",      "agentTasksOn",       "notionPageId",    "notionPageName",
      "autoBackup",      "backupsToKeep",      "showMenuBarIcon", "dockIcon",
      "reminderBadge",   "editorFont",         "editorFontSize",  "permResume",
      "permsCheckedVersion", "explainLevel",   "askMode"};
  std::string text = text_of(Settings{});
  ASSERT_TRUE(text.starts_with("{\n  \"markWithDrag\": true,\n  \"askedAccessibility\": false,\n"))
      << text;
  // The text must end at the brace itself, so a trailing newline would fail this check.
  ASSERT_TRUE(text.ends_with("\n  \"askMode\": \"auto\"\n}")) << text;

  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "{");
  for (const char* key : order) {
    // Stops the test when the text runs out; otherwise the later checks would go on with no new
    // line to look at.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.starts_with(std::string("  \"") + key + "\": ")) << line;
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "}");

  // An unset shortcut is written as null rather than left out, a whole font size keeps its ".0",
  // and an empty string stays an empty string.
  for (const char* piece : {"\"askShortcut\": null,", "\"reminderMinutes\": 540,",
                            "\"editorFontSize\": 14.0,", "\"permsCheckedVersion\": \"\","})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

TEST(SettingsFile, EveryKeyRoundTrips) {
  Settings changed = all_changed();
  auto back = settings::read_json(text_of(changed));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, changed);
  // read_json gives an optional, and an empty optional never equals a record, so a text that
  // failed to read would fail here as well.
  EXPECT_EQ(settings::read_json(text_of(Settings{})), Settings{});
}

// The reader takes the whole text or nothing: one bad value makes the result empty, and no field
// read before it survives. Missing keys keep their defaults.
TEST(SettingsFile, StrictReader) {
  // Builds the expected result as a default record with one change, so each case also checks that
  // every other field stayed at its default.
  auto only = [](auto set) {
    Settings s;
    set(s);
    return std::optional<Settings>(s);
  };
  const std::optional<Settings> invalid;
  // Number rules follow the field's type. editorFontSize takes 13, 1.5e1 and the like, but not
  // 1e999, which no double can hold. The minute and count fields take only plain whole numbers:
  // 4294967295 fits, 4294967296 is one too many, and 7.0 and 1e3 are refused although their values
  // are whole. Null is accepted for askShortcut, which can be unset, but not for editorFont. A
  // repeated key is refused even when the key is unknown.
  struct Case {
    const char* text;
    std::optional<Settings> want;
  } cases[] = {
      {"{}", Settings{}},
      {" \n{ }\n\t ", Settings{}},
      {R"({"markWithDrag": false})", only([](Settings& s) { s.markWithDrag = false; })},
      {R"({"askMode": "auto", "markWithDrag": false})",
       only([](Settings& s) { s.markWithDrag = false; })},
      {R"({"dockIcon": "sideways"})", only([](Settings& s) { s.dockIcon = "sideways"; })},
      {R"({"editorFontSize": 13})", only([](Settings& s) { s.editorFontSize = 13.0; })},
      {R"({"editorFontSize": 1.5e1})", only([](Settings& s) { s.editorFontSize = 15.0; })},
      {R"({"reminderMinutes": 4294967295})",
       only([](Settings& s) { s.reminderMinutes = 4294967295u; })},
      {R"({"askShortcut": null, "syncPerson": "u"})",
       only([](Settings& s) { s.syncPerson = "u"; })},
      // Keys the record does not have are skipped, whatever they hold.
      {R"({"future": {"a": [1, {"b": null}]}, "pillOn": false})",
       only([](Settings& s) { s.pillOn = false; })},
      // Anything else makes the whole file count as absent.
      {"", invalid},
      {"[]", invalid},
      {"null", invalid},
      {R"({"pillOn": "yes"})", invalid},
      {R"({"pillOn": true, "pillOn": true})", invalid},
      {R"({"x": 1, "x": 2})", invalid},
      {R"({"editorFontSize": null})", invalid},
      {R"({"editorFont": null})", invalid},
      {R"({"askShortcut": 5})", invalid},
      {R"({"backupsToKeep": -1})", invalid},
      {R"({"backupsToKeep": 1.5})", invalid},
      {R"({"backupsToKeep": 7.0})", invalid},
      {R"({"snoozeMinutes": 4294967296})", invalid},
      {R"({"snoozeMinutes": 1e3})", invalid},
      {R"({"editorFontSize": 1e999})", invalid},
      {"{} x", invalid},
      {"{}{}", invalid},
      {R"({"markWithDrag": false,})", invalid},
      {"{\"notchRoute\": \"\xff\"}", invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::read_json(c.text), c.want) << c.text;
  // Unknown keys are skipped, but not a value nested deeper than any file of ours is read.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // The brackets balance, so only the depth can make this text invalid. A reader that recursed
  // once per level without a limit could run out of stack on it instead of returning.
  EXPECT_EQ(settings::read_json(R"({"future": )" + deep + R"(, "pillOn": false})"), invalid);
}

// Only the ends are trimmed and the whole word must match: " Expert\n" is Expert, but "expertise"
// falls back to Normal and "vis ual", with its inner space, to Auto.
TEST(SettingsReaders, ExplainLevelAndAskModeAreTrimmedAndCaseFolded) {
  using settings::AskMode;
  using settings::ExplainLevel;
  struct Case {
    const char* text;
    ExplainLevel level;
  } levels[] = {{"kid", ExplainLevel::Kid},      {" Expert\n", ExplainLevel::Expert},
                {"EXPERT", ExplainLevel::Expert}, {"normal", ExplainLevel::Normal},
                {"expertise", ExplainLevel::Normal}, {"", ExplainLevel::Normal}};
  for (const auto& c : levels) {
    Settings s;
    s.explainLevel = c.text;
    EXPECT_EQ(settings::explain_level(s), c.level) << c.text;
  }
  struct ModeCase {
    const char* text;
    AskMode mode;
  } modes[] = {{"Visual", AskMode::Visual}, {"\ttext ", AskMode::Text}, {"auto", AskMode::Auto},
               {"vis ual", AskMode::Auto}};
  for (const auto& c : modes) {
    Settings s;
    s.askMode = c.text;
    EXPECT_EQ(settings::ask_mode(s), c.mode) << c.text;
  }
}

// Style and size are settled separately, so an unknown style becomes "system" and keeps a good
// size. The style is compared with its case: "Serif" is not "serif".
TEST(SettingsReaders, EditorFontIsNormalised) {
  struct Case {
    const char* style;
    double size;
    const char* want_style;
    // Sizes from 9 to 32 are kept and rounded to whole points; anything else, NaN and infinity
    // included, becomes 14. The range is checked before rounding: 8.6 would round to 9 and 32.01
    // to 32, yet both give 14. Halves go up, so 20.5 becomes 21, where rounding to even would give
    // 20.
    double want_size;
  } cases[] = {
      {"serif", 8.6, "serif", 14.0},     {"mono", 9.5, "mono", 10.0},
      {"rounded", 31.49, "rounded", 31.0}, {"Serif", 12, "system", 12.0},
      {"system", 9, "system", 9.0},      {"system", 32, "system", 32.0},
      {"system", 32.01, "system", 14.0}, {"system", std::nan(""), "system", 14.0},
      {"system", INFINITY, "system", 14.0}, {"", 20.5, "system", 21.0},
  };
  for (const auto& c : cases) {
    auto f = settings::normalize_editor_font(c.style, c.size);
    EXPECT_EQ(f.style, c.want_style) << c.style << " " << c.size;
    EXPECT_EQ(f.size, c.want_size) << c.style << " " << c.size;
  }
  // A whole size keeps its ".0" in the reply. JSON has no NaN, so a size that was not normalised
  // first comes out as null.
  EXPECT_EQ(settings::editor_font_json({"mono", 10.0}).dump(), R"({"style":"mono","size":10.0})");
  EXPECT_EQ(settings::editor_font_json({"mono", std::nan("")}).dump(),
            R"({"style":"mono","size":null})");
}

// ---- The store ------------------------------------------------------------------------------

class SettingsStore : public ::testing::Test {
 protected:
  // Resetting both before and after keeps files and the record in memory from passing between
  // these tests and the others in the process.
  void SetUp() override { fresh_store(); }
  void TearDown() override { fresh_store(); }
};

TEST_F(SettingsStore, NoFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  Harness h;
  EXPECT_EQ(settings::load(h.app()), Settings{});
  // Loading alone must not write anything; the file appears only with the update below.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  settings::update(h.app(), [](Settings& s) { s.tourShown = true; });
  Settings want;
  want.tourShown = true;
  EXPECT_EQ(slurp(settings_file()), text_of(want));
  // Drops the record in memory so that the next load has to read the file. Without this the last
  // check would only compare memory with itself.
  settings::reset_cache();
  EXPECT_EQ(settings::load(h.app()), want);
}

TEST_F(SettingsStore, FileIsReadOnceUnknownKeysDropAndHandEditsAreOverwritten) {
  spit(settings_file(), R"({"pillOn": false, "legacyKey": 3})");
  Harness h;
  EXPECT_FALSE(settings::load(h.app()).pillOn);

  // A hand edit while running is not seen, and the next save replaces it.
  spit(settings_file(), R"({"pillOn": true, "agentTasksOn": false})");
  // The edit flipped pillOn and turned agentTasksOn off, so reading the file again would change
  // one of these two answers.
  EXPECT_FALSE(settings::load(h.app()).pillOn);
  EXPECT_TRUE(settings::load(h.app()).agentTasksOn);
  settings::update(h.app(), [](Settings& s) { s.autoBackup = false; });

  // pillOn comes from the first read and autoBackup from the update. Nothing of the hand edit is
  // left, and legacyKey is gone because the save writes only the fields of the record.
  Settings want;
  want.pillOn = false;
  want.autoBackup = false;
  std::string text = slurp(settings_file());
  EXPECT_EQ(text, text_of(want));
  EXPECT_EQ(text.find("legacyKey"), std::string::npos);
}

// The files "settings.json.bad-<seconds>" beside settings.json.
std::vector<std::filesystem::path> set_aside_files() {
  // With the error code, a folder that does not exist gives an empty list instead of throwing.
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(settings_file().parent_path(), ec))
    if (e.path().filename().string().starts_with("settings.json.bad-")) out.push_back(e.path());
  return out;
}

// Whatever is at settings.json, the first load gives the defaults without throwing, and a
// settings.json that does not read is set aside whole (and logged) before the first save
// writes the record; a link is written through only to a settings file that read, so a file
// the link leads to outside the data folder is never changed.
TEST_F(SettingsStore, AnUnreadableFileCountsAsAbsentAndIsSetAsideBeforeTheFirstSave) {
  namespace fs = std::filesystem;
  // Each case builds one kind of bad entry at settings.json. The function gets that path and a
  // folder outside the data folder for the link cases, and it runs after both have been reset, so
  // it makes the parent folder itself.
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const fs::path&)> make;  // settings.json, outside folder
  };
  // 600 levels under an unknown key are already too many for the reader, although the rest of the
  // text is valid.
  const std::string nested = std::string(600, '[') + std::string(600, ']');
  const Case cases[] = {
      {"truncated", [](auto& f, auto&) { spit(f, R"({"editorFont": "serif", "editorFontSi)"); }},
      {"duplicate key", [](auto& f, auto&) { spit(f, R"({"pillOn": false, "pillOn": false})"); }},
      {"too deep", [&](auto& f, auto&) { spit(f, R"({"pillOn": false, "x": )" + nested + "}"); }},
      {"not UTF-8", [](auto& f, auto&) { spit(f, "{\"notchRoute\": \"\xff\xfe\"}"); }},
      {"wrong type", [](auto& f, auto&) { spit(f, R"({"editorFont": "serif", "editorFontSize": "23"})"); }},
      {"not an object", [](auto& f, auto&) { spit(f, "[]"); }},
      {"empty", [](auto& f, auto&) { spit(f, ""); }},
      {"folder", [](auto& f, auto&) { fs::create_directories(f / "inside"); }},
      {"pipe", [](auto& f, auto&) {
         fs::create_directories(f.parent_path());
         // Opening a pipe for reading waits for a writer, and there is none here, so the load has
         // to look at the kind of file before opening it; otherwise this case would hang.
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
      {"link outside", [](auto& f, auto& out) {
         spit(out / "notes.txt", "not settings");
         fs::create_directories(f.parent_path());
         fs::create_symlink(out / "notes.txt", f);
       }},
      {"link to a folder outside", [](auto& f, auto& out) {
         fs::create_directories(out / "dir");
         fs::create_directories(f.parent_path());
         fs::create_symlink(out / "dir", f);
       }},
      {"link to nothing", [](auto& f, auto& out) {
         fs::create_directories(f.parent_path());
         // The target does not exist. A plain write through this link would create it, which is
         // checked at the end of the loop.
         fs::create_symlink(out / "missing.json", f);
       }},
  };
  // The outside folder and the log are siblings of the data folder, not inside it, so the loop
  // clears both by itself. Removing the log each time makes the messages found below belong to the
  // current case.
  const fs::path outside = fs::path(settings_file().parent_path().string() + "-outside");
  const auto log_file = settings_file().parent_path().parent_path() / "settings-bad.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_store();
    fs::remove_all(outside);
    fs::remove(log_file);
    fs::create_directories(outside);
    c.make(settings_file(), outside);
    // symlink_status does not follow links, so a link is remembered as a link. This must be taken
    // before the load, while the entry is still in its place.
    const auto kind = fs::symlink_status(settings_file()).type();
    // Only a regular file is read: a pipe would block, and a link's text belongs to its target.
    const std::string before = fs::is_regular_file(fs::symlink_status(settings_file()))
                                   ? slurp(settings_file())
                                   : std::string();
    (void)framework::log::init(
        {.level = framework::log::Level::Info, .file = log_file, .to_stderr = false});
    {
      Harness h;
      EXPECT_EQ(settings::load(h.app()), Settings{});
      // The update is the first save, so by its end the bad entry must have been moved away and a
      // new file written.
      settings::update(h.app(), [](Settings& s) { s.tourShown = true; });
    }
    // Messages must reach the file before it is read below; logging then goes on without a file,
    // so the next case can remove it.
    framework::log::flush();
    (void)framework::log::init({.to_stderr = false});

    auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u);
    // The same kind as before shows that the entry itself was moved. For a link, the link was
    // renamed and its target was neither copied nor moved.
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), kind);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(slurp(aside[0]), before);
    }
    Settings want;
    want.tourShown = true;
    // A regular file and not a link, so the record was not written through the link to its target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settings_file())));
    EXPECT_EQ(slurp(settings_file()), text_of(want));
    const std::string log = slurp(log_file);
    EXPECT_NE(log.find("settings: settings.json could not be read"), std::string::npos) << log;
    // The log names the kept file, so a user can find the old settings again.
    EXPECT_NE(log.find("kept as " + aside[0].filename().string()), std::string::npos) << log;
    // Nothing outside the data folder changed.
    if (fs::exists(outside / "notes.txt")) {
      EXPECT_EQ(slurp(outside / "notes.txt"), "not settings");
    }
    EXPECT_FALSE(fs::exists(outside / "missing.json"));
    EXPECT_FALSE(fs::exists(outside / "dir" / "settings.json"));
  }
  fs::remove_all(outside);
  fs::remove(log_file);
}

// A settings file that reads is never set aside, and one that was not there is not logged.
TEST_F(SettingsStore, AGoodOrMissingFileIsNotSetAside) {
  spit(settings_file(), R"({"pillOn": false})");
  {
    Harness h;
    EXPECT_FALSE(settings::load(h.app()).pillOn);
    settings::update(h.app(), [](Settings& s) { s.tourShown = true; });
  }
  // This needs the update above, since a file is set aside no earlier than the first load and save
  // of a run.
  EXPECT_TRUE(set_aside_files().empty());
  fresh_store();
  {
    Harness h;
    settings::update(h.app(), [](Settings& s) { s.tourShown = true; });
  }
  EXPECT_TRUE(set_aside_files().empty());
}

// When the unreadable file cannot be set aside, it is not written over either.
TEST_F(SettingsStore, AnUnreadableFileThatCannotBeSetAsideIsNotWritten) {
  namespace fs = std::filesystem;
  // The closing brace is missing, so the text does not read although both values in it are good.
  const std::string broken = R"({"editorFont": "serif", "editorFontSize": 23)";
  spit(settings_file(), broken);
  const auto folder = settings_file().parent_path();
  // Renaming or creating a file needs write permission on the folder, not on the file, so this
  // blocks both setting the file aside and making the temporary one.
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  if (::access(folder.c_str(), W_OK) == 0) {  // root writes anyway
    // The permission is given back before skipping, since the lines at the end of the test do not
    // run then.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "the folder stays writable for this user";
  }
  {
    Harness h;
    EXPECT_EQ(settings::load(h.app()), Settings{});
    // update_saved returns the new record and whether it reached the disk. The failure concerns
    // the disk only: the next load still gives the changed value from memory.
    auto [s, saved] = settings::update_saved(h.app(), [](Settings& s) { s.tourShown = true; });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(settings::load(h.app()).tourShown);
  }
  // Must come before the fixture cleans up, which could not remove anything from a folder without
  // write permission.
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(slurp(settings_file()), broken);
}

// A temporary file left by a write that was stopped goes at the first load.
TEST_F(SettingsStore, ALeftoverTemporaryFileIsRemovedAtLoad) {
  spit(settings_file(), R"({"pillOn": false})");
  spit(settings_file().string() + ".tmp", "{\"pillOn\": tr");
  Harness h;
  EXPECT_FALSE(settings::load(h.app()).pillOn);
  // No save has happened yet, so it is the load that removed the leftover; pillOn above came from
  // the whole file.
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
}

TEST_F(SettingsStore, ReplacementGoesThroughATemporaryFile) {
  // A crash between writing the temporary file and the rename leaves garbage beside a whole
  // settings file; the reader never looks at the temporary one.
  spit(settings_file(), R"({"pillOn": false})");
  spit(settings_file().string() + ".tmp", "{\"pillOn\": tr");
  Harness h;
  EXPECT_FALSE(settings::load(h.app()).pillOn);

  // The old file is never written in place: a second name for it keeps its old text whole.
  auto old_name = settings_file().parent_path() / "old-link";
  // A hard link is a second name for the same file. A rename over settings.json changes what that
  // name points to and leaves old-link with the old bytes, while a write in place would show under
  // both names.
  std::filesystem::create_hard_link(settings_file(), old_name);
  settings::update(h.app(), [](Settings& s) { s.pillOn = true; });
  EXPECT_EQ(slurp(old_name), R"({"pillOn": false})");
  // Turning pillOn back on returns the record to its defaults, so the expected text is that of a
  // fresh Settings.
  EXPECT_EQ(slurp(settings_file()), text_of(Settings{}));
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
}

TEST_F(SettingsStore, FailedSaveKeepsTheValueInMemory) {
  // The data folder's place is taken by a file, so the folder cannot be made.
  auto folder = settings_file().parent_path();
  spit(folder.parent_path() / "placeholder", "");
  // A regular file cannot be renamed over a folder, so this relies on the data folder being absent
  // after the reset. The placeholder is made one level up because spit creates its parent folders.
  std::filesystem::rename(folder.parent_path() / "placeholder", folder);
  Harness h;
  settings::update(h.app(), [](Settings& s) { s.noteSort = "title"; });
  EXPECT_EQ(settings::load(h.app()).noteSort, "title");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  // Clears the place again so that the data folder can be made there by later tests.
  std::filesystem::remove(folder);
}

// settings.json kept elsewhere and linked in stays linked: the file behind the link gets
// the record, through a link or a chain of them, relative or absolute.
TEST_F(SettingsStore, ALinkedFileIsWrittenThroughTheLink) {
  namespace fs = std::filesystem;
  const auto folder = settings_file().parent_path();
  fs::create_directories(folder / "dotfiles");
  spit(folder / "dotfiles" / "real.json", R"({"pillOn": false})");
  fs::create_symlink(folder / "dotfiles" / "real.json", folder / "middle.json");
  // settings.json leads to middle.json by a relative path and from there to dotfiles/real.json by
  // the path built above. A relative target counts from the folder that holds the link, not from
  // the working directory.
  fs::create_symlink("middle.json", settings_file());
  Harness h;
  EXPECT_FALSE(settings::load(h.app()).pillOn);
  settings::update(h.app(), [](Settings& s) { s.pillOn = true; });
  EXPECT_TRUE(fs::is_symlink(settings_file()));
  EXPECT_TRUE(fs::is_symlink(folder / "middle.json"));
  EXPECT_EQ(slurp(folder / "dotfiles" / "real.json"), text_of(Settings{}));
  // The write behind the link must not leave its temporary file beside the real one either.
  EXPECT_FALSE(fs::exists(folder / "dotfiles" / "real.json.tmp"));
}

// A read-only settings.json is the user's choice: it is not replaced, the value holds for
// this run, and the log says why nothing was saved.
TEST_F(SettingsStore, AReadOnlyFileIsLeftAsItIsAndReported) {
  namespace fs = std::filesystem;
  const std::string kept = R"({"pillOn": false})";
  spit(settings_file(), kept);
  // Without an option the permissions are replaced, so just the three read bits remain. The folder
  // stays writable, so a rename could still replace the file; the store has to look at the file's
  // own mode to leave it alone.
  fs::permissions(settings_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto log_file = settings_file().parent_path() / "test.log";
  (void)framework::log::init({.level = framework::log::Level::Info, .file = log_file, .to_stderr = false});
  {
    Harness h;
    settings::update(h.app(), [](Settings& s) { s.pillOn = true; });
    EXPECT_TRUE(settings::load(h.app()).pillOn);
  }
  framework::log::flush();
  (void)framework::log::init({.to_stderr = false});
  EXPECT_EQ(slurp(settings_file()), kept);
  // The mode is checked as well as the text, because a replaced file could come back with write
  // permission.
  EXPECT_EQ(fs::status(settings_file()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(slurp(log_file).find("settings: not saved: " + settings_file().string() + " is read-only"),
            std::string::npos)
      << slurp(log_file);
  // Gives the write permission back so that the file is an ordinary one again when the fixture
  // cleans up.
  fs::permissions(settings_file(), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(SettingsStore, ConcurrentSettersBothLand) {
  Harness h;
  constexpr int kRounds = 300;
  // Takes a pointer to a member, so both threads run the same loop on different fields of the one
  // record.
  auto bump = [&](std::uint32_t Settings::*field) {
    for (int i = 0; i < kRounds; ++i) settings::update(h.app(), [&](Settings& s) { ++(s.*field); });
  };
  std::thread a(bump, &Settings::reminderMinutes);
  std::thread b(bump, &Settings::backupsToKeep);
  a.join();
  b.join();
  Settings now = settings::load(h.app());
  // From the defaults 540 and 7 the 300 rounds must give exactly 840 and 307. If an update read
  // the record, changed it and stored it without keeping other updates out, one thread would write
  // back an old copy and steps of the other would be lost.
  EXPECT_EQ(now.reminderMinutes, 540u + kRounds);
  EXPECT_EQ(now.backupsToKeep, 7u + kRounds);
  // The file must hold the last record too: saves that finished out of order would leave an older
  // one on disk.
  EXPECT_EQ(settings::read_json(slurp(settings_file())), now);
}

TEST_F(SettingsStore, ExplainLevelSavesOnlyAChange) {
  Harness h;
  // Normal is what the default record already means, so there is no change and no file is made.
  settings::set_explain_level(h.app(), settings::ExplainLevel::Normal);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  settings::set_explain_level(h.app(), settings::ExplainLevel::Expert);
  EXPECT_EQ(settings::load(h.app()).explainLevel, "expert");
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
  settings::mark_login_item_set(h.app());
  // Read from the disk and not through load, which would show the value even if it had not been
  // saved.
  EXPECT_TRUE(settings::read_json(slurp(settings_file()))->loginItemSet);
}

// ---- Commands -------------------------------------------------------------------------------

class SettingsCommands : public SettingsStore {};

TEST_F(SettingsCommands, NotchKeepsListedValuesAndTellsThePill) {
  Harness h;
  // Listening starts before the call, so an event sent during it is not missed.
  ASSERT_TRUE(h.driver->listen("pill", "pill-settings"));
  // "huge" is not a listed size and is dropped without an error, and null means the field was not
  // given, so only the dot changes.
  EXPECT_EQ(h.call("set_notch", {{"size", "huge"}, {"dot", false}, {"open", nullptr}}), Json());
  Settings want;
  want.notchDot = false;
  EXPECT_EQ(settings::load(h.app()), want);
  EXPECT_EQ(settings::read_json(slurp(settings_file())), want);
  // The event carries only the values that were accepted, not the whole record and not the refused
  // size.
  EXPECT_EQ(h.driver->wait_event("pill", "pill-settings"), (Json{{"dot", false}}));
  EXPECT_EQ(h.rec->take(), std::vector<std::string>{"pill_layout_windows"});

  ASSERT_TRUE(h.call("set_notch", {{"size", "large"},
                                   {"open", "dwellHalf"},
                                   {"close", "clickOnly"},
                                   {"remember", false},
                                   {"sort", "created"}}));
  Settings s = settings::load(h.app());
  EXPECT_EQ(s.notchSize, "large");
  EXPECT_EQ(s.notchOpen, "dwellHalf");
  EXPECT_EQ(s.notchClose, "clickOnly");
  EXPECT_FALSE(s.notchRemember);
  EXPECT_EQ(s.noteSort, "created");
  // This call did not mention the dot, so the value from the first call must still be there.
  EXPECT_FALSE(s.notchDot);
}

TEST_F(SettingsCommands, NotchWithEverythingNullStillSavesAndAnOpenPillIsNotLaidOut) {
  Harness h(/*with_effects=*/true, /*pill_open=*/true);
  ASSERT_TRUE(h.driver->listen("pill", "pill-settings"));
  ASSERT_TRUE(h.call("set_notch", {{"size", nullptr}}));
  // Nothing was changed, yet the file is written, here with the defaults, unlike
  // set_explain_level, which skips a save without a change.
  EXPECT_EQ(slurp(settings_file()), text_of(Settings{}));
  EXPECT_TRUE(h.driver->wait_event("pill", "pill-settings"));
  // The event is still sent, but the windows of an open pill are not laid out again, so no effect
  // is recorded.
  EXPECT_TRUE(h.rec->take().empty());
}

TEST_F(SettingsCommands, PresencePrefs) {
  Harness h;
  EXPECT_EQ(h.call("presence_prefs"),
            Json::parse(R"({"menuBarIcon":true,"dockIcon":"always","reminderBadge":true})"));

  auto reply = h.call("set_presence_prefs",
                      {{"prefs", {{"menuBarIcon", false}, {"dockIcon", "never"},
                                  {"reminderBadge", false}, {"extra", 1}}}});
  EXPECT_EQ(reply,
            Json::parse(R"({"menuBarIcon":false,"dockIcon":"never","reminderBadge":false})"));
  // The list is compared as a whole, so the order of the effects counts, and an additional one
  // would fail too.
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"menu_bar_icon off", "schedule_dock_policy",
                                                      "menu_rebuild"}));

  reply = h.call("set_presence_prefs", {{"prefs", {{"menuBarIcon", true},
                                                   {"dockIcon", "Never"},
                                                   {"reminderBadge", true}}}});
  // "Never" with a capital is not a listed value. Here that stores "always" instead of keeping the
  // earlier "never", while set_notch leaves a field alone when its value is not listed.
  EXPECT_EQ((*reply)["dockIcon"], "always");
  EXPECT_EQ(settings::load(h.app()).dockIcon, "always");

  // A hand-made value outside the list is replied as stored.
  settings::update(h.app(), [](Settings& s) { s.dockIcon = "sometimes"; });
  // The check against the list is made when setting, not when reading, so a value stored by other
  // means comes back as it is.
  EXPECT_EQ((*h.call("presence_prefs"))["dockIcon"], "sometimes");
}

// Arguments are read completely before anything is stored. In the first case menuBarIcon is good,
// but the missing reminderBadge must keep it from being saved.
TEST_F(SettingsCommands, RecordArgumentErrorsStoreNothing) {
  Harness h;
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"set_presence_prefs",
       {{"prefs", {{"menuBarIcon", false}, {"dockIcon", "never"}}}},
       "invalid args `prefs` for command `set_presence_prefs`: missing field `reminderBadge`"},
      {"set_presence_prefs",
       {{"prefs", {{"menuBarIcon", "no"}, {"dockIcon", "never"}, {"reminderBadge", true}}}},
       "invalid args `prefs` for command `set_presence_prefs`: invalid type: string \"no\", "
       "expected a boolean"},
      {"set_editor_font",
       {{"font", {{"style", "mono"}, {"size", "big"}}}},
       "invalid args `font` for command `set_editor_font`: invalid type: string \"big\", "
       "expected f64"},
      {"set_reminder_prefs",
       {{"prefs", {{"defaultMinutes", -5}, {"snoozeMinutes", 3}}}},
       "invalid args `prefs` for command `set_reminder_prefs`: invalid value: integer `-5`, "
       "expected u32"},
      {"set_reminder_prefs",
       {{"prefs", {{"defaultMinutes", 1.5}, {"snoozeMinutes", 3}}}},
       "invalid args `prefs` for command `set_reminder_prefs`: invalid type: floating point "
       "`1.5`, expected u32"},
  };
  // The whole message is compared, with the argument, the command and the reason, so a change of
  // wording shows up here.
  for (const auto& c : cases) {
    auto reply = h.call(c.command, c.args);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_TRUE(h.rec->take().empty());
}

TEST_F(SettingsCommands, EditorFontIsNormalisedStoredAndSentToEveryWindow) {
  Harness h;
  for (const char* label : {"main", "pill"}) ASSERT_TRUE(h.driver->listen(label, "editor-font"));
  auto reply = h.call("set_editor_font", {{"font", {{"style", "serif"}, {"size", 9.5}}}});
  // 9.5 is within the range and rounds up to 10.0. The reply gives the normalised font, and the
  // same values are stored and sent.
  EXPECT_EQ(reply->dump(), R"({"style":"serif","size":10.0})");
  EXPECT_EQ(settings::load(h.app()).editorFont, "serif");
  EXPECT_EQ(settings::load(h.app()).editorFontSize, 10.0);
  for (const char* label : {"main", "pill"})
    EXPECT_EQ(h.driver->wait_event(label, "editor-font"), *reply) << label;

  // A hand-edited style outside the list reads as "system" and stays stored.
  settings::update(h.app(), [](Settings& s) { s.editorFont = "comic"; });
  // The font is normalised again when read, but only in the reply; the stored "comic" is not
  // corrected.
  EXPECT_EQ(h.call("editor_font")->dump(), R"({"style":"system","size":10.0})");
  EXPECT_EQ(settings::load(h.app()).editorFont, "comic");
}

TEST_F(SettingsCommands, ReminderPrefsAreClamped) {
  Harness h;
  struct Case {
    std::uint64_t def, snooze, want_def, want_snooze;
  } cases[] = {{2000, 0, 1439, 1}, {0, 1440, 0, 1440}, {1439, 5000, 1439, 1440}, {30, 7, 30, 7}};
  for (const auto& c : cases) {
    auto reply = h.call("set_reminder_prefs",
                        {{"prefs", {{"defaultMinutes", c.def}, {"snoozeMinutes", c.snooze}}}});
    // The reply shows the values after clamping, so the caller learns what was really stored.
    EXPECT_EQ(reply, (Json{{"defaultMinutes", c.want_def}, {"snoozeMinutes", c.want_snooze}}));
    EXPECT_EQ(settings::load(h.app()).reminderMinutes, c.want_def);
    EXPECT_EQ(settings::load(h.app()).snoozeMinutes, c.want_snooze);
  }
}

TEST_F(SettingsCommands, SimpleSwitches) {
  Harness h;
  EXPECT_EQ(h.call("set_pill_on", {{"on", false}}), Json());
  EXPECT_EQ(h.call("set_agent_tasks", {{"on", false}}), Json());
  EXPECT_EQ(h.call("set_auto_update", {{"on", false}}), (Json{{"autoUpdate", "status"}}));
  Settings s = settings::load(h.app());
  EXPECT_FALSE(s.pillOn);
  EXPECT_FALSE(s.agentTasksOn);
  EXPECT_FALSE(s.autoUpdate);
  // Only the pill switch asks for an effect that is recorded; the agent tasks and update switches
  // add nothing to the list.
  EXPECT_EQ(h.rec->take(), std::vector<std::string>{"pill_create_windows"});
  auto bad = h.call("set_pill_on", {{"on", "no"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `on` for command `set_pill_on`")) << bad.error();
}

TEST_F(SettingsCommands, WithoutEffectsTheSettersStillWork) {
  Harness h(/*with_effects=*/false);
  // The status in the reply comes from the effects, so without them it is empty, while the switch
  // itself still succeeds.
  EXPECT_EQ(h.call("set_auto_update", {{"on", true}}), Json());
  ASSERT_TRUE(h.call("set_notch", {{"dot", false}}));
  ASSERT_TRUE(h.call("set_presence_prefs", {{"prefs", {{"menuBarIcon", true},
                                                       {"dockIcon", "never"},
                                                       {"reminderBadge", true}}}}));
  // The Dock policy is then applied straight on the main loop.
  h.driver->wait_idle();
  // Needs the wait above, because the policy is applied on the main loop and may not have run when
  // the command returns.
  EXPECT_TRUE(h.driver->window("main")->skip_taskbar);
}

// ---- Taskbar entry ----------------------------------------------------------------------------

TEST(DockPolicy, Decision) {
  // Only "never", and "whileOpen" with no window open, hide the entry. Any other text shows it, so
  // a misspelt policy such as "WhileOpen" never leaves the user without it.
  struct Case {
    const char* policy;
    bool open, shown;
  } cases[] = {{"always", false, true},   {"always", true, true},    {"never", true, false},
               {"whileOpen", true, true}, {"whileOpen", false, false}, {"other", false, true},
               {"WhileOpen", false, true}};
  for (const auto& c : cases)
    EXPECT_EQ(settings::dock_icon_shown(c.policy, c.open), c.shown) << c.policy << c.open;
}

TEST_F(SettingsStore, DockPolicyFollowsTheMainAndTourWindows) {
  Harness h;
  auto& app = h.app();
  // apply_dock_policy acts only on the main thread, and the test body runs on another, so each use
  // goes through on_main.
  auto apply = [&] { h.driver->on_main([&] { settings::apply_dock_policy(app); }); };
  auto skipped = [&](const char* label) { return h.driver->window(label)->skip_taskbar; };

  settings::update(app, [](Settings& s) { s.dockIcon = "whileOpen"; });
  apply();
  // Neither window is open yet, so "whileOpen" takes both out of the taskbar.
  EXPECT_TRUE(skipped("main"));
  EXPECT_TRUE(skipped("tour"));

  app.window("tour")->show();
  apply();
  // One open window is enough for both: showing the tour brings back the main window's entry too.
  EXPECT_FALSE(skipped("main"));
  EXPECT_FALSE(skipped("tour"));

  app.window("tour")->hide();
  app.window("main")->minimize();
  apply();
  EXPECT_FALSE(skipped("main")) << "a minimized main window counts as open";

  settings::update(app, [](Settings& s) { s.dockIcon = "never"; });
  app.window("main")->unminimize();
  app.window("main")->show();
  apply();
  // The main window is shown again here, so it is the policy and not a closed window that hides
  // the entry.
  EXPECT_TRUE(skipped("main"));
  EXPECT_FALSE(skipped("pill")) << "only the main and tour windows are touched";

  // Off the main thread nothing happens.
  settings::update(app, [](Settings& s) { s.dockIcon = "always"; });
  settings::apply_dock_policy(app);
  // Lets the main loop finish what it has, so that work handed over by the call above would be
  // seen by the next check.
  h.driver->wait_idle();
  EXPECT_TRUE(skipped("main"));
  apply();
  // The same policy takes effect once applied on the main thread, so the earlier call did nothing
  // because of its thread and not because of the setting.
  EXPECT_FALSE(skipped("main"));
}
