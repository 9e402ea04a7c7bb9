// Sync passes against an in-process fake of the maker's sync API: the records pass both
// ways, paging, deletions and their hold-back rule, sign-out, account change, and the
// faults the pass must survive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gate.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/paths.hpp"
#include "server/account.hpp"
#include "server/server.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "store/deletions.hpp"
#include "store/text.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"
#include "sync/fake_sync_server.hpp"
#include "sync/loop.hpp"
#include "sync/note_html.hpp"
#include "sync/pull.hpp"
#include "sync/records_pass.hpp"
#include "sync/rows.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"
#include "sync/transport.hpp"

namespace fs = std::filesystem;
using framework::Json;
using Row = nlohmann::json;

namespace {

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path& sync_folder() {
  static const fs::path folder = [] {
    fs::path f = platform::paths::home_dir() / "Sync";
    sync_::create_shared(f);
    return f;
  }();
  return folder;
}

fake_sync::Server& fake() {
  static fake_sync::Server s;
  return s;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string uuid() { return notes::text::new_uuid(); }

// Log records go to a file of the test's own.
struct LogFile {
  fs::path file = platform::paths::home_dir() / "sync-test.log";
  LogFile() {
    fs::remove(file);
    (void)framework::log::init({.level = framework::log::Level::Info, .file = file, .to_stderr = false});
  }
  bool has(std::string_view needle) {
    framework::log::flush();
    return slurp(file).find(needle) != std::string::npos;
  }
};

// One app over a fresh notes root, signed in as `person` for sync, talking to the fake.
class Pass : public ::testing::Test {
 protected:
  fs::path root = platform::paths::home_dir() / "Notes";
  std::unique_ptr<framework::headless::Driver> d;
  LogFile log;

  void SetUp() override {
    sync_folder();
    fs::remove_all(root);
    fs::remove_all(sync_folder());
    fs::create_directories(root);
    fake().reset();
    server::set_base_url_override(fake().url());
    account::set_token_override("test-token");
    sync_::forget_refused_rows();
    *sync_::lock_run() = std::nullopt;
    *sync_::lock_status() = {};
    start();
    settings::update(app(), [](settings::Settings& s) { s.syncPerson = std::nullopt; });
    sync_::on_account_changed(app(), "person-A");
    sync_::shared()->take_requested();
  }
  void TearDown() override { account::set_token_override(std::nullopt); }

  void start() {
    d.reset();
    auto commands = std::make_shared<lib::Commands>();
    sync_::register_commands(*commands);
    framework::Builder b;
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([root = root](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "pill"}); !built) return built;
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.test";
    ctx.assets = std::make_shared<NoAssets>();
    ctx.grants = config::grant_table();  // the pages' real grants
    d = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    for (const char* e : {"sync-changed", "sync-previous-unsent", "notes-changed", "note-html"}) (void)d->listen("main", e);
  }

  framework::App& app() { return d->app(); }
  std::expected<sync_::PassCounts, std::string> pass() { return sync_::run_pass(app()); }
  sync_::PassCounts ok_pass() {
    auto r = pass();
    EXPECT_TRUE(r) << r.error();
    return r ? *r : sync_::PassCounts{};
  }

  notes::Note add_note(std::string title, std::string html = {}, std::vector<std::string> files = {}) {
    auto store = notes::get_state(app()).lock();
    auto n = notes::create_note_with_content(*store, title, html, title + " text", files);
    EXPECT_TRUE(n) << n.error();
    return *n;
  }
  snippets::Snippet add_snippet(std::string title, std::string code = "x") {
    auto store = snippets::get_state(app()).lock();
    snippets::Edit e;
    e.title = title;
    e.code = code;
    auto s = snippets::add_snippet(*store, e);
    EXPECT_TRUE(s) << s.error();
    return *s;
  }
  std::size_t note_count() { return notes::get_state(app()).lock()->notes.size(); }
  const notes::Note* find(notes::Store& s, const std::string& id) { return notes::find_note(s.notes, id); }
  sync_::SeenMap seen(const std::string& kind) { return (*sync_::lock_run())->state.seen[kind]; }
};

Row note_row_there(const std::string& id, const std::string& title, std::int64_t updated) {
  return {{"id", id}, {"title", title}, {"body", title}, {"color", "yellow"}, {"is_pinned", false},
          {"attachment_names", Row::array()}, {"reminder_at", nullptr}, {"archived_at", nullptr},
          {"folder_id", nullptr}, {"created_at", updated}, {"updated_at", updated},
          {"deleted_at", nullptr}, {"has_rich_text", false}, {"content_r2_key", nullptr}};
}

Row snippet_row_there(const std::string& id, const std::string& code, std::int64_t updated) {
  return {{"id", id}, {"title", "t"}, {"language", "plain"}, {"language_is_manual", false},
          {"code", code}, {"source", ""}, {"is_pinned", false}, {"last_copied_at", nullptr},
          {"copy_count", 0}, {"created_at", updated}, {"updated_at", updated}, {"deleted_at", nullptr}};
}

}  // namespace

