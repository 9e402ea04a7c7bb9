// The library of ready-made models: reading the catalogue, the names it shows, the scene script
// that opens a model, and the two commands on a headless application.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "library/library.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using library::LibraryEntry;

namespace library {
// Failures show an entry as its four fields.
void PrintTo(const LibraryEntry& e, std::ostream* os) {
  *os << "{" << e.id << " | " << e.name << " | " << e.detail << " | [";
  // Each part gets its own ";", so {"a", "b"} prints as [a;b;] and an empty part or a stray space
  // shows up in the failure text.
  for (const auto& p : e.parts) *os << p << ";";
  *os << "]}";
}
}  // namespace library

namespace {

// ---- Reading lines -----------------------------------------------------------------------

struct LineCase {
  std::string line;
  // An empty optional means the line must be refused as a whole, not read as an entry with blank
  // fields.
  std::optional<LibraryEntry> want;
};

// A line is an id, " (", a description, "): " and the parts, split at commas. The name is what
// stands before a further "(" in the description, and the detail is what follows it, less one
// closing ")". For the gear line, taking off ", a small part" leaves "Gear (spur))", which gives
// the name "Gear" and the detail "spur)". An empty name falls back to the display form of the id,
// as with "Bolt". Empty parts are dropped, but a line without parts is still an entry.
TEST(LibraryCatalogue, ReadsALineByItsRules) {
  // One character over the longest id that is accepted. Together with the 60 below it pins both
  // sides of the limit.
  const std::string long_id(61, 'a');
  const std::string longest_id(60, 'a');
  const std::vector<LineCase> cases = {
      {"heart (Heart): left ventricle, aorta, , valve2",
       LibraryEntry{"heart", "Heart", "", {"left ventricle", "aorta", "valve2"}}},
      {"part_hinge (Hinge, a small part): leaf, pin", LibraryEntry{"part_hinge", "Hinge", "", {"leaf", "pin"}}},
      {"brain (Human brain (scan)): cortex", LibraryEntry{"brain", "Human brain", "scan", {"cortex"}}},
      {"bolt (, a small part): thread", LibraryEntry{"bolt", "Bolt", "", {"thread"}}},
      // The detail keeps what follows a small part's words out; only one ")" goes.
      {"gear (Gear (spur)), a small part): tooth", LibraryEntry{"gear", "Gear", "spur)", {"tooth"}}},
      {"heart (Heart (the four chambers)): aorta",
       LibraryEntry{"heart", "Heart", "the four chambers", {"aorta"}}},
      {"x (  Spaced  (  wide  )  ):  a ,b,  ", LibraryEntry{"x", "Spaced", "wide", {"a", "b"}}},
      {"air_conditioner (): ", LibraryEntry{"air_conditioner", "Air conditioner", "", {}}},
      {"A-b_9 (Name): p", LibraryEntry{"A-b_9", "Name", "", {"p"}}},
      // The first "): " ends the description; what follows is all parts.
      {"x (Y): a): b, c", LibraryEntry{"x", "Y", "", {"a): b", "c"}}},
      {"jet_engine (Jet engine): fan, high-pressure turbine",
       LibraryEntry{"jet_engine", "Jet engine", "", {"fan", "high-pressure turbine"}}},
      {longest_id + " (Long): p", LibraryEntry{longest_id, "Long", "", {"p"}}},
      {long_id + " (Long): p", std::nullopt},
      {"two words (Name): p", std::nullopt},
      {"dot.id (Name): p", std::nullopt},
      {"heart (Heart) aorta", std::nullopt},
      {"heart (Heart):aorta", std::nullopt},
      {" (Name): p", std::nullopt},
      {"heart", std::nullopt},
      {"", std::nullopt},
      {"h\xc3\xa9" "art (Heart): p", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(library::parse_line(c.line), c.want) << c.line;
}

// The text mixes both kinds of line ending. "bad line", the empty line and "lung.x", refused for
// the dot in its id, are skipped without ending the read. The last line counts although no line
// feed follows it.
TEST(LibraryCatalogue, SkipsBadLinesAndDropsTheCarriageReturn) {
  const auto entries = library::parse_catalog(
      "heart (Heart): aorta\r\nbad line\r\n\r\nlung.x (Lung): a\nkidney (Kidney): cortex,\r\nlast (Last): end");
  // A wrong count has to stop the test here, since the lines below index up to 2.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (LibraryEntry{"heart", "Heart", "", {"aorta"}}));
  EXPECT_EQ(entries[1], (LibraryEntry{"kidney", "Kidney", "", {"cortex"}}));
  EXPECT_EQ(entries[2], (LibraryEntry{"last", "Last", "", {"end"}}));
  EXPECT_TRUE(library::parse_catalog("").empty());
}

// A leading "part_" goes, "_" and "-" become spaces, and the first character alone is put in upper
// case: "part_screw_nut" becomes "screw nut", then "Screw nut". "part" and "parts_box" lack the
// exact prefix and keep their text. In "_lead" the first character is a space by then, so the "l"
// stays small.
TEST(LibraryCatalogue, ShowsIdsAndPartsByTheDisplayRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"part_screw_nut", "Screw nut"},
      {"air_conditioner", "Air conditioner"},
      {"part_", ""},
      {"part", "Part"},
      {"parts_box", "Parts box"},
      {"high-pressure turbine", "High pressure turbine"},
      {"_lead", " lead"},
      {"dNA", "DNA"},
      {"9lives", "9lives"},
      {"\xc3\x9f" "ball", "SSball"},       // ß has a two-letter upper case
      {"\xc3\xa9tage", "\xc3\x89tage"},    // é
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(library::display_name(text), want) << text;
}

// ---- What opening writes -------------------------------------------------------------------

TEST(LibraryOpen, CaptionTellsTheDetailFirst) {
  const std::string turn(library::kTurnSentence);
  // Ties the constant to its wording. The captions expected below are built from the same
  // constant, so without this line a changed sentence would pass unnoticed.
  EXPECT_EQ(turn, "Drag to turn it, scroll to zoom. Use \xe2\x86\x92 to go through its parts.");
  // A detail becomes a sentence of its own: first letter in upper case, then ". " and the fixed
  // sentence. An empty detail adds neither the full stop nor the space. The last case starts with
  // a two-byte letter, so changing the first byte as if it were ASCII would not do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", turn},
      {"scan", "Scan. " + turn},
      {"the four chambers", "The four chambers. " + turn},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9. " + turn},
  };
  for (const auto& [detail, want] : cases)
    EXPECT_EQ(library::caption(LibraryEntry{"x", "X", detail, {}}), want) << detail;
}

// The digit rule looks at the last character: "2a" and "v 2 x" stay while "e0" goes. The parts
// that remain keep their order.
TEST(LibraryOpen, ChoosesAtMostNinePartsThatDoNotEndInADigit) {
  struct Case {
    std::vector<std::string> parts;
    std::vector<std::string> want;
  };
  std::vector<std::string> twelve;
  // Makes "part a" to "part l". They end in letters, so the limit alone shortens this list, to
  // "part a" through "part i".
  for (char c = 'a'; c < 'a' + 12; ++c) twelve.push_back(std::string("part ") + c);
  const std::vector<Case> cases = {
      {{"left ventricle", "aorta", "valve2"}, {"left ventricle", "aorta"}},
      {twelve, std::vector<std::string>(twelve.begin(), twelve.begin() + 9)},
      {{"a1", "b2", "c", "d9", "e0"}, {"c"}},
      {{"2a", "v 2 x"}, {"2a", "v 2 x"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(library::chosen_parts(LibraryEntry{"x", "X", "", c.parts}), c.want);
  // Parts that end in a digit do not take a place among the nine.
  std::vector<std::string> mixed = {"p1", "p2"};
  mixed.insert(mixed.end(), twelve.begin(), twelve.end());
  // The list holds 14 parts. Taking the first nine and filtering them afterwards would leave
  // seven, so the filter has to come before the limit.
  EXPECT_EQ(library::chosen_parts(LibraryEntry{"x", "X", "", mixed}).size(), 9u);
  EXPECT_EQ(library::chosen_parts(LibraryEntry{"x", "X", "", mixed}).front(), "part a");
}

// The model and the first focus use the id. A part's title is its display form, while focus and
// labels keep its raw name, so "left ventricle" stands next to the title "Left ventricle".
// "valve2" is read as a part but gets no step, because it ends in a digit.
TEST(LibraryOpen, WritesTheSceneScriptLineByLine) {
  const auto heart = library::parse_line("heart (Heart): left ventricle, aorta, , valve2");
  ASSERT_TRUE(heart);
  EXPECT_EQ(library::scene_script(*heart),
            "bl.title(\"Heart\");\n"
            "bl.model(\"heart\", { label: \"Heart\" });\n"
            "bl.step({ title: \"Heart\", caption: \"Drag to turn it, scroll to zoom. Use \xe2\x86\x92 to go "
            "through its parts.\", focus: [\"heart\"], view: 'iso' });\n"
            "bl.step({ title: \"Left ventricle\", caption: '', focus: [\"left ventricle\"], labels: "
            "[\"left ventricle\"] });\n"
            "bl.step({ title: \"Aorta\", caption: '', focus: [\"aorta\"], labels: [\"aorta\"] });\n");
}

TEST(LibraryOpen, WritesEveryValueAsAStringLiteral) {
  // Quotes, the backslash and the tab must be escaped; the apostrophe stays as it is because the
  // literals stand in double quotes. Unescaped, the quote before "hi" would end the title's
  // literal early.
  const LibraryEntry odd{"odd", "Say \"hi\" \\ o'k", "", {"a \"b\"", "tab\there"}};
  const auto script = library::scene_script(odd);
  EXPECT_NE(script.find("bl.title(\"Say \\\"hi\\\" \\\\ o'k\");\n"), std::string::npos) << script;
  EXPECT_NE(script.find("focus: [\"a \\\"b\\\"\"], labels: [\"a \\\"b\\\"\"]"), std::string::npos) << script;
  EXPECT_NE(script.find("title: \"Tab\\there\""), std::string::npos) << script;
  // Text that is not UTF-8 cannot be written and becomes the empty literal.
  const LibraryEntry broken{"broken", "Bad \xff name", "", {}};
  // The text bl.title(""); and its line feed make 14 characters, so this compares the whole first
  // line.
  EXPECT_EQ(library::scene_script(broken).substr(0, 14), "bl.title(\"\");\n");
  // Twelve parts: the first step and nine part steps.
  LibraryEntry many{"many", "Many", "", {}};
  for (int i = 0; i < 12; ++i) many.parts.push_back(std::string("piece ") + static_cast<char>('a' + i));
  const auto lines = library::scene_script(many);
  // The 2 counts the title and model lines, which gives 12 line feeds in all.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2 + 1 + 9);
}

TEST(LibraryOpen, TellsTheModelAndThePlaceholder) {
  EXPECT_EQ(library::model_sentence(LibraryEntry{"heart", "Heart", "", {}}),
            "The person has the ready-made 3D model \"heart\" (Heart) open from the library and asks "
            "about it.");
  // The cases fit one rule: the first letter goes to lower case when a lower-case letter follows
  // it. "Heart" changes because of its "e", while "DNA", "A-frame" and the single "X" stay as they
  // are. An empty name leaves the sentence open after "the ".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Heart", "Ask about the heart"},
      {"DNA", "Ask about the DNA"},
      {"CPU chip", "Ask about the CPU chip"},
      {"Taj Mahal", "Ask about the taj Mahal"},
      {"X", "Ask about the X"},
      {"A-frame", "Ask about the A-frame"},
      {"\xc3\x89tage", "Ask about the \xc3\xa9tage"},
      {"", "Ask about the "},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(library::placeholder(LibraryEntry{"x", name, "", {}}), want) << name;
}

// ---- The commands ----------------------------------------------------------------------------

class Assets final : public framework::AssetProvider {
 public:
  explicit Assets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> get(std::string_view path) const override {
    // The map uses the default comparison, which cannot look up a string_view, so the path is
    // copied into a key. A path has to match exactly, upper and lower case included.
    const auto it = files_.find(std::string(path));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string> files_;
};

// Two entries and one refused line, so the command tests also see that a bad line does not hide
// the entry after it.
constexpr const char* kCatalog =
    "heart (Heart (the four chambers)): left ventricle, aorta, valve2\n"
    "bad line\n"
    "dna (DNA): helix, base pair\n";

struct App {
  std::unique_ptr<framework::headless::Driver> d;

  // No value means the catalogue file does not exist at all, which is a different case from an
  // empty file.
  explicit App(std::optional<std::string> catalog) {
    auto commands = std::make_shared<lib::Commands>();
    library::register_commands(*commands);
    panel::register_commands(*commands);
    framework::Builder b;
    // States, commands and setup all go on the builder before it is moved into the driver further
    // down.
    b.manage<overlay::OverlayState>();
    b.manage<panel::PanelState>();
    b.manage<explain::ExplainState>();
    b.manage<card::CardState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<pointer::PointerState>();
    b.manage<history::HistoryState>(history::Store{});
    test_support::dispatch_to(b, commands);
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      // The first window that cannot be made ends the setup, and its error is passed on unchanged.
      if (auto w = panel::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      return test_support::build_page_windows(app, {"main"});
    });
    auto ctx = lib::build_context();
    std::map<std::string, std::string> files;
    // The stored path starts with "engine/", while read_engine_asset is asked for
    // "packs/catalog.txt" and adds that folder itself.
    if (catalog) files["engine/packs/catalog.txt"] = *catalog;
    ctx.assets = std::make_shared<Assets>(std::move(files));
    d = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    // No monitor: the panel is prepared but nothing is placed or played.
    test_support::set_displays(*d, {});
    // An ASSERT would not compile here, because it returns from the function and a constructor
    // cannot return a value.
    EXPECT_TRUE(d->listen("panel", "panel"));
  }
  // The body of a destructor runs before the members are destroyed, so the driver and its app
  // still exist during this call.
  ~App() { explain::cancel_running(d->app()); }
  framework::App& app() { return d->app(); }
};

TEST(LibraryCommands, ListsTheCatalogueInOrder) {
  App a(kCatalog);
  auto listed = a.d->invoke("main", "library_list", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  // Comparing the dumped text pins the order of the fields as well as their values.
  EXPECT_EQ(listed->dump(),
            R"([{"id":"heart","name":"Heart","detail":"the four chambers","parts":["left ventricle","aorta","valve2"]},)"
            R"({"id":"dna","name":"DNA","detail":"","parts":["helix","base pair"]}])");
  EXPECT_EQ(library::read_engine_asset(a.app(), "packs/catalog.txt"), std::string(kCatalog));
  EXPECT_EQ(library::read_engine_asset(a.app(), "Packs/catalog.txt"), std::nullopt);
}

TEST(LibraryCommands, WithoutACatalogueListsNothingAndOpensNothing) {
  App a(std::nullopt);
  auto listed = a.d->invoke("main", "library_list", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  // A missing catalogue is an empty list for the page, not an error.
  EXPECT_EQ(*listed, Json::array());
  auto opened = a.d->invoke("main", "library_open", {{"id", "heart"}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "That model is not in the library.");
}

TEST(LibraryCommands, AnUnknownIdChangesNothing) {
  App a(kCatalog);
  // Both windows are shown first, because a successful open hides the card and minimizes the main
  // window. Starting from hidden windows, the checks below could not tell a refusal from an open.
  ASSERT_TRUE(a.d->on_main([&] {
    a.app().window("card")->show();
    a.app().window("main")->show();
  }));
  const auto before = panel::snapshot_payload(a.app());
  // The ids are compared exactly: wrong case, a trailing space and a shortened id all miss
  // "heart", and "bad" comes from the line that was refused.
  for (const char* id : {"Heart", "heart ", "bad", "", "hear"}) {
    auto opened = a.d->invoke("main", "library_open", {{"id", id}});
    ASSERT_FALSE(opened) << id;
    EXPECT_EQ(opened.error(), "That model is not in the library.");
  }
  // Work still queued could send an event later, so the check for no events has to wait until the
  // app is idle.
  a.d->wait_idle();
  EXPECT_TRUE(a.d->events("panel").empty());
  EXPECT_EQ(panel::snapshot_payload(a.app()), before);
  EXPECT_TRUE(a.app().window("card")->is_visible());
  EXPECT_FALSE(a.app().window("main")->is_minimized());
  auto& st = explain::get_state(a.app());
  // Declared after the app, the lock is released before ~App calls explain::cancel_running.
  std::lock_guard lock(st.mutex);
  EXPECT_EQ(st.generation, 0u);
  EXPECT_TRUE(st.context.empty());
}

TEST(LibraryCommands, OpeningAModelPreparesThePanelForIt) {
  App a(kCatalog);
  ASSERT_TRUE(a.d->on_main([&] {
    a.app().window("card")->show();
    a.app().window("main")->show();
  }));
  auto opened = a.d->invoke("main", "library_open", {{"id", "heart"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, Json(nullptr));
  a.d->wait_idle();
  EXPECT_FALSE(a.app().window("card")->is_visible());
  EXPECT_TRUE(a.app().window("main")->is_minimized());
  const auto payload = panel::snapshot_payload(a.app());
  EXPECT_EQ(payload.placeholder, "Ask about the heart");
  EXPECT_EQ(payload.question, "");
  EXPECT_FALSE(payload.can_ask_again);
  EXPECT_FALSE(payload.saved_at);
  // Without a monitor the replay stops before it plays: the panel keeps "asking".
  EXPECT_EQ(payload.status, "asking");
  {
    // The block gives the lock back before the driver is asked for its events.
    auto& st = explain::get_state(a.app());
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(st.context,
              "The person has the ready-made 3D model \"heart\" (Heart) open from the library and asks "
              "about it.");
    EXPECT_EQ(st.question, "");
    EXPECT_FALSE(st.picture);
    EXPECT_TRUE(st.wants_3d);
  }
  // The panel page was told the placeholder.
  bool told = false;
  for (const auto& e : a.d->events("panel"))
    if (e.name == "panel" && e.payload.value("placeholder", Json()) == "Ask about the heart") told = true;
  EXPECT_TRUE(told);
}

}  // namespace
