// A note row that comes down without formatted text of its own: the formatting here stays
// while the plain text is the one it goes with, and goes back up; new plain text from
// elsewhere replaces it. Also the hold on the sync loop.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "library/explanations.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/paths.hpp"
#include "server/account.hpp"
#include "server/server.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "support/headless_app.hpp"
#include "sync/fake_sync_server.hpp"
#include "sync/loop.hpp"
#include "sync/pull.hpp"
#include "sync/rows.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

namespace fs = std::filesystem;
using Row = nlohmann::json;

namespace {

// Answers each lookup with nothing: these tests work on the stores and the sync pass, not on what
// a page shows.
class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// One server serves all the tests of this program. It starts at the first call, and SetUp empties
// it before each test.
fake_sync::Server& fake() {
  static fake_sync::Server s;
  return s;
}

// Gives each test a headless app over an empty notes folder, signed in as person-A and talking to
// the fake server. No sync loop is started by the fixture; a test runs its passes itself through
// ok_pass.
class KeptText : public ::testing::Test {
 protected:
  fs::path root = platform::paths::home_dir() / "Notes";
  std::unique_ptr<framework::headless::Driver> d;

  void SetUp() override {
    // The static makes create_shared run once for the process; later tests reuse that shared state
    // and only have the folder emptied.
    static const fs::path folder = [] {
      fs::path f = platform::paths::home_dir() / "Sync";
      sync_::create_shared(f);
      return f;
    }();
    fs::remove_all(root);
    fs::remove_all(folder);
    fs::create_directories(root);
    fake().reset();
    server::set_base_url_override(fake().url());
    account::set_token_override("test-token");
    *sync_::lock_run() = std::nullopt;
    *sync_::lock_status() = {};
    auto commands = std::make_shared<lib::Commands>();
    framework::Builder b;
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([root = root](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "pill"}); !built) return built;
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      app.manage<explanations::ExplanationsState>(explanations::load(root / "explanations"));
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.test";
    ctx.assets = std::make_shared<NoAssets>();
    ctx.grants = config::grant_table();
    d = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    // Forgets the person from an earlier test first, so that person-A counts as a new sign-in and
    // not as the same account again.
    settings::update(app(), [](settings::Settings& s) { s.syncPerson = std::nullopt; });
    sync_::on_account_changed(app(), "person-A");
    // Takes any pass asked for so far, so that no request is left over from the setup.
    sync_::shared()->take_requested();
  }
  void TearDown() override { account::set_token_override(std::nullopt); }

  framework::App& app() { return d->app(); }
  // A failed ASSERT only leaves this helper; the calling test goes on to its next line.
  void ok_pass() {
    auto r = sync_::run_pass(app());
    ASSERT_TRUE(r) << r.error();
  }
};

// The entity is the same box sign that opens the plain text "☐ milk", so the formatting and the
// plain body belong together.
constexpr std::string_view kHtml = R"(<p>&#9744; milk <img src="data:image/png;base64,iVBORw0KGgo=" alt=""></p>)";

TEST_F(KeptText, ARowWithoutFormattingKeepsItHereOnlyWhileThePlainTextIsTheSame) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: the body pushed from here
    bool kept;
  };
  const Case cases[] = {
      {"renamed only", std::nullopt, true},
      {"new text there", std::string("milk\nbread\nmangoes"), false},
  };
  // Both cases run in one app, so the first note is still there during the second. The count of
  // zero uploads then also shows that the first note's formatting is not sent again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id;
    {
      // The block ends the hold on the store before the pass, which has to reach the notes itself.
      auto store = notes::get_state(app()).lock();
      auto n = notes::create_note_with_content(*store, "Groceries", std::string(kHtml), "☐ milk", {});
      ASSERT_TRUE(n) << n.error();
      id = n->id;
    }
    ok_pass();
    const std::string fid = sync_::note_file_id(id);
    ASSERT_TRUE(fake().files().contains(fid));

    // Another computer that keeps notes as plain text renames it and sends no formatting.
    Row there = fake().rows("notes").at(id);
    // Makes sure the server's row had formatting to lose; without it the null set below would
    // change nothing.
    ASSERT_TRUE(there["content_r2_key"].is_string());
    there["title"] = "Groceries for Sunday";
    if (c.body) there["body"] = *c.body;
    there["content_r2_key"] = nullptr;
    // Five seconds later than our version, so the server's row is the newer one and comes down.
    there["updated_at"] = there["updated_at"].get<std::int64_t>() + 5000;
    fake().put_row("notes", there);
    // The counts below must cover the second pass alone, not the upload made by the first.
    fake().clear_requests();
    ok_pass();

    {
      auto store = notes::get_state(app()).lock();
      const notes::Note* n = notes::find_note(store->notes, id);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->title, "Groceries for Sunday");
      EXPECT_EQ(n->body, c.body.value_or("☐ milk"));
      EXPECT_EQ(n->has_rich_text, c.kept);
      EXPECT_EQ(notes::read_note_content(*store, id),
                c.kept ? std::optional<std::string>(std::string(kHtml)) : std::nullopt);
    }
    // Kept formatting goes back up with the renamed row in the same pass; dropped
    // formatting leaves the server's row as it came.
    const Row after = fake().rows("notes").at(id);
    EXPECT_EQ(after["title"], "Groceries for Sunday");
    EXPECT_EQ(after["content_r2_key"].is_string(), c.kept) << after.dump();
    EXPECT_EQ(fake().count("PUT", "/v1/files/notes/"), c.kept ? 1u : 0u);
    // In both cases the note is settled after one pass, with nothing left to send.
    EXPECT_EQ(sync_::describe_unsent(app()).first, 0u);
  }
}

