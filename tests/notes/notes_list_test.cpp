// The notes page's list: which notes a view lists, in which order, a page at a time, with
// bodies cut to what a row shows; and the commands through the dispatcher.
#include <gtest/gtest.h>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "notes/notes_list.hpp"
#include "notes/notes_store.hpp"
#include "store/text.hpp"
#include "store_fixture.hpp"

using namespace std::chrono;
using namespace notes_test;
using framework::Json;
using notes::ListView;

namespace {

// Each updated_at below is an offset from this fixed instant, so the expected orders never depend
// on the clock. It is a whole second, which keeps the 100 ms and 900 ms offsets further down
// inside one second.
const sync_::Time kBase = sys_days{2025y / 3 / 1};

// Archive, trash and folder fields are left as new_note_record gives them; a test sets those on
// its own copy before pushing it into a store.
notes::Note note(std::string title, sync_::Time updated, bool pinned = false) {
  notes::Note n = notes::new_note_record(std::nullopt);
  n.title = std::move(title);
  n.updated_at = updated;
  n.is_pinned = pinned;
  return n;
}

// Keeps the order of the rows, so comparing the result with a list checks order as well as
// membership.
std::vector<std::string> titles(const Json& page) {
  std::vector<std::string> out;
  for (const auto& r : page["rows"]) out.push_back(r["title"]);
  return out;
}

// Dereferences without a check, so pass only a kind and folder that read_list_view accepts; the
// refused combinations are tested by calling it directly.
ListView view(std::string_view kind, std::optional<std::string> folder = std::nullopt) {
  return *notes::read_list_view(kind, folder);
}

}  // namespace

TEST(NotesList, ViewsAndOrder) {
  notes::Store s;
  s.folders.push_back({"F0000000-0000-4000-8000-000000000000", "Work", kBase, kBase, std::nullopt});
  // Changed in the same second (a fraction apart): store order, not the fraction, decides.
  s.notes.push_back(note("old", kBase));
  s.notes.push_back(note("same second A", kBase + 10s + 100ms));
  // B is 800 ms newer than A, so sorting on the full time would put it first; the expected list
  // has A first.
  s.notes.push_back(note("same second B", kBase + 10s + 900ms));
  // The oldest note of all, yet expected at the top: a pin outranks the time.
  s.notes.push_back(note("pinned old", kBase - 1h, true));
  s.notes.push_back(note("newest", kBase + 1h));
  // Newer than "newest", as is the trashed note below, so either would show near the top of "all"
  // if the view failed to leave it out.
  auto archived = note("archived", kBase + 2h);
  archived.archived_at = kBase;
  s.notes.push_back(archived);
  auto trashed = note("trashed", kBase + 3h);
  trashed.deleted_at = kBase;
  s.notes.push_back(trashed);
  auto filed = note("filed", kBase + 5s);
  // The folder's id in lower case, while the folder and the view spell it in upper case: the match
  // must ignore case.
  filed.folder_id = "f0000000-0000-4000-8000-000000000000";
  s.notes.push_back(filed);

  const struct {
    ListView view;
    std::vector<std::string> titles;
  } cases[] = {
      {view("all"), {"pinned old", "newest", "same second A", "same second B", "filed", "old"}},
      {view("archive"), {"archived"}},
      {view("trash"), {"trashed"}},
      {view("folder", "F0000000-0000-4000-8000-000000000000"), {"filed"}},
      {view("folder", "00000000-0000-4000-8000-000000000000"), {}},
  };
  for (const auto& c : cases) {
    Json page = notes::list_page(s, c.view, 0, 100);
    EXPECT_EQ(titles(page), c.titles);
    EXPECT_EQ(page["total"], c.titles.size());
    // The folders come with every view, even one whose rows are empty, as for the unknown folder.
    EXPECT_EQ(page["folders"].size(), 1u);
  }
  // A folder view needs a folder id, and an unknown kind is refused; both give an empty optional.
  EXPECT_FALSE(notes::read_list_view("folder", std::nullopt));
  EXPECT_FALSE(notes::read_list_view("pinned", std::nullopt));
}