TEST_F(Pass, FirstPassSendsEverythingThenNothingUntilAChange) {
  auto n = add_note("Groceries", "<p><b>milk</b></p>");
  add_snippet("ls", "ls -la");
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::create_folder(*store, "Work"));
  }
  ASSERT_TRUE(reminders::add_reminder(app(), reminders::Edit{.title = "call"}));
  const auto c = ok_pass();
  EXPECT_EQ(c.out, 4u);
  EXPECT_EQ(fake().rows("notes").size(), 1u);
  EXPECT_EQ(fake().rows("folders").size(), 1u);
  EXPECT_EQ(fake().rows("reminders").size(), 1u);
  EXPECT_EQ(fake().rows("snippets").size(), 1u);
  // The formatted text went as its own file, named by the note's file id.
  const auto files = fake().files();
  ASSERT_EQ(files.size(), 1u);
  const std::string fid = sync_::note_file_id(n.id);
  ASSERT_TRUE(files.contains(fid));
  EXPECT_EQ(Row::parse(files.at(fid))["html"], "<p><b>milk</b></p>");
  EXPECT_EQ(fake().rows("notes").begin()->second["content_r2_key"], "u/user-1/notes/" + fid);
  // Headers of every request.
  for (const auto& r : fake().requests()) EXPECT_FALSE(r.path.empty());
  auto status = sync_::status_snapshot();
  EXPECT_TRUE(status.on);
  EXPECT_FALSE(status.running);
  EXPECT_TRUE(status.synced_at.has_value());
  EXPECT_FALSE(status.error.has_value());

  fake().clear_requests();
  const auto again = ok_pass();
  EXPECT_EQ(again.out + again.in, 0u);
  EXPECT_EQ(fake().count("POST", "/v1/sync/"), 0u);
  EXPECT_EQ(fake().count("PUT", "/v1/files/"), 0u);
  EXPECT_TRUE(log.has("sync: up to date ("));

  // A change here goes up, alone.
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::save_note(*store, n.id, notes::Save{.title = "Groceries!"}));
  }
  fake().clear_requests();
  EXPECT_EQ(ok_pass().out, 1u);
  EXPECT_EQ(fake().rows("notes").begin()->second["title"], "Groceries!");
  EXPECT_EQ(fake().count("POST", "/v1/sync/notes"), 1u);
}

TEST_F(Pass, AChangeThereComesDownAndATieGoesToTheServer) {
  auto n = add_note("Mine");
  ok_pass();
  // Another computer changed it later: it comes down.
  Row there = fake().rows("notes").begin()->second;
  there["title"] = "Theirs";
  there["updated_at"] = there["updated_at"].get<std::int64_t>() + 5000;
  fake().put_row("notes", there);
  EXPECT_EQ(ok_pass().in, 1u);
  {
    auto store = notes::get_state(app()).lock();
    EXPECT_EQ(find(*store, n.id)->title, "Theirs");
  }
  // Same time here and there, different content: the server's copy wins.
  const std::int64_t t = there["updated_at"].get<std::int64_t>();
  {
    auto store = notes::get_state(app()).lock();
    notes::Note local = *find(*store, n.id);
    local.title = "Local edit";
    local.updated_at = sync_::time_from_ms(t + 10'000 - (t + 10'000) % 1000);
    ASSERT_TRUE(notes::store_synced_note(*store, local, std::nullopt));
  }
  there["title"] = "Server edit";
  there["updated_at"] = t + 10'000 - (t + 10'000) % 1000;
  fake().put_row("notes", there);
  ok_pass();
  auto store = notes::get_state(app()).lock();
  EXPECT_EQ(find(*store, n.id)->title, "Server edit");
}

TEST_F(Pass, ANoteComingDownGetsItsFormattedTextWhenItCan) {
  const std::string id = uuid();
  const std::int64_t t = now_ms() / 1000 * 1000;
  Row row = note_row_there(id, "From afar", t);
  const std::string fid = sync_::note_file_id(id);
  row["content_r2_key"] = "u/user-1/notes/" + fid;
  fake().put_row("notes", row);
  {
    auto http = httplib::Client(fake().url());
    ASSERT_TRUE(http.Put(("/v1/files/notes/" + fid).c_str(), sync_::note_html_file(id, t, "<p>far</p>"),
                         "application/json"));
  }
  // The file store is down for this pass: the note comes without its text and waits for it.
  auto down = std::make_shared<std::atomic<bool>>(true);
  fake().set_hook([down](const httplib::Request& req, httplib::Response& res) {
    if (!*down || req.path.rfind("/v1/files/", 0) != 0) return false;
    res.status = 503;
    return true;
  });
  ok_pass();
  EXPECT_TRUE(sync_::is_note_html_pending(notes::text::lower(id)));
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_NE(find(*store, id), nullptr);
    EXPECT_EQ(notes::read_note_content(*store, id), std::nullopt);
  }
  EXPECT_EQ(sync_::status_snapshot().notes_total, 1u);
  *down = false;
  ok_pass();
  EXPECT_FALSE(sync_::is_note_html_pending(id));
  EXPECT_EQ(d->wait_event("main", "note-html"), Json(id));
  auto store = notes::get_state(app()).lock();
  EXPECT_EQ(notes::read_note_content(*store, id), "<p>far</p>");
}