TEST_F(KeptText, SigningOutWithWipeTakesTheSavedExplanationsOff) {
  const fs::path folder = root / "explanations";
  {
    auto store = explanations::get_state(app()).lock();
    explanations::SavedExplanation e;
    e.id = "36c9e08e-f520-4da1-af8c-2a626c21fca2";
    e.question = "How does it hover?";
    e.title = "Hovering";
    e.scene = "bl.title('Hover');";
    e.created_at = e.updated_at = sync_::time_from_ms(1'700'000'000'000);
    ASSERT_TRUE(explanations::save(*store, e));
  }
  { std::ofstream(folder / "36c9e08e-f520-4da1-af8c-2a626c21fca2.jpg") << "jpeg"; }
  { std::ofstream(folder / "0d0c7b0e-1111-4222-8333-944445555666.jpg") << "left over"; }
  // The record is a .json file beside its picture of the same name. The second picture has no
  // record, so only a wipe that clears the folder itself can take it off.
  ASSERT_TRUE(fs::exists(folder / "36c9e08e-f520-4da1-af8c-2a626c21fca2.json"));

  sync_::clear_synced_on_sign_out(app(), false);
  EXPECT_EQ(explanations::get_state(app()).lock()->saved.size(), 1u) << "kept without wipe";

  // Signing out ended the sync for this person, so the account is set again before the second
  // sign-out.
  sync_::on_account_changed(app(), "person-A");
  sync_::clear_synced_on_sign_out(app(), true);
  EXPECT_TRUE(explanations::get_state(app()).lock()->saved.empty());
  EXPECT_TRUE(fs::is_empty(folder)) << "files left in " << folder;
}

// ---- The loop's hold ------------------------------------------------------------------

using namespace std::chrono_literals;

// Runs `job` on a thread of its own that nobody joins, so that a test that gives up waiting
// is not stuck behind it.
std::shared_future<void> on_thread(std::function<void()> job) {
  // The thread and the caller share the promise, so it lives on when a test gives up and returns
  // first.
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> f = done->get_future().share();
  std::thread([job = std::move(job), done] {
    job();
    // Set only after the job has returned and its locals are gone, so a ready future means that a
    // slot or hold taken in the job has been released.
    done->set_value();
  }).detach();
  return f;
}

bool ends_within(const std::shared_future<void>& f, std::chrono::milliseconds limit) {
  return f.wait_for(limit) == std::future_status::ready;
}

TEST(LoopHold, NoLoopPassStartsWhileHeld) {
  // Declared outside the block so that the same waiting pass can be checked again after the hold
  // ends.
  std::shared_future<void> pass;
  {
    sync_::LoopHold outer;
    {
      sync_::LoopHold inner;  // holds nest
    }
    // The inner hold is already gone here, so a plain flag cleared by its end would fail this
    // check.
    EXPECT_TRUE(sync_::loop_held());
    pass = on_thread([] { sync_::LoopPassSlot slot; });
    // A slow machine cannot fail this check, as it only asks that the pass has not begun in that
    // time.
    EXPECT_FALSE(ends_within(pass, 200ms)) << "a loop pass began while the loop was held";
  }
  EXPECT_TRUE(ends_within(pass, 10s)) << "the loop pass did not begin within 10 s of the release";
  EXPECT_FALSE(sync_::loop_held());
}

TEST(LoopHold, AHoldWaitsForTheLoopPassUnderWay) {
  // The promises are shared with the detached thread, which may outlive this test if a wait below
  // runs out.
  auto release = std::make_shared<std::promise<void>>();
  auto begun = std::make_shared<std::promise<void>>();
  auto running = on_thread([release, begun] {
    sync_::LoopPassSlot slot;
    begun->set_value();
    release->get_future().wait();
  });
  // The hold may be tried only once the slot is taken; tried earlier, it could succeed at once and
  // prove nothing.
  ASSERT_TRUE(ends_within(begun->get_future().share(), 10s))
      << "the loop pass did not begin within 10 s";
  auto hold = on_thread([] { sync_::LoopHold h; });
  EXPECT_FALSE(ends_within(hold, 200ms)) << "a hold was taken while a loop pass ran";
  // Lets the pass give up its slot, which is what the waiting hold needs.
  release->set_value();
  EXPECT_TRUE(ends_within(hold, 10s)) << "the hold was not taken within 10 s of the pass's end";
  EXPECT_TRUE(ends_within(running, 10s)) << "the loop pass did not end within 10 s";
}

}  // namespace
