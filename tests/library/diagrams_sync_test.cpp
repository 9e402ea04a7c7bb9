// 3D diagrams in a sync pass against an in-process fake of the maker's sync API: two go up
// with their packed and picture files, another computer's comes down, one deleted there
// leaves, a delete made here waits for the end of its undo time, and a second pass is quiet.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "library/diagrams.hpp"
#include "library/explanations.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/paths.hpp"
#include "server/account.hpp"
#include "server/server.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"
#include "support/headless_app.hpp"
#include "sync/diagrams_sync.hpp"
#include "sync/explanations_sync.hpp"
#include "sync/fake_sync_server.hpp"
#include "sync/loop.hpp"
#include "sync/pull.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

namespace fs = std::filesystem;
using Row = nlohmann::json;

namespace {

// Provides no files and no script hashes. The tests talk to the windows by commands and events, so
// the pages need no content.
class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// Made at first use and shared by all tests of the program, which is why SetUp resets it before
// each one.
fake_sync::Server& fake() {
  static fake_sync::Server s;
  return s;
}

// The static lambda makes the shared folder once, on the first call. Later calls return the path
// and don't make it again, even if a test has removed the folder.
const fs::path& sync_folder() {
  static const fs::path folder = [] {
    fs::path f = platform::paths::home_dir() / "Sync";
    sync_::create_shared(f);
    return f;
  }();
  return folder;
}

// Reads in binary, so pictures compare byte for byte. A file that isn't there gives empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

constexpr std::string_view kScene = "bl.title('DNA')\nbl.step('Unzip', () => {})\n";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg";

// Gives each test an app with empty stores, signed in as one person, and the fake server as its
// other side. The tests run the passes themselves, one at a time.
class DiagramSync : public ::testing::Test {
 protected:
  fs::path root = platform::paths::home_dir() / "Notes";
  std::unique_ptr<framework::headless::Driver> d;

  void SetUp() override {
    // Called before the removal below, because its first call makes the folder. The other way
    // round, the first test would start with a folder that later tests don't have.
    sync_folder();
    fs::remove_all(root);
    // Takes away what the last test's passes left there, so the first pass of each test starts
    // from nothing.
    fs::remove_all(sync_folder());
    fs::create_directories(root);
    fake().reset();
    server::set_base_url_override(fake().url());
    account::set_token_override("test-token");
    *sync_::lock_run() = std::nullopt;
    *sync_::lock_status() = {};
    auto commands = std::make_shared<lib::Commands>();
    sync_::register_commands(*commands);
    diagrams::register_commands(*commands);
    framework::Builder b;
    test_support::dispatch_to(b, commands);
    // The lambda takes its own copy of the path, so it doesn't depend on the fixture object.
    b.setup([root = root](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "pill"}); !built) return built;
      // The stores are loaded from the cleared root, so every test starts with empty lists.
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      app.manage<explanations::ExplanationsState>(explanations::load(root / "explanations"));
      app.manage<diagrams::DiagramsState>(diagrams::load_store(root / "diagrams3d"));
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.test";
    ctx.assets = std::make_shared<NoAssets>();
    ctx.grants = config::grant_table();
    d = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    // Stops here if the setup failed, before the lines below use the app.
    ASSERT_TRUE(d->built()) << d->build_error();
    (void)d->listen("main", "diagrams-changed");
    // With no person remembered, the account change below is the first sign-in and not a switch
    // between two people.
    settings::update(app(), [](settings::Settings& s) { s.syncPerson = std::nullopt; });
    sync_::on_account_changed(app(), "person-A");
    // Clears a pass requested by the account change, so the passes are those the test starts.
    sync_::shared()->take_requested();
  }
  void TearDown() override {
    // The app goes first, while the token override is still in place.
    d.reset();
    account::set_token_override(std::nullopt);
  }