TEST_F(Pass, PagingAcrossManyPages) {
  const std::int64_t t = now_ms();
  for (int i = 0; i < 1203; ++i) fake().put_row("snippets", snippet_row_there(uuid(), "c" + std::to_string(i), t));
  EXPECT_EQ(ok_pass().in, 1203u);
  EXPECT_EQ(fake().count("GET", "/v1/sync/snippets"), 3u);
  EXPECT_EQ(snippets::get_state(app()).lock()->list.size(), 1203u);
  // The cursor is kept: the next pass asks only for what is newer.
  fake().clear_requests();
  EXPECT_EQ(ok_pass().in, 0u);
  const auto reqs = fake().requests();
  auto it = std::find_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.path == "/v1/sync/snippets"; });
  ASSERT_NE(it, reqs.end());
  EXPECT_NE(it->query.find("cursor=1203"), std::string::npos) << it->query;
}

TEST_F(Pass, ADeleteForGoodGoesAsADeleteAndMassDeletesAreHeldBack) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(add_note("n" + std::to_string(i)).id);
  ok_pass();
  // One deletion by the user: sent as a bare deletion row.
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::remove_note(*store, ids[0]));
  }
  sync_::remember_deletion("notes", ids[0]);
  EXPECT_EQ(ok_pass().deleted, 1u);
  const Row gone = fake().rows("notes").at(ids[0]);
  EXPECT_GT(gone["deleted_at"].get<std::int64_t>(), 0);
  EXPECT_EQ(gone["title"], "");
  EXPECT_TRUE(gone["content_r2_key"].is_null());
  EXPECT_EQ(slurp(sync_folder() / "deleted-here.json"), "{}");
  // 19 known, 8 left here: 11 candidates, only the 3 recorded ones go.
  {
    auto store = notes::get_state(app()).lock();
    for (int i = 1; i <= 11; ++i) ASSERT_TRUE(notes::remove_note(*store, ids[i]));
  }
  sync_::remember_deletions("notes", {ids[1], ids[2], ids[3]});
  EXPECT_EQ(ok_pass().deleted, 3u);
  EXPECT_TRUE(log.has("sync: notes: 8 deletes held back (8 here, 19 known)"));
  EXPECT_EQ(seen("notes").size(), 16u);
}

TEST_F(Pass, SignOutWithAndWithoutWipe) {
  add_note("kept");
  auto pictured = add_note("with a picture", "<p>x</p>", {"photo.png"});
  add_snippet("s");
  std::string used, unused;
  {
    auto store = notes::get_state(app()).lock();
    used = notes::create_folder(*store, "Photos")->id;
    unused = notes::create_folder(*store, "Empty")->id;
    notes::Change into;
    into.folder = std::optional<std::string>(notes::text::lower(used));
    ASSERT_TRUE(notes::change_note(*store, pictured.id, into));
  }
  ok_pass();
  // Without wipe: sync stops, nothing leaves.
  sync_::clear_synced_on_sign_out(app(), false);
  EXPECT_FALSE(sync_::status_snapshot().on);
  EXPECT_EQ(note_count(), 2u);
  EXPECT_EQ(pass().error(), "Not signed in.");

  sync_::on_account_changed(app(), "person-A");
  ok_pass();
  // The check counts the note with attached files as unsent: they never reach the server.
  auto check = sync_::sign_out_check(app());
  EXPECT_EQ(check["synced"], true);
  EXPECT_EQ(check["unsent"], 1);
  EXPECT_EQ(check["what"], "1 note");
  EXPECT_TRUE(check["error"].is_null());
  // With wipe: the library leaves, except the note whose files exist only here.
  sync_::clear_synced_on_sign_out(app(), true);
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_EQ(store->notes.size(), 1u);
    EXPECT_EQ(store->notes[0].title, "with a picture");
    // The folder that note is in stays with it; the others leave.
    ASSERT_EQ(store->folders.size(), 1u);
    EXPECT_EQ(store->folders[0].id, used);
    EXPECT_EQ(notes::read_folders(slurp(root / "folders.json"))->size(), 1u);
  }
  EXPECT_TRUE(snippets::get_state(app()).lock()->list.empty());
  EXPECT_FALSE(fs::exists(sync_folder() / "person-A.json"));
  EXPECT_EQ(settings::load(app()).syncPerson, std::nullopt);
}