TEST(NotesList, PagesAndCutBodies) {
  notes::Store s;
  // The newest is n249, so position p of the whole list holds n(249 - p): offset 100 starts at
  // n149 and its hundredth row is n50.
  for (int i = 0; i < 250; ++i) s.notes.push_back(note("n" + std::to_string(i), kBase + seconds(i)));
  Json page = notes::list_page(s, view("all"), 100, 100);
  EXPECT_EQ(page["total"], 250);
  EXPECT_EQ(page["offset"], 100);
  ASSERT_EQ(page["rows"].size(), 100u);
  EXPECT_EQ(page["rows"][0]["title"], "n149");
  EXPECT_EQ(page["rows"][99]["title"], "n50");
  Json tail = notes::list_page(s, view("all"), 200, 100);
  EXPECT_EQ(titles(tail).size(), 50u);
  EXPECT_EQ(titles(tail).back(), "n0");
  // An offset past the end gives an empty page, not an error.
  EXPECT_TRUE(notes::list_page(s, view("all"), 900, 100)["rows"].empty());

  // A long body is cut at a character's start; a short one goes whole, without "cut".
  notes::Store t;
  auto long_body = note("Título", kBase);
  // 400 characters of two bytes make 800 bytes, above the 607 allowed below (7 for the title plus
  // 600), so this body has to be cut. An odd length would mean a split character.
  for (int i = 0; i < 400; ++i) long_body.body += "é";
  t.notes.push_back(long_body);
  // One second older, so it is the second row.
  auto short_body = note("Short", kBase - 1s);
  short_body.body = "ünïcödé";
  t.notes.push_back(short_body);
  Json rows = notes::list_page(t, view("all"), 0, 10)["rows"];
  const std::string cut = rows[0]["body"];
  EXPECT_TRUE(rows[0]["cut"].get<bool>());
  EXPECT_LE(cut.size(), std::string("Título").size() + 600);
  EXPECT_TRUE(long_body.body.starts_with(cut));
  EXPECT_EQ(cut.size() % 2, 0u) << "whole two-byte characters only";
  EXPECT_EQ(rows[1]["body"], "ünïcödé");
  EXPECT_FALSE(rows[1].contains("cut"));
  auto whole = notes::to_json(short_body);
  EXPECT_EQ(rows[1].dump(), whole.dump()) << "a row is the note's own reply when nothing was cut";
}

TEST(NotesList, CommandsThroughTheDispatcher) {
  TempDir dir;
  auto commands = std::make_shared<lib::Commands>();
  notes::register_list_commands(*commands);
  framework::Builder b;
  notes::Store s = notes::load(dir.path() / "Notes");
  s.notes.push_back(note("Groceries", kBase));
  // Copied now because the store is moved into the app below.
  const std::string id = s.notes[0].id;
  s.notes[0].body = std::string(2000, 'b');
  b.manage<notes::NotesState>(std::move(s));
  b.invoke_handler([commands](framework::App& app, framework::Invoke call, framework::Reply reply) {
    return commands->dispatch(app, std::move(call), std::move(reply));
  });
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    framework::WindowOptions w;
    w.label = "main";
    w.url = "index.html";
    if (auto built = app.build_window(w); !built) return std::unexpected(built.error());
    return {};
  });
  framework::headless::Driver d(std::move(b), lib::build_context());
  auto page = d.invoke("main", "notes_list", {{"view", "all"}, {"offset", 0}, {"limit", 10000}});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["total"], 1);
  EXPECT_EQ((*page)["rows"][0]["id"], id);
  EXPECT_LT((*page)["rows"][0]["body"].get<std::string>().size(), 2000u);
  auto full = d.invoke("main", "note_get", {{"id", notes::text::lower(id)}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ((*full)["body"].get<std::string>().size(), 2000u);
  // "brief": the body as its row has it, the rest of the note as it is.
  auto brief = d.invoke("main", "note_get", {{"id", id}, {"brief", true}});
  ASSERT_TRUE(brief) << brief.error();
  EXPECT_EQ(*brief, (*page)["rows"][0]);
  EXPECT_TRUE((*brief)["cut"].get<bool>());
  Json rest = *brief, whole = *full;
  rest.erase("body"), rest.erase("cut"), whole.erase("body");
  EXPECT_EQ(rest, whole);
  EXPECT_EQ(*d.invoke("main", "note_get", {{"id", id}, {"brief", false}}), *full);
  // A well-formed id that no note has succeeds with null; text that is not an id, as in the next
  // call, is an error.
  EXPECT_EQ(*d.invoke("main", "note_get", {{"id", "6F9619FF-8B86-4011-B42D-00C04FC964FF"}}), Json(nullptr));
  EXPECT_EQ(d.invoke("main", "note_get", {{"id", "nope"}}).error(), "That is not a note.");
  EXPECT_FALSE(d.invoke("main", "notes_list", {{"view", "pinned"}, {"offset", 0}, {"limit", 1}}));
}