  framework::App& app() { return d->app(); }
  // A failed pass is reported as a test failure and returns zero counts, so the caller can go on
  // comparing.
  sync_::PassCounts pass() {
    auto r = sync_::run_pass(app());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : sync_::PassCounts{};
  }
  // Commits into the app's own store, as the app would. The title comes from the number of steps,
  // so two steps give "T 2".
  diagrams::Diagram add(std::string question, std::vector<std::string> steps, bool from_screen,
                        diagrams::Time time) {
    auto locked = diagrams::get_state(app()).lock();
    auto made = diagrams::commit(*locked, {std::move(question), "T " + std::to_string(steps.size()), steps,
                                           std::string(kScene), from_screen, false, std::nullopt, time});
    EXPECT_TRUE(made);
    return *made;
  }
  // Diagrams share the table "explanations" with the written explanations and are told apart by
  // their format. The look-up is by the exact spelling of the id.
  std::optional<Row> row_there(const std::string& id) {
    auto rows = fake().rows("explanations");
    auto it = rows.find(id);
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
  // Waits until the app is idle, so events still on their way are counted. The number grows over
  // the whole test, so compare it with an earlier one.
  std::size_t changed_events() {
    d->wait_idle();
    std::size_t n = 0;
    for (const auto& e : d->events("main"))
      if (e.name == "diagrams-changed") ++n;
    return n;
  }
};

// The name of a diagram's files on the server: its id, a hyphen and the time of its last update,
// such as "ab-1741064767000". A changed diagram gets a new name, so a new version doesn't
// overwrite the old file.
std::string name_of(const diagrams::Diagram& d) { return d.id + "-" + std::to_string(diagrams::to_millis(d.updated_at)); }

}  // namespace