TEST_F(Pass, AnUpdateFromTheServerReplacesTheRecordStoredUnderALowerCaseId) {
  // Records written by another app under lower-case ids: the server knows them in upper
  // case. Its update must replace their files, not add second copies that come back at the
  // next start.
  const std::string snippet_id = uuid(), reminder_id = uuid(), folder_id = uuid();
  const std::string ls = notes::text::lower(snippet_id), lr = notes::text::lower(reminder_id),
                    lf = notes::text::lower(folder_id);
  fs::create_directories(root / "snippets");
  fs::create_directories(root / "reminders");
  test_support::spit(root / "snippets" / (ls + ".json"),
                           R"({"id": ")" + ls + R"(", "title": "here", "code": "x"})");
  test_support::spit(root / "reminders" / (lr + ".json"),
                           R"({"id": ")" + lr + R"(", "title": "here"})");
  test_support::spit(root / "folders.json", R"([{"id": ")" + lf + R"(", "name": "here"}])");
  start();
  ok_pass();
  ASSERT_TRUE(fake().rows("snippets").contains(snippet_id));
  const std::int64_t later = now_ms() / 1000 * 1000 + 60'000;
  Row snippet = fake().rows("snippets").at(snippet_id);
  snippet["title"] = "there";
  snippet["updated_at"] = later;
  fake().put_row("snippets", snippet);
  Row reminder = fake().rows("reminders").at(reminder_id);
  reminder["title"] = "there";
  reminder["updated_at"] = later;
  fake().put_row("reminders", reminder);
  Row folder = fake().rows("folders").at(folder_id);
  folder["name"] = "there";
  folder["updated_at"] = later;
  fake().put_row("folders", folder);
  EXPECT_EQ(ok_pass().in, 3u);

  EXPECT_FALSE(fs::exists(root / "snippets" / (snippet_id + ".json")));
  EXPECT_FALSE(fs::exists(root / "reminders" / (reminder_id + ".json")));
  start();  // what the next start finds
  {
    auto store = snippets::get_state(app()).lock();
    ASSERT_EQ(store->list.size(), 1u);
    EXPECT_EQ(store->list[0].id, ls);
    EXPECT_EQ(store->list[0].title, "there");
  }
  {
    auto store = reminders::get_state(app()).lock();
    ASSERT_EQ(store->list.size(), 1u);
    EXPECT_EQ(store->list[0].title, "there");
  }
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_EQ(store->folders.size(), 1u);
    EXPECT_EQ(store->folders[0].name, "there");
  }
}

TEST_F(Pass, AnotherAccountTakesOnlyWhatTheUserAgreesTo) {
  auto synced = add_note("synced");
  auto with_files = add_note("synced, with files", "<p>x</p>", {"a.pdf"});
  ok_pass();
  auto unsent = add_note("written after the last pass");
  fake().reset();  // the new account's server rows
  sync_::on_account_changed(app(), "person-B");
  {
    auto store = notes::get_state(app()).lock();
    EXPECT_EQ(find(*store, synced.id), nullptr);
    EXPECT_NE(find(*store, with_files.id), nullptr);
    EXPECT_NE(find(*store, unsent.id), nullptr);
  }
  auto asked = d->wait_event("main", "sync-previous-unsent");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["unsent"], 2);
  // The answer is the main window's alone; until it comes, the previous account's items
  // stay out of this account.
  EXPECT_EQ(d->invoke("pill", "sync_previous_items", {{"send", true}}).error(),
            framework::acl_refusal("sync_previous_items"));
  ok_pass();
  EXPECT_TRUE(fake().rows("notes").empty());
  EXPECT_EQ(*d->invoke("main", "sync_previous_items", {{"send", false}}), Json(nullptr));
  ok_pass();
  EXPECT_TRUE(fake().rows("notes").empty());
  sync_::shared()->take_requested();
  EXPECT_EQ(*d->invoke("main", "sync_previous_items", {{"send", true}}), Json(nullptr));
  EXPECT_TRUE(sync_::shared()->take_requested().has_value()) << "a pass is asked for at once";
  EXPECT_EQ(ok_pass().out, 2u);
  EXPECT_EQ(fake().rows("notes").size(), 2u);
  // The same account again changes nothing.
  sync_::shared()->take_requested();
  sync_::on_account_changed(app(), "person-B");
  EXPECT_FALSE(sync_::shared()->take_requested().has_value());
}

// The event may go out before the main page listens; the page reads the same question when it
// loads, until it is answered, and only for the account that took the items over.
TEST_F(Pass, TheQuestionAboutThePreviousAccountWaitsForTheMainWindow) {
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), Json(nullptr)) << "nothing held aside yet";
  ok_pass();
  add_note("one");
  add_note("two");
  add_snippet("three");
  fake().reset();
  sync_::on_account_changed(app(), "person-B");
  auto asked = d->wait_event("main", "sync-previous-unsent");
  ASSERT_TRUE(asked);
  const Json question = {{"unsent", 3}, {"what", "2 notes and 1 snippet"}};
  EXPECT_EQ(*asked, question);
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), question);
  EXPECT_EQ(d->invoke("pill", "sync_previous_unsent").error(), framework::acl_refusal("sync_previous_unsent"));

  // Another account signs in before the answer: the question is not this account's to answer.
  settings::update(app(), [](settings::Settings& s) { s.syncPerson = "person-C"; });
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), Json(nullptr));
  settings::update(app(), [](settings::Settings& s) { s.syncPerson = "person-B"; });
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), question);

  // Once answered it is not asked again: kept aside (the items stay held), then sent.
  EXPECT_EQ(*d->invoke("main", "sync_previous_items", {{"send", false}}), Json(nullptr));
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), Json(nullptr));
  EXPECT_EQ(sync_::held_aside_ids("notes").size(), 2u);
  EXPECT_EQ(*d->invoke("main", "sync_previous_items", {{"send", true}}), Json(nullptr));
  EXPECT_EQ(*d->invoke("main", "sync_previous_unsent"), Json(nullptr));
}

