/*
 * Checks the global shortcuts from two sides: the plain tests call the text, slot and
 * process-scanning functions directly, while the ShortcutTest ones run commands through a Harness
 * whose fake key service logs grabs and ungrabs. Settings reach the app through a file, so a test
 * that needs its own values writes them before it builds the Harness, which registers the slots as
 * it starts. Reading the key log or the recorder with take() also empties it, so tests read once
 * to drop the start-up entries and then compare only what their own calls caused. The store is
 * shared by all of these tests and is cleared around each one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "harness.hpp"
#include "selftest/selftest.hpp"

using framework::Json;
using shortcut::ShortcutSlot;
using x11_test::fresh_store;
using x11_test::Harness;
using x11_test::settings_file;

namespace {

// Reads the file again on each call, so a check sees what reached the disk and not what the app
// holds in memory. With no file it returns an empty Json instead of failing.
Json saved_settings() {
  std::ifstream in(settings_file());
  if (!in) return Json();
  std::stringstream ss;
  ss << in.rdbuf();
  return Json::parse(ss.str());
}

// Starts from the default settings and lays the changes over them, so the file is complete and the
// keys not named keep their defaults. A failed ASSERT_TRUE leaves only this function: the calling
// test goes on.
void write_settings(const Json& changes) {
  settings::Settings s;
  std::string text;
  ASSERT_TRUE(settings::write_json(s, text));
  Json j = Json::parse(text);
  for (auto& [k, v] : changes.items()) j[k] = v;
  // An ofstream does not create folders, so the parent has to exist first. The stream below is a
  // temporary, closed at the end of its statement, so the file is complete before a Harness reads
  // it.
  std::filesystem::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << j.dump(2);
}

// Clears the store on both sides of a test: before, so that files left by an aborted run don't
// count, and after, so that nothing is passed on. A Harness local to the test body is already
// destroyed when TearDown runs.
class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_store(); }
  void TearDown() override { fresh_store(); }
};

}  // namespace

// The display order is fixed as Ctrl, Alt, Shift, Super, whatever the order of the text:
// "Cmd+Option+Up" reads Cmd as Super and Option as Alt and shows "Alt+Super+↑". There are two
// kinds of failure: a readable key without Super, Alt or Ctrl gets the advice to add one (Shift
// alone is not enough), and anything unreadable is quoted back, which includes a key before its
// modifier, a missing key and the empty text.
TEST(ShortcutText, ParseAndDisplay) {
  struct Case {
    const char* text;
    const char* display;  // or the error
    bool ok;
  } cases[] = {
      {"Alt+Shift+KeyE", "Alt+Shift+E", true},
      {"Super+KeyA", "Super+A", true},
      {"Control+Alt+Shift+Super+KeyA", "Ctrl+Alt+Shift+Super+A", true},
      {"Shift+Super+Control+Alt+KeyA", "Ctrl+Alt+Shift+Super+A", true},  // order of display
      {"alt + shift + e", "Alt+Shift+E", true},                            // the facility's grammar
      {"Cmd+Option+Up", "Alt+Super+↑", true},
      {"Control+Shift+Digit3", "Ctrl+Shift+3", true},
      {"Control+F12", "Ctrl+F12", true},
      {"Alt+Super+Space", "Alt+Super+Space", true},
      {"Shift+KeyA", "Use Super, Alt or Ctrl with the key.", false},
      {"KeyA", "Use Super, Alt or Ctrl with the key.", false},
      {"Alt+Foo", "\"Alt+Foo\" is not a shortcut brisklet can use", false},
      {"KeyE+Alt", "\"KeyE+Alt\" is not a shortcut brisklet can use", false},
      {"Alt+", "\"Alt+\" is not a shortcut brisklet can use", false},
      {"Alt+Shift", "\"Alt+Shift\" is not a shortcut brisklet can use", false},
      {"", "\"\" is not a shortcut brisklet can use", false},
      {"Alt+F25", "\"Alt+F25\" is not a shortcut brisklet can use", false},
  };
  for (const auto& c : cases) {
    auto parsed = shortcut::parse(c.text);
    // Has to stop the test on a mismatch, because the next line reads either the value or the
    // error and only one of them exists.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? shortcut::display_text(*parsed) : parsed.error(), c.display) << c.text;
  }
}

TEST(ShortcutText, KeyNamesAsShown) {
  struct Case {
    const char* code;
    const char* shown;
  } cases[] = {
      {"Digit0", "0"},  {"BracketRight", "]"}, {"ArrowLeft", "←"}, {"ArrowDown", "↓"},
      {"Backslash", "\\"}, {"F12", "F12"},    {"Space", "Space"},  {"Minus", "-"},
      {"Quote", "'"},   {"Backquote", "`"},   {"Numpad1", "Numpad1"}, {"Enter", "Enter"},
  };
  // Builds the combination directly, without parse, so only the naming of keys is tested. Codes
  // without a shorter form are shown as they are: "Numpad1" gives "Ctrl+Numpad1", while "Digit0"
  // gives "Ctrl+0".
  for (const auto& c : cases)
    EXPECT_EQ(shortcut::display_text({platform::modifier::kControl, c.code}),
              std::string("Ctrl+") + c.shown)
        << c.code;
}

// Fixes the names used in commands, the titles, and both spellings of each default. The stored
// form keeps the key code and the shown form does not: "Alt+Shift+KeyE" against "Alt+Shift+E".
// Space is the same in both.
TEST(ShortcutText, SlotsDefaultsAndStoredForms) {
  struct Case {
    ShortcutSlot slot;
    const char* name;
    const char* title;
    const char* shown;
    const char* stored;
  } cases[] = {
      {ShortcutSlot::Ask, "ask", "Ask about anything", "Alt+Shift+E", "Alt+Shift+KeyE"},
      {ShortcutSlot::NewNote, "newNote", "New note (from any app)", "Alt+Super+N", "Alt+Super+KeyN"},
      {ShortcutSlot::Notch, "notch", "Open / close the notch", "Alt+Super+Space", "Alt+Super+Space"},
      {ShortcutSlot::Reminder, "reminder", "New reminder (from any app)", "Alt+Super+R",
       "Alt+Super+KeyR"},
  };
  for (const auto& c : cases) {
    auto def = shortcut::default_for(c.slot);
    EXPECT_EQ(shortcut::slot_name(c.slot), c.name);
    EXPECT_EQ(shortcut::slot_named(c.name), c.slot);
    EXPECT_EQ(shortcut::slot_title(c.slot), c.title);
    EXPECT_EQ(shortcut::display_text(def), c.shown);
    EXPECT_EQ(shortcut::stored_text(def), c.stored);
    EXPECT_EQ(shortcut::parse(c.stored), def) << c.stored;  // the stored form reads back
  }
  // Slot names are matched with their case, so "Ask" is not "ask".
  EXPECT_EQ(shortcut::slot_named("Ask"), std::nullopt);
  // Pins only the length of the sentence, counted in chars and not in letters; an edit that
  // changes the length has to change this number too.
  EXPECT_EQ(shortcut::kClassicText.size(), 147u);
}

// Each slot is judged on its own at start-up. "Shift+KeyA" lacks a strong modifier and "nonsense"
// cannot be read, so ask and notch fall back to their defaults, while the valid newNote text is
// used.
TEST_F(ShortcutTest, StartUpTakesValidSettingsAndDefaultsForTheRest) {
  write_settings({{"askShortcut", "Shift+KeyA"}, {"newNoteShortcut", "Control+Alt+KeyN"},
                  {"notchShortcut", "nonsense"}});
  Harness h;
  EXPECT_EQ(shortcut::display_text(shortcut::current(ShortcutSlot::Ask)), "Alt+Shift+E");
  EXPECT_EQ(shortcut::display_text(shortcut::current(ShortcutSlot::NewNote)), "Ctrl+Alt+N");
  EXPECT_EQ(shortcut::display_text(shortcut::current(ShortcutSlot::Notch)), "Alt+Super+Space");
  // Grabs are held in the order they were made, which at start-up is the slot order: ask, newNote,
  // notch, reminder. The list below uses the same order, so index 1 is newNote.
  EXPECT_EQ(h.held(), (std::vector<std::string>{"Alt+Shift+KeyE", "Control+Alt+KeyN",
                                                "Alt+Super+Space", "Alt+Super+KeyR"}));
  auto list = h.call("shortcuts_list");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[1], (Json{{"kind", "newNote"}, {"title", "New note (from any app)"},
                              {"keys", "Ctrl+Alt+N"}, {"isDefault", false}, {"ok", true},
                              {"error", nullptr}}));
  // isDefault follows the combination in use, not the file, which still holds another text for
  // ask.
  EXPECT_EQ((*list)[0]["isDefault"], true);
  // The unusable texts stay in the file until the slot is set again.
  EXPECT_EQ(saved_settings()["askShortcut"], "Shift+KeyA");
}

// Each part has its own scope, so one Harness is gone before the store is cleared and the next is
// built.
TEST_F(ShortcutTest, StatusesBeforeStartUpAndWhenSwitchedOffOrRefused) {
  {
    Harness h({.register_at_setup = false});
    EXPECT_EQ(shortcut::slot_status(h.app(), ShortcutSlot::Notch),
              std::pair(false, std::optional<std::string>("not registered yet")));
    // A slot number outside the four reads the first slot.
    shortcut::set_status(h.app(), ShortcutSlot::Ask, shortcut::ShortcutStatus::registered());
    // Only Ask was marked as registered, so a true for slot 7 can come from no other slot.
    EXPECT_TRUE(shortcut::slot_status(h.app(), static_cast<ShortcutSlot>(7)).first);
  }
  fresh_store();
  write_settings({{"shortcutsOn", false}});
  {
    Harness h;
    EXPECT_TRUE(h.held().empty());
    for (auto slot : shortcut::kSlots)
      EXPECT_EQ(shortcut::slot_status(h.app(), slot).second, "switched off in Settings");
  }
  fresh_store();
  {
    // The state is shared between the test and the fake, so a refusal can be set before the
    // service exists. It has to be there before the Harness is built, because registration happens
    // during its start-up.
    auto keys = std::make_shared<x11_test::FakeHotKeys::Shared>();
    keys->refuse.push_back(shortcut::default_for(ShortcutSlot::Notch));
    // The return type is written out so that the pointer to the fake converts to the expected
    // interface pointer.
    Harness h({.service = [keys](platform::HotKeys::Listener l)
                   -> std::expected<std::unique_ptr<platform::HotKeys>, std::string> {
                 keys->listener = std::move(l);
                 return std::make_unique<x11_test::FakeHotKeys>(keys);
               }});
    // One slot's failure does not stop the others.
    EXPECT_EQ(shortcut::slot_status(h.app(), ShortcutSlot::Notch),
              std::pair(false, std::optional<std::string>("taken by someone else")));
    EXPECT_TRUE(shortcut::slot_status(h.app(), ShortcutSlot::Reminder).first);
  }
}

// Covers an unknown kind, a missing modifier, an unreadable key, a combination held by another
// slot, and one the key service refuses. The first four are turned down before any grab is
// touched.
TEST_F(ShortcutTest, SetShortcutFailuresChangeNothing) {
  Harness h;
  {
    // The refusal list is shared with the fake service, so it is changed under the mutex, and the
    // inner scope releases that before any command runs.
    std::lock_guard lock(h.keys->mutex);
    h.keys->refuse.push_back(*shortcut::parse("Control+Alt+KeyQ"));
  }
  // Drops the four start-up grabs, so the log compared at the end holds only what the failing
  // calls did.
  h.key_log();
  const auto before = h.call("shortcuts_list");
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {{{"kind", "Ask"}, {"keys", "Alt+KeyQ"}}, "That is not a brisklet shortcut."},
      {{{"kind", "newNote"}, {"keys", "Shift+KeyQ"}}, "Use Super, Alt or Ctrl with the key."},
      {{{"kind", "newNote"}, {"keys", "Alt+Nope"}},
       "\"Alt+Nope\" is not a shortcut brisklet can use"},
      {{{"kind", "newNote"}, {"keys", "Alt+Shift+KeyE"}},
       "Alt+Shift+E is already used for “Ask about anything”."},
      {{{"kind", "ask"}, {"keys", "Control+Alt+KeyQ"}},
       "Ctrl+Alt+Q could not be used: another app may have it. Alt+Shift+E stays."},
  };
  for (const auto& c : cases) {
    auto r = h.call("set_shortcut", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(h.call("shortcuts_list"), before);
  // The store began empty and start-up writes no settings file, so a file here would mean that a
  // failed call had saved something.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  // The refused one was tried, and the old one taken back.
  EXPECT_EQ(h.key_log(), (std::vector<std::string>{"ungrab Alt+Shift+KeyE", "grab Control+Alt+KeyQ",
                                                   "grab Alt+Shift+KeyE"}));
  // A grab taken back goes to the end: ask, newNote, notch, reminder becomes newNote, notch,
  // reminder, ask.
  EXPECT_EQ(h.held().front(), "Alt+Super+KeyN");  // untouched slots first now
  EXPECT_EQ(h.held().size(), 4u);
}

// Follows one successful change through all its effects: the old key is released before the new
// one is grabbed, the text is stored, the menu is rebuilt once, and both the main window and the
// pill are told.
TEST_F(ShortcutTest, SetShortcutRegistersStoresAndPublishes) {
  Harness h;
  h.key_log();
  h.rec->take();
  auto r = h.call("set_shortcut", {{"kind", "newNote"}, {"keys", "Control+Alt+KeyN"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Ctrl+Alt+N");
  EXPECT_EQ(h.key_log(), (std::vector<std::string>{"ungrab Alt+Super+KeyN", "grab Control+Alt+KeyN"}));
  EXPECT_EQ(saved_settings()["newNoteShortcut"], "Control+Alt+KeyN");
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"menu_rebuild"}));
  EXPECT_EQ(h.event_names("main"), (std::vector<std::string>{"info-changed"}));
  auto keys = h.driver->wait_event("pill", "pill-keys");
  ASSERT_TRUE(keys);
  // Compares the dumped text, so the order of the keys counts as well as their values. The event
  // carries all four slots, not only the changed one.
  EXPECT_EQ(keys->dump(), R"({"ask":"Alt+Shift+E","newNote":"Ctrl+Alt+N","notch":"Alt+Super+Space","reminder":"Alt+Super+R"})");

  // Setting the combination it already has touches no grab.
  ASSERT_TRUE(h.call("set_shortcut", {{"kind", "newNote"}, {"keys", "Control+Alt+KeyN"}}));
  EXPECT_TRUE(h.key_log().empty());
  EXPECT_TRUE(shortcut::slot_status(h.app(), ShortcutSlot::NewNote).first);

  // Back to the default: stored as null.
  auto back = h.call("set_shortcut", {{"kind", "newNote"}, {"keys", nullptr}});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "Alt+Super+N");
  EXPECT_TRUE(saved_settings()["newNoteShortcut"].is_null());
  // This command takes no kind: it sets the ask slot and stores it under the same key as
  // set_shortcut would.
  auto ask = h.call("set_ask_shortcut", {{"keys", "Super+KeyA"}});
  ASSERT_TRUE(ask);
  EXPECT_EQ(*ask, "Super+A");
  EXPECT_EQ(saved_settings()["askShortcut"], "Super+KeyA");
}

// A choice is still checked, stored and answered with its display text when registration is not
// possible; the slot's error then tells why the key does not work.
TEST_F(ShortcutTest, SwitchedOffOrClassicStoresWithoutRegistering) {
  write_settings({{"shortcutsOn", false}});
  {
    Harness h;
    auto r = h.call("set_shortcut", {{"kind", "reminder"}, {"keys", "Control+Alt+KeyR"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Ctrl+Alt+R");
    EXPECT_TRUE(h.key_log().empty());
    EXPECT_EQ(saved_settings()["reminderShortcut"], "Control+Alt+KeyR");
    EXPECT_EQ((*h.call("shortcuts_list"))[3]["error"], "switched off in Settings");
  }
  fresh_store();
  {
    Harness h;
    h.key_log();
    // Set after start-up, so it bears on the commands below and not on the registration done while
    // the Harness was built.
    shortcut::CLASSIC_RUNNING.store(true);
    ASSERT_TRUE(h.call("set_shortcut", {{"kind", "notch"}, {"keys", "Control+Alt+Space"}}));
    EXPECT_TRUE(h.key_log().empty());
    EXPECT_EQ((*h.call("shortcuts_list"))[2]["error"], std::string(shortcut::kClassicText));
    // Switching on succeeds with a null answer even here, but nothing is registered and the slots
    // keep the classic sentence as their error.
    auto on = h.call("set_shortcuts_on", {{"on", true}});
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->is_null());
    EXPECT_EQ((*h.call("shortcuts_list"))[0]["error"], std::string(shortcut::kClassicText));
  }
}

TEST_F(ShortcutTest, ShortcutsOnOffAndRecording) {
  Harness h;
  h.key_log();
  ASSERT_TRUE(h.call("set_shortcuts_on", {{"on", false}}));
  EXPECT_TRUE(h.held().empty());
  EXPECT_EQ(saved_settings()["shortcutsOn"], false);
  EXPECT_EQ((*h.call("shortcuts_list"))[0]["error"], "switched off in Settings");
  // Recording does nothing while shortcuts are off.
  ASSERT_TRUE(h.call("shortcut_recording", {{"on", false}}));
  EXPECT_TRUE(h.held().empty());

  {
    std::lock_guard lock(h.keys->mutex);
    h.keys->refuse.push_back(shortcut::default_for(ShortcutSlot::Ask));
  }
  // The call reports the refusal although the other slots were registered: 4 slots less the
  // refused ask leaves 3 held.
  auto on = h.call("set_shortcuts_on", {{"on", true}});
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), "taken by someone else");
  EXPECT_EQ(h.held().size(), 3u);
  {
    std::lock_guard lock(h.keys->mutex);
    h.keys->refuse.clear();
  }
  // Switching on again while already on tries afresh, so ask is regained once nothing refuses it.
  ASSERT_TRUE(h.call("set_shortcuts_on", {{"on", true}}));
  EXPECT_EQ(h.held().size(), 4u);

  // Recording frees the keys without touching the statuses, and takes them back after.
  ASSERT_TRUE(h.call("shortcut_recording", {{"on", true}}));
  EXPECT_TRUE(h.held().empty());
  EXPECT_TRUE(shortcut::slot_status(h.app(), ShortcutSlot::Ask).first);
  ASSERT_TRUE(h.call("shortcut_recording", {{"on", false}}));
  EXPECT_EQ(h.held().size(), 4u);
}

// The same four keys lead to different actions depending on the pill setting and on the tour, both
// of which are looked at when the key is pressed, not at start-up.
TEST_F(ShortcutTest, PressesRunTheirSlotsActions) {
  write_settings({{"pillOn", false}});
  Harness h;
  h.rec->take();
  h.press("Alt+Shift+KeyE");
  // Waits for the ask action before pressing more keys, so the order of the record is fixed.
  // Waiting does not remove the entry: take() below still returns "marking".
  ASSERT_TRUE(h.rec->wait_for("marking"));
  h.press("Alt+Super+Space");  // nothing without the pill
  h.press("Alt+Super+KeyN");
  h.press("Alt+Super+KeyR");
  h.press("Control+Alt+KeyZ");  // not one of the four
  // Five presses leave two entries: the notch key and the unknown key do nothing, and the reminder
  // key shows only as an event to the main window, checked next.
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"marking", "create_note"}));
  auto main = h.driver->window("main");
  ASSERT_TRUE(main);
  std::vector<std::pair<std::string, Json>> got;
  for (const auto& e : main->events)
    if (e.name == "notes-changed" || e.name == "show-page") got.push_back({e.name, e.payload});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Json>>{{"notes-changed", "note-1"},
                                                            {"show-page", "reminders"}}));

  // Changes the setting in the running app. The take() after it drops whatever the change itself
  // may have recorded.
  settings::update(h.app(), [](settings::Settings& s) { s.pillOn = true; });
  h.rec->take();
  h.press("Alt+Super+KeyN");
  h.press("Alt+Super+Space");
  h.press("Alt+Super+KeyR");
  EXPECT_EQ(h.rec->take(),
            (std::vector<std::string>{"pill newNote", "pill toggle", "pill reminders"}));

  // With the tour open the ask shortcut goes to the tour.
  h.tour_open->store(true);
  h.press("Alt+Shift+KeyE");
  EXPECT_EQ(h.rec->take(), (std::vector<std::string>{"tour shortcut []"}));
}

TEST(ClassicApp, ProcessesWithTheClassicBundleBesideTheirProgram) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("classic-" + std::to_string(getpid()));
  fs::remove_all(root);
  // Lays out name/bin/brisklet with, if a bundle is given, name/share/brisklet/bundle-identifier
  // beside it. The file ends in a newline, which must not spoil the comparison.
  auto program = [&](const std::string& name, const char* bundle) {
    fs::path dir = root / name;
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "brisklet") << "";
    if (bundle) {
      fs::create_directories(dir / "share" / "brisklet");
      std::ofstream(dir / "share" / "brisklet" / "bundle-identifier") << bundle << "\n";
    }
    return dir / "bin" / "brisklet";
  };
  // Imitates /proc, where the exe link of a process leads to its program; the bundle file is then
  // found from the program's place.
  auto process = [&](int pid, const fs::path& exe) {
    fs::create_directories(root / "proc" / std::to_string(pid));
    fs::create_symlink(exe, root / "proc" / std::to_string(pid) / "exe");
  };
  process(10, program("other", "app.brisklet.desktop"));
  process(11, program("plain", nullptr));
  const fs::path proc = root / "proc";
  // Neither another bundle identifier nor a missing file counts as the classic app. This is
  // checked before process 12 is added, since the function scans the whole folder.
  EXPECT_FALSE(shortcut::classic_app_running_in(proc, 1, std::nullopt));
  process(12, program("classic", "app.brisklet.mac"));
  EXPECT_TRUE(shortcut::classic_app_running_in(proc, 1, std::nullopt));
  EXPECT_TRUE(shortcut::classic_app_running_in(proc, 1, "app.brisklet.desktop"));
  EXPECT_FALSE(shortcut::classic_app_running_in(proc, 12, std::nullopt));  // itself
  // When the identifier passed in is the classic one itself, the answer is no although process 12
  // is still there.
  EXPECT_FALSE(shortcut::classic_app_running_in(proc, 1, "app.brisklet.mac"));
  fs::remove_all(root);
}