// A key comes from a row on the server and becomes part of a request path. It must be u, a user,
// thumbs or answers, and one name of letters, digits, hyphens and underscores. The user is dropped
// from the path; dots, percent signs, further slashes and values that are no text give none.
TEST(DiagramFiles, KeysBecomePathsOnlyInTheirOwnShape) {
  struct Case {
    Row key;
    std::optional<std::string> path;
  } cases[] = {
      {"u/usr_1/thumbs/ab-C_9", "v1/files/thumbs/ab-C_9"},
      {"u/usr_1/answers/ab-1", "v1/files/answers/ab-1"},
      {"u/usr_1/thumbs/a.b", std::nullopt},
      {"u/usr_1/thumbs/..", std::nullopt},
      {"u/usr_1/thumbs/a%2F..", std::nullopt},
      {"u/usr_1/thumbs/", std::nullopt},
      {"u/usr_1/notes/a", std::nullopt},
      {"x/usr_1/thumbs/a", std::nullopt},
      {"u/usr_1/thumbs/a/b", std::nullopt},
      {5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_::files_path_for_key(c.key), c.path) << c.key.dump();
}

TEST_F(DiagramSync, UpDownDeletesAndAQuietSecondPass) {
  const diagrams::Time now = diagrams::now_utc();
  // The two differ on purpose: this one has no picture and wasn't made from the screen, while the
  // other has both.
  auto a = add("How DNA unzips", {"Unzip", "Copy"}, false, now);
  auto b = add("A lever", {"Push"}, true, now);
  {
    // The block lets go of the store before the pass, which has to lock it for itself.
    auto locked = diagrams::get_state(app()).lock();
    ASSERT_TRUE(diagrams::save_picture(*locked, b.id, kJpeg));
  }

  auto first = pass();
  EXPECT_EQ(first.diagrams, 2u);
  auto files = fake().files();
  for (const auto& x : {a, b}) {
    auto row = row_there(x.id);
    ASSERT_TRUE(row) << x.question;
    EXPECT_EQ((*row)["format"], "diagram3d");
    EXPECT_EQ((*row)["mode"], "hq");
    EXPECT_EQ((*row)["updated_at"], diagrams::to_millis(x.updated_at));
    // The row holds the full key with the user in it, while the fake lists its files without that
    // part.
    EXPECT_EQ((*row)["answer_r2_key"], "u/user-1/answers/" + name_of(x));
    EXPECT_EQ((*row)["step_count"], x.steps.size());
    auto packed = diagrams::read_packed(files["answers/" + name_of(x)]);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->code, kScene);
    EXPECT_EQ(packed->steps, x.steps);
    EXPECT_EQ(packed->from_screen, x.from_screen);
  }
  // Without a picture the key is null, so another computer isn't sent looking for a file that was
  // never uploaded.
  EXPECT_TRUE((*row_there(a.id))["thumb_r2_key"].is_null());
  EXPECT_EQ((*row_there(b.id))["thumb_r2_key"], "u/user-1/thumbs/" + name_of(b));
  EXPECT_EQ(files["thumbs/" + name_of(b)], kJpeg);
  EXPECT_FALSE(files.contains("thumbs/" + name_of(a)));

  // Empties the request log, so the counts below are those of the second pass alone.
  fake().clear_requests();
  EXPECT_EQ(pass().diagrams, 0u);
  EXPECT_EQ(fake().count("PUT", "/v1/files/"), 0u) << "nothing sent again";
  EXPECT_EQ(fake().count("POST", "/v1/sync/explanations"), 0u);

  // Another computer makes one and deletes A; a "0" deletion time is no deletion.
  const std::string mac = notes::text::new_uuid();
  // Times are kept in whole seconds. Adding 7000 ms to one of them gives another whole second, so
  // t comes back unchanged from the store.
  const std::int64_t t = diagrams::to_millis(now) + 7000;
  const std::string mac_name = mac + "-" + std::to_string(t);
  // The update time is given as text here and not as a number, and the deletion time as the text
  // "0". Both forms have to be understood.
  fake().put_row("explanations", {{"id", mac}, {"question", "How the heart pumps"}, {"mode", "hq"},
                                  {"format", "diagram3d"}, {"answer_r2_key", "u/user-1/answers/" + mac_name},
                                  {"thumb_r2_key", "u/user-1/thumbs/" + mac_name}, {"title", "The heart"},
                                  {"step_count", 2}, {"saved_at", t}, {"created_at", t},
                                  {"updated_at", std::to_string(t)}, {"deleted_at", "0"}});
  // The other computer's files, planted through the file route.
  {
    auto creds = sync_::session_token();
    ASSERT_TRUE(creds);
    // Lends just its steps to the packed text. The question, the title and the times come from the
    // row.
    diagrams::Diagram packed_of;
    packed_of.steps = {"The heart", "Its valves"};
    ASSERT_TRUE(sync_::upload_file("answers", mac_name, diagrams::packed_text(packed_of, kScene), "application/json", *creds));
    ASSERT_TRUE(sync_::upload_file("thumbs", mac_name, kJpeg, "image/jpeg", *creds));
  }
  const std::int64_t a_ms = diagrams::to_millis(a.updated_at);
  // Two seconds after A's last update, so the deletion is newer than the diagram here and wins.
  fake().put_row("explanations", sync_::diagram_delete_row(a.id, a_ms + 2000));
  const std::size_t events_before = changed_events();
  fake().clear_requests();
  // One diagram came down and one was deleted, and both count.
  EXPECT_EQ(pass().diagrams, 2u);
  auto came = diagrams::clone_diagram(app(), mac);
  ASSERT_TRUE(came);
  EXPECT_EQ(came->id, mac);
  EXPECT_EQ(came->title, "The heart");
  EXPECT_EQ(came->steps, (std::vector<std::string>{"The heart", "Its valves"}));
  EXPECT_EQ(diagrams::to_millis(came->updated_at), t);
  EXPECT_TRUE(diagrams::has_picture_locked(app(), mac));
  EXPECT_FALSE(diagrams::clone_diagram(app(), a.id)) << "deleted there, gone here";
  const fs::path folder = root / "diagrams3d";
  for (auto ext : {"json", "js"}) EXPECT_FALSE(fs::exists(diagrams::file_path(folder, a.id, ext)));
  EXPECT_EQ(fake().count("POST", "/v1/sync/explanations"), 0u) << "the pulled one is not sent back";
  // The page has to be told of the change, or it would go on showing the old list.
  EXPECT_GT(changed_events(), events_before);

  // A delete here waits for its undo time.
  std::vector<std::function<void()>> timers;
  // Catches the callbacks and doesn't run them, so the test decides when the undo time is over.
  diagrams::set_scheduler([&](framework::App&, std::chrono::milliseconds, std::function<void()> fn) {
    timers.push_back(std::move(fn));
  });
  ASSERT_TRUE(d->invoke("main", "diagrams_delete", {{"id", b.id}}));
  pass();
  auto still = row_there(b.id);
  ASSERT_TRUE(still);
  EXPECT_TRUE((*still)["deleted_at"].is_null()) << "nothing sent while Undo showed";
  ASSERT_EQ(timers.size(), 1u);
  // Running the caught callback ends the undo time, and the next pass may send the deletion.
  timers.front()();
  // The scheduler refers to the local timers, so it has to be taken away before this test returns.
  diagrams::set_scheduler({});
  EXPECT_EQ(pass().diagrams, 1u);
  auto gone = row_there(b.id);
  ASSERT_TRUE(gone);
  EXPECT_TRUE((*gone)["deleted_at"].is_number_integer());
  // A deletion that isn't later than the last update would look older than the diagram it is meant
  // to remove.
  EXPECT_GT((*gone)["updated_at"].get<std::int64_t>(), diagrams::to_millis(b.updated_at));
  // Fetched again, because the earlier list is a copy from the first pass.
  files = fake().files();
  EXPECT_FALSE(files.contains("answers/" + name_of(b)));
  EXPECT_FALSE(files.contains("thumbs/" + name_of(b)));

  fake().clear_requests();
  EXPECT_EQ(pass().diagrams, 0u) << "a quiet pass";
  EXPECT_EQ(fake().count("POST", "/v1/sync/explanations"), 0u);
}