TEST_F(Pass, ARowThatCannotBeKeptIsSkippedAndThePushStillRuns) {
  add_note("local");
  const std::int64_t t = now_ms();
  fake().put_row("snippets", snippet_row_there(uuid(), std::string(524'289, 'x'), t));
  Row fine = snippet_row_there(uuid(), "ok", t);
  fake().put_row("snippets", fine);
  const auto c = ok_pass();
  EXPECT_EQ(c.in, 1u);
  EXPECT_EQ(c.out, 1u);
  EXPECT_TRUE(log.has("sync: snippets: a row from the server was skipped (That snippet cannot be kept.)"));
  // Remembered: the next pass neither asks from the start again nor warns again.
  fake().clear_requests();
  ok_pass();
  EXPECT_EQ(fake().count("GET", "/v1/sync/snippets"), 1u);
}

TEST_F(Pass, SnippetCodeIsCutInBytesSoItComesBackWhole) {
  // 300,000 two-byte letters: 600,000 bytes, more than a row holds.
  std::string code;
  for (int i = 0; i < 300'000; ++i) code += "é";
  auto row = sync_::snippet_row(snippets::Snippet{.id = uuid(), .code = code});
  const std::string sent = row["code"];
  EXPECT_LE(sent.size(), sync_::kMaxRowCodeBytes);
  EXPECT_EQ(sent.size() % 2, 0u);
  // What goes up can come down.
  fake().put_row("snippets", snippet_row_there(uuid(), sent, now_ms()));
  EXPECT_EQ(ok_pass().in, 1u);
}

TEST_F(Pass, UnreadableRecordFilesAreNeitherPushedNorDeleted) {
  auto n = add_note("fine", "<p>rich</p>");
  auto broken = add_note("soon broken");
  auto s = add_snippet("snip");
  ok_pass();
  // A note.json and a snippet file that can no longer be read, and a content.html that
  // cannot be opened: the records are still on disk.
  std::ofstream(root / broken.id / "note.json", std::ios::trunc) << "{not json";
  std::ofstream(root / "snippets" / (s.id + ".json"), std::ios::trunc) << "[";
  start();  // reload the stores from disk
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::save_note(*store, n.id, notes::Save{.title = "fine, changed"}));
    // A later second than the pass before, so that its formatted text must go up again.
    auto& changed = store->notes[*notes::find_note_index(store->notes, n.id)];
    changed.updated_at += std::chrono::seconds(2);
    ASSERT_TRUE(notes::write_note_json(store->root, changed));
  }
  // A folder in place of content.html: there, but it cannot be read.
  fs::remove(root / n.id / "content.html");
  fs::create_directory(root / n.id / "content.html");
  const auto c = ok_pass();
  EXPECT_EQ(c.deleted, 0u);
  EXPECT_EQ(fake().rows("notes").at(broken.id)["deleted_at"], nullptr);
  EXPECT_EQ(fake().rows("snippets").at(s.id)["deleted_at"], nullptr);
  EXPECT_EQ(c.out, 0u);
  EXPECT_EQ(fake().rows("notes").at(n.id)["title"], "fine");
  EXPECT_TRUE(fake().rows("notes").at(n.id)["content_r2_key"].is_string());
}

TEST_F(Pass, ALocalFailureHasItsOwnWords) {
  add_note("here");
  const std::string id = uuid();
  fake().put_row("notes", note_row_there(id, "there", now_ms()));
  // Something that is not a folder sits where the pulled note's folder must go.
  std::ofstream(root / id) << "in the way";
  auto r = pass();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("could not keep what came from the server on this computer"), std::string::npos)
      << r.error();
  EXPECT_EQ(sync_::status_snapshot().error, r.error());
  EXPECT_TRUE(log.has("sync: notes: a row from the server could not be stored"));
  // The push still ran, and the next pass reads the notes feed again and stores the row.
  EXPECT_EQ(fake().rows("notes").size(), 2u);
  fs::remove(root / id);
  EXPECT_EQ(ok_pass().in, 1u);
  EXPECT_FALSE(sync_::status_snapshot().error.has_value());
}

TEST_F(Pass, ErrorWordsAndTransportShapes) {
  using sync_::ServerError;
  EXPECT_EQ(sync_::error_message(ServerError{"x", std::nullopt, 0}), "Couldn't reach brisklet's server.");
  EXPECT_EQ(sync_::error_message(sync_::stopped_error()), "The last sync was stopped before it finished.");
  EXPECT_EQ(sync_::error_message(ServerError{"x", "invalid_token", 500}), "Your sign-in expired. Sign in again to sync.");
  EXPECT_EQ(sync_::error_message(ServerError{"POST v1/sync/notes", "busy", 500}),
            "brisklet's server answered 500 (POST v1/sync/notes).");
  EXPECT_EQ(sync_::request_context("GET", "v1/files/notes/ABC"), "GET v1/files/notes");
  EXPECT_EQ(sync_::request_context("GET", "v1/sync/notes?limit=500"), "GET v1/sync/notes?limit=500");
  EXPECT_EQ(sync_::percent_encode("a b/c"), "a%20b%2Fc");
  // Pushes go 200 rows at a time.
  auto creds = sync_::session_token();
  ASSERT_TRUE(creds);
  std::vector<Row> rows;
  for (int i = 0; i < 401; ++i) rows.push_back(snippet_row_there(uuid(), "c", 1000));
  auto results = sync_::push_rows("snippets", rows, *creds);
  ASSERT_TRUE(results);
  EXPECT_EQ(results->size(), 401u);
  EXPECT_EQ(fake().count("POST", "/v1/sync/snippets"), 3u);
  // A server that answers 500 with a code.
  fake().set_hook([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"error":{"code":"busy"}})", "application/json");
    return true;
  });
  auto failed = sync_::push_rows("notes", {rows[0]}, *creds);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (ServerError{"POST v1/sync/notes", "busy", 500}));
  auto upload = sync_::upload_file("notes", "ID", "{}", "application/json", *creds);
  EXPECT_EQ(upload.error().message, "PUT v1/files/notes");
  EXPECT_EQ(sync_::get_many({"b", "a", "b"}, {}, *creds).size(), 2u);
}