TEST_F(DiagramSync, ANewerVersionThereReplacesTheOneHereUnderItsOwnId) {
  const diagrams::Time now = diagrams::now_utc();
  auto a = add("Gears", {"One"}, false, now);
  {
    auto locked = diagrams::get_state(app()).lock();
    // Gives the old version a picture, so the check at the end has something that must be gone.
    ASSERT_TRUE(diagrams::save_picture(*locked, a.id, kJpeg));
  }
  pass();
  // The other computer speaks of it in capitals.
  const std::string upper = notes::text::upper(a.id);
  // A minute later than the version here, so the row on the server is the newer one.
  const std::int64_t t = diagrams::to_millis(now) + 60'000;
  const std::string name = upper + "-" + std::to_string(t);
  auto creds = sync_::session_token();
  ASSERT_TRUE(creds);
  diagrams::Diagram packed_of;
  packed_of.steps = {"One", "Two"};
  ASSERT_TRUE(sync_::upload_file("answers", name, diagrams::packed_text(packed_of, "bl.title('new')"), "application/json", *creds));
  // The row names no picture, so the new version comes down without one.
  fake().put_row("explanations", {{"id", upper}, {"question", "Gears"}, {"format", "diagram3d"}, {"title", "New gears"},
                                  {"answer_r2_key", "u/user-1/answers/" + name}, {"created_at", t}, {"updated_at", t}});
  pass();
  auto list = diagrams::clone_list(app());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, a.id) << "kept under the id its files have";
  EXPECT_EQ(list[0].title, "New gears");
  const fs::path folder = root / "diagrams3d";
  EXPECT_EQ(slurp(diagrams::file_path(folder, a.id, "js")), "bl.title('new')");
  EXPECT_FALSE(fs::exists(diagrams::file_path(folder, upper, "json"))) << "no second record beside it";
  EXPECT_FALSE(diagrams::has_picture(folder, a.id)) << "the old picture showed the old scene";
  // Loading from the disk again shows that the files hold one diagram too, and not just the list
  // in memory.
  EXPECT_EQ(diagrams::load_store(folder).list.size(), 1u);
}

TEST_F(DiagramSync, AnExplanationThatCannotGoUpDoesNotHoldBackTheDiagrams) {
  {
    auto store = explanations::get_state(app()).lock();
    explanations::SavedExplanation e;
    e.id = notes::text::lower(notes::text::new_uuid());
    // A written explanation, which goes up through the same file route as the diagrams.
    e.question = "Why?";
    e.scene = "{\"t\":\"step\"}";
    e.created_at = e.updated_at = diagrams::now_utc();
    ASSERT_TRUE(explanations::save(*store, e));
  }
  add("Gears", {"One"}, false, diagrams::now_utc());
  fake().set_hook([](const httplib::Request& req, httplib::Response& res) {
    // The route before the name has 18 characters and an explanation's name is its bare id of 36,
    // so this length matches explanations alone. A diagram's name has a hyphen and a time after
    // the id and gets through.
    if (req.method == "PUT" && req.path.rfind("/v1/files/answers/", 0) == 0 && req.path.size() == 18 + 36) {
      res.status = 500;
      // True means the hook has answered the request itself; false leaves it to the fake.
      return true;
    }
    return false;
  });
  auto r = sync_::run_pass(app());
  // The explanation's failed upload must not turn the whole pass into a failure.
  EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(fake().rows("explanations").size(), 1u) << "the diagram went up";
  fake().set_hook({});
}

TEST_F(DiagramSync, AnExplanationDeletedWhileItGoesUpEndsNoPass) {
  explanations::SavedExplanation e;
  e.id = notes::text::upper(notes::text::new_uuid());
  e.question = "Why?";
  e.scene = "{\"t\":\"step\"}";
  e.created_at = e.updated_at = diagrams::now_utc();
  {
    auto store = explanations::get_state(app()).lock();
    ASSERT_TRUE(explanations::save(*store, e));
  }
  add("Gears", {"One"}, false, diagrams::now_utc());
  // The user deletes it while its scene is being sent.
  auto* state = &explanations::get_state(app());
  // The hook runs while the pass waits for this upload, and it locks the explanation store. That
  // works as long as the pass doesn't hold the same lock while it sends.
  fake().set_hook([state, id = e.id](const httplib::Request& req, httplib::Response&) {
    if (req.method == "PUT" && req.path == "/v1/files/answers/" + id) {
      auto store = state->lock();
      store->saved.erase(id);
    }
    // The upload itself goes through. What the pass meets afterwards is an explanation that is no
    // longer in the store.
    return false;
  });
  auto r = sync_::run_pass(app());
  // Removed before the checks, because the hook points into this test's app and the fake outlives
  // it.
  fake().set_hook({});
  EXPECT_TRUE(r) << r.error();
  EXPECT_FALSE(sync_::status_snapshot().error.has_value()) << *sync_::status_snapshot().error;
  // The values for a failed pass, 99 here and 0 below, differ from the expected ones, so a failure
  // can't look like a match.
  EXPECT_EQ(r ? r->explanations : 99u, 0u);
  EXPECT_EQ(r ? r->diagrams : 0u, 1u) << "the pass went on to the diagrams";
}

TEST_F(DiagramSync, APackedDiagramTooLargeToKeepIsPassedOver) {
  const std::int64_t t = diagrams::to_millis(diagrams::now_utc());
  const std::string id = notes::text::new_uuid();
  const std::string name = id + "-" + std::to_string(t);
  auto creds = sync_::session_token();
  ASSERT_TRUE(creds);
  diagrams::Diagram packed_of;
  // The upload has to work, so that the size is judged when the diagram comes down and not when it
  // goes up.
  ASSERT_TRUE(sync_::upload_file("answers", name, diagrams::packed_text(packed_of, std::string(4'000'000, 'x')),
                                 "application/json", *creds));
  fake().put_row("explanations", {{"id", id}, {"question", "Huge"}, {"format", "diagram3d"},
                                  {"answer_r2_key", "u/user-1/answers/" + name}, {"created_at", t}, {"updated_at", t}});
  auto r = sync_::run_pass(app());
  // Passing a diagram over is no error: the pass succeeds, counts nothing and leaves no file
  // behind.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->diagrams, 0u);
  EXPECT_TRUE(diagrams::clone_list(app()).empty());
  EXPECT_FALSE(fs::exists(diagrams::file_path(root / "diagrams3d", id, "js")));
}

TEST(DiagramNoteLinks, AZeroDeletionTimeIsNoDeletion) {
  const std::string note = "11111111-2222-4333-8444-555555555555";
  // One note linked to a notebook whose id is in capitals, while the rows below give it in small
  // letters.
  std::map<std::string, sync_::NoteLink> links{{note, {"ABC", std::nullopt}}};
  // No deletion may come as the number 0 or as the text "0", and the link has to survive both.
  for (Row deleted : {Row(0), Row("0")}) {
    sync_::apply_note_link_rows(Row::array({{{"format", "notebook"}, {"id", "abc"}, {"note_id", note},
                                             {"deleted_at", deleted}}}),
                                links);
    EXPECT_TRUE(links.contains(note)) << deleted.dump();
  }
  sync_::apply_note_link_rows(
      Row::array({{{"format", "notebook"}, {"id", "abc"}, {"note_id", note}, {"deleted_at", "1700000000000"}}}), links);
  // A real time, even as text, does remove the link. This also shows that "abc" and "ABC" are
  // taken as the same id.
  EXPECT_FALSE(links.contains(note));
}