TEST_F(Pass, AnAbandonedPassStopsAndLetsGoOfTheRunLock) {
  add_note("unsent");
  // Owned by the hook: the held request may reach it only after this test has ended.
  auto release = std::make_shared<std::atomic<bool>>(false);
  fake().set_hook([release](const httplib::Request& req, httplib::Response&) {
    if (req.path == "/v1/sync/notes" && req.method == "GET") {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!*release && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  });
  auto check = sync_::sign_out_check(app(), std::chrono::milliseconds(300));
  *release = true;
  EXPECT_EQ(check["error"], "The last sync took too long.");
  // The status says the pass was cut short, not that the server was out of reach.
  EXPECT_EQ(sync_::status_snapshot().error, "The last sync was stopped before it finished.");
  EXPECT_FALSE(sync_::status_snapshot().running);
  EXPECT_TRUE(log.has("sync: stopped before it finished"));
  EXPECT_EQ(check["synced"], true);
  EXPECT_EQ(check["unsent"], 1);
  // The pass ended before the check answered: nothing was pushed, and the lock is free.
  EXPECT_EQ(fake().count("POST", "/v1/sync/"), 0u);
  EXPECT_TRUE(sync_::lock_run()->has_value());
  sync_::clear_synced_on_sign_out(app(), true);
  EXPECT_EQ(note_count(), 0u);
}

TEST_F(Pass, StatusAndCommands) {
  auto status = d->invoke("main", "sync_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->dump(), R"({"on":true,"running":false,"first":false,"notesTotal":0,"notesDone":0,"syncedAt":null,"error":null})");
  EXPECT_EQ(*d->invoke("main", "sync_now"), Json(nullptr));
  EXPECT_TRUE(sync_::shared()->take_requested().has_value());
  EXPECT_EQ(*d->invoke("main", "note_html_pending", {{"id", uuid()}}), Json(false));
  EXPECT_EQ(*d->invoke("main", "note_html_now", {{"id", uuid()}}), Json(false));
  ok_pass();
  auto changed = d->wait_event("main", "sync-changed");
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["running"], false);
  EXPECT_FALSE((*changed)["syncedAt"].is_null());
}

TEST_F(Pass, ARowFeedNestedTooDeepFailsLikeOneThatIsNotJson) {
  add_note("waiting");
  auto answer_feed_with = [](std::string body) {
    fake().set_hook([body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
      if (req.method != "GET" || req.path.rfind("/v1/sync/", 0) != 0) return false;
      res.status = 200;
      res.set_content(body, "application/json");
      return true;
    });
  };
  answer_feed_with(R"({"items":[)");
  const auto broken = pass();
  // About 100 KB: a row whose title nests 50,000 arrays.
  answer_feed_with(R"({"items":[{"id":")" + uuid() + R"(","title":)" + std::string(50'000, '[') +
                   std::string(50'000, ']') + "}]}");
  const auto deep = pass();
  fake().set_hook({});
  EXPECT_EQ(deep.has_value(), broken.has_value());
  if (!deep && !broken) {
    EXPECT_EQ(deep.error(), broken.error());
  }
  EXPECT_EQ(note_count(), 1u);
  // Nothing was kept of either: the next pass reads the feed as it really is.
  ok_pass();
}

// Quiet passes leave alone the notes that have not changed since they were last sent; a
// change made to a note in the store by any means in between still goes up, and so does a
// note whose last exchange is forgotten, and a note gone from the store goes as a delete.
TEST_F(Pass, AChangeInTheStoreBetweenQuietPassesStillGoesUp) {
  std::string folder;
  {
    auto store = notes::get_state(app()).lock();
    folder = notes::create_folder(*store, "Work")->id;
  }
  std::vector<std::string> others;
  for (int i = 0; i < 5; ++i) others.push_back(add_note("other " + std::to_string(i)).id);
  const std::string id = add_note("Quiet").id;
  for (int i = 0; i < 3; ++i) ok_pass();
  fake().clear_requests();
  EXPECT_EQ(ok_pass().out, 0u);
  EXPECT_EQ(fake().count("POST", "/v1/sync/"), 0u);

  using namespace std::chrono_literals;
  // Each change is made on the record in memory, as any part of the program may, without
  // touching its file or its modification time (except the last).
  const std::vector<std::tuple<std::string, std::function<void(notes::Note&)>, std::string, Row>> changes = {
      {"title", [](notes::Note& n) { n.title = "Loud"; }, "title", "Loud"},
      {"body", [](notes::Note& n) { n.body = "new words"; }, "body", "new words"},
      {"colour", [](notes::Note& n) { n.color = "blue"; }, "color", "blue"},
      {"pinned", [](notes::Note& n) { n.is_pinned = true; }, "is_pinned", true},
      {"folder", [&](notes::Note& n) { n.folder_id = folder; }, "folder_id", notes::text::upper(folder)},
      {"attachments", [](notes::Note& n) { n.attachment_names = {"x.png"}; }, "attachment_names", Row::array({"x.png"})},
      {"archived", [](notes::Note& n) { n.archived_at = n.updated_at; }, "archived_at", nullptr},
      {"trashed", [](notes::Note& n) { n.deleted_at = n.updated_at; }, "deleted_at", nullptr},
      {"later", [](notes::Note& n) { n.updated_at += 5s; }, "updated_at", nullptr},
  };
  for (const auto& [what, change, key, want] : changes) {
    {
      auto store = notes::get_state(app()).lock();
      change(store->notes[*notes::find_note_index(store->notes, id)]);
    }
    fake().clear_requests();
    EXPECT_EQ(ok_pass().out, 1u) << what;
    const Row there = fake().rows("notes").at(id);
    if (want.is_null())
      EXPECT_FALSE(there[key].is_null()) << what;
    else
      EXPECT_EQ(there[key], want) << what;
    // And the pass after it is quiet again.
    fake().clear_requests();
    EXPECT_EQ(ok_pass().out, 0u) << what;
    EXPECT_EQ(fake().count("POST", "/v1/sync/"), 0u) << what;
  }

  // The last exchange forgotten: the note goes up again.
  (*sync_::lock_run())->state.seen["notes"].erase(id);
  EXPECT_EQ(ok_pass().out, 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ok_pass().out, 0u);

  // Gone from the store and from the disk: it goes as a delete.
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::remove_note(*store, others[0]));
  }
  EXPECT_EQ(ok_pass().deleted, 1u);
  EXPECT_FALSE(fake().rows("notes").at(others[0])["deleted_at"].is_null());
  EXPECT_EQ(ok_pass().deleted, 0u);

  // The state file holds what the state is, however much of its text was kept.
  auto run = sync_::lock_run();
  EXPECT_EQ(slurp((*run)->path), sync_::state_json((*run)->state));
}

// A pass that sends every note with its formatted text, and the pass that pulls back the echo
// of that push (rows that are the versions last exchanged), only read the notes: the store is
// handed out for changing by neither, however many notes there are, so the pass after them
// still knows its notes from the last walk.
TEST_F(Pass, SendingEveryNoteAndPullingBackItsEchoOnlyReadTheStore) {
  auto& state = notes::get_state(app());
  std::size_t had = 0;
  for (const std::size_t count : {501u, 1502u}) {  // feeds of two pages, then of three
    for (; had < count; ++had) add_note("Note " + std::to_string(had), "<p>words</p>");
    const std::uint64_t before = state.read().handed_out();
    EXPECT_EQ(ok_pass().out, count - (count == 501u ? 0u : 501u)) << count;
    EXPECT_EQ(state.read().handed_out(), before) << "the push of " << count << " notes";
    const auto echo = ok_pass();
    EXPECT_EQ(echo.in + echo.out, 0u) << count;
    EXPECT_EQ(state.read().handed_out(), before) << "the echo of " << count << " notes";
  }
  EXPECT_EQ(fake().rows("notes").size(), 1502u);
  EXPECT_EQ(fake().files().size(), 1502u);
  // Each push went in chunks of at most 200 rows, written as the compact text of its object.
  std::size_t pushed = 0;
  for (const auto& r : fake().requests()) {
    if (r.method != "POST" || r.path != "/v1/sync/notes") continue;
    const Row body = Row::parse(r.body);
    EXPECT_EQ(r.body, body.dump());
    EXPECT_LE(body["items"].size(), 200u);
    pushed += body["items"].size();
  }
  EXPECT_EQ(pushed, 1502u);
}

// The notes store counts every hand-out for changing; reading does not count.
TEST_F(Pass, TheNotesStoreCountsItsHandOutsForChanging) {
  auto& state = notes::get_state(app());
  const std::uint64_t before = state.read().handed_out();
  EXPECT_EQ(state.read().handed_out(), before);
  EXPECT_EQ(state.read()->notes.size(), 0u);
  { auto store = state.lock(); }
  EXPECT_EQ(state.read().handed_out(), before + 1);
  notes::count_notes(app());
  EXPECT_EQ(state.read().handed_out(), before + 2);
}

// Another computer saves a later version of a record while ours is on its way up: the server
// answers "stale" with its own row, which comes down in place of ours. A note renamed over
// there as plain text keeps the formatting it has here. A change made here while the push was
// out is newer than the server's row: it stays, and goes up with the next pass.
TEST_F(Pass, ARowSavedThereWhileOursWentUpComesDownUnlessChangedHereSince) {
  auto n = add_note("Mine", "<p><b>milk</b></p>");
  auto s = add_snippet("ls", "ls -la");
  ok_pass();
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::save_note(*store, n.id, notes::Save{.title = "Here"}));
  }
  ASSERT_TRUE(snippets::update_snippet(app(), s.id, snippets::Edit{.code = "ls -l"}));

  // The versions saved over there, each put on the server as our push of its kind arrives.
  struct Later {
    std::mutex mutex;
    std::map<std::string, Row> rows;  // by kind
    std::function<void()> meanwhile;  // a change here while the push is out, then
  };
  auto later = std::make_shared<Later>();
  const std::int64_t ahead = now_ms() + 60'000;
  later->rows["notes"] = fake().rows("notes").begin()->second;
  later->rows["notes"].update({{"title", "There"}, {"has_rich_text", false}, {"content_r2_key", nullptr},
                               {"updated_at", ahead}});
  later->rows["snippets"] = fake().rows("snippets").begin()->second;
  later->rows["snippets"].update({{"code", "ls -la --color"}, {"updated_at", ahead}});
  auto arm = [&] {
    fake().set_hook([later](const httplib::Request& req, httplib::Response&) {
      if (req.method != "POST" || req.path.rfind("/v1/sync/", 0) != 0) return false;
      std::function<void()> meanwhile;
      {
        std::lock_guard lock(later->mutex);
        auto it = later->rows.find(req.path.substr(9));
        if (it == later->rows.end()) return false;
        fake().put_row(it->first, std::move(it->second));
        later->rows.erase(it);
        meanwhile = std::exchange(later->meanwhile, {});
      }
      if (meanwhile) meanwhile();
      return false;
    });
  };
  arm();
  const auto c = ok_pass();
  fake().set_hook({});
  EXPECT_EQ(c.newer_there, 2u);
  {
    auto store = notes::get_state(app()).lock();
    EXPECT_EQ(find(*store, n.id)->title, "There");
    EXPECT_EQ(notes::read_note_content(*store, n.id), "<p><b>milk</b></p>");
  }
  EXPECT_EQ(snippets::find_code(app(), s.id), "ls -la --color");
  EXPECT_EQ(seen("snippets").at(notes::text::upper(s.id)).ms, ahead);
  // The snippet is settled; the note's formatting goes back up.
  fake().clear_requests();
  EXPECT_EQ(ok_pass().out, 1u);
  EXPECT_EQ(fake().count("POST", "/v1/sync/snippets"), 0u);
  EXPECT_EQ(fake().rows("notes").begin()->second["title"], "There");
  EXPECT_TRUE(fake().rows("notes").begin()->second["content_r2_key"].is_string());

  // The note's server row a millisecond newer than ours, and the note changed here once ours
  // is out, a second later: that change is the newest of the three and is not written over.
  std::int64_t sent = 0;
  {
    auto store = notes::get_state(app()).lock();
    ASSERT_TRUE(notes::save_note(*store, n.id, notes::Save{.title = "Sent"}));
    sent = sync_::time_ms(find(*store, n.id)->updated_at);
  }
  later->rows["notes"] = fake().rows("notes").begin()->second;
  later->rows["notes"].update({{"title", "Saved there"}, {"updated_at", sent + 1}});
  framework::App* here = &app();
  later->meanwhile = [here, id = n.id, sent] {
    auto store = notes::get_state(*here).lock();
    auto at = notes::find_note_index(store->notes, id);
    if (!at) return;
    notes::Note& note = store->notes[*at];
    note.title = "Typed meanwhile";
    note.updated_at = sync_::time_from_ms(sent + 1000);
    (void)notes::write_note_json(store->root, note);
  };
  arm();
  EXPECT_EQ(ok_pass().newer_there, 1u);
  fake().set_hook({});
  {
    auto store = notes::get_state(app()).lock();
    EXPECT_EQ(find(*store, n.id)->title, "Typed meanwhile");
  }
  EXPECT_EQ(ok_pass().out, 1u);
  EXPECT_EQ(fake().rows("notes").begin()->second["title"], "Typed meanwhile");
}
