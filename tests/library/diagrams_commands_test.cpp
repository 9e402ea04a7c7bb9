// The "3D models" page's commands as the page calls them: the list, the picture, the
// failure sentences, and delete with its one undo copy and the undo time run by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "library/diagrams.hpp"
#include "store/text.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"

namespace fs = std::filesystem;
using framework::Json;
using test_support::slurp;

namespace {

// Serves no page files at all: these tests call commands through the driver and need no page
// content.
class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// The undo time's callbacks, run when the test says the time has passed.
struct ManualTimers {
  // Guards pending, which the scheduler fills from whatever thread runs the command while the test
  // reads it.
  std::mutex mutex;
  // The delay is kept beside its callback so that a test can check the undo time without waiting
  // for it.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
  void run_all() {
    // The list is swapped out under the lock and run after it is released. A callback that
    // schedules again would lock the same mutex, and its new entry waits for the next run.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
    {
      std::lock_guard lock(mutex);
      due.swap(pending);
    }
    for (auto& [after, fn] : due) fn();
  }
  // Runs the first one due only.
  void run_first() {
    // The list must not be empty here, as front() has no check of its own. The callback again runs
    // outside the lock.
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex);
      fn = std::move(pending.front().second);
      pending.erase(pending.begin());
    }
    fn();
  }
};

// Runs the real commands on a headless app with a folder of its own. The folder is made from dir,
// so dir has to be declared before it.
class DiagramCommands : public ::testing::Test {
 protected:
  test_support::TempDir dir{"diagram-commands"};
  fs::path folder = dir.path() / "diagrams3d";
  ManualTimers timers;
  std::unique_ptr<framework::headless::Driver> d;

  void SetUp() override {
    // The scheduler is set for the whole process and captures this fixture, so it must not outlive
    // it; TearDown puts an empty one back.
    diagrams::set_scheduler([this](framework::App&, std::chrono::milliseconds after, std::function<void()> fn) {
      std::lock_guard lock(timers.mutex);
      timers.pending.emplace_back(after, std::move(fn));
    });
    auto commands = std::make_shared<lib::Commands>();
    diagrams::register_commands(*commands);
    framework::Builder b;
    test_support::dispatch_to(b, commands);
    // Runs while the app is being built: a failure to make the windows is passed on and shows up
    // in built() below. The store is loaded from the temporary folder, which is captured by copy.
    b.setup([folder = folder](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main"}); !built) return built;
      app.manage<diagrams::DiagramsState>(diagrams::load_store(folder));
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.test";
    ctx.assets = std::make_shared<NoAssets>();
    ctx.grants = config::grant_table();
    d = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    ASSERT_TRUE(d->built()) << d->build_error();
    (void)d->listen("main", "diagrams-changed");
  }
  void TearDown() override {
    // The app goes first, while the scheduler it may still call is in place; only then is the
    // scheduler that points to this fixture removed.
    d.reset();
    diagrams::set_scheduler({});
  }

  framework::App& app() { return d->app(); }
  // Commits straight to the store instead of through a command, so it sends no diagrams-changed
  // event and does not disturb the counts of changes(). The lock ends with the function.
  diagrams::Diagram add(std::string question, std::string title, bool from_screen = false) {
    auto locked = diagrams::get_state(app()).lock();
    diagrams::CommitInput in{std::move(question), std::move(title), {"One"}, "bl.title('x')", from_screen,
                             false, std::nullopt, diagrams::now_utc()};
    auto made = diagrams::commit(*locked, in);
    EXPECT_TRUE(made);
    return *made;
  }
  // For calls that should succeed. A failure is recorded with its text and a null Json is
  // returned, so the test goes on; ASSERT cannot be used in a function that returns a value.
  Json call(const std::string& command, Json args = Json::object()) {
    auto r = d->invoke("main", command, std::move(args));
    EXPECT_TRUE(r) << command << ": " << (r ? "" : r.error());
    return r ? *r : Json();
  }
  // For calls that should fail. A success returns a text that equals none of the expected
  // sentences, so the comparison shows it.
  std::string failure(const std::string& command, Json args) {
    auto r = d->invoke("main", command, std::move(args));
    return r ? std::string("(no failure)") : r.error();
  }
  // Counts all events since the start, not since the last call, so the expected numbers in a test
  // only grow. It waits for the app to be idle first, or an event still on its way would be
  // missed.
  std::size_t changes() {
    d->wait_idle();
    std::size_t n = 0;
    for (const auto& e : d->events("main"))
      if (e.name == "diagrams-changed") ++n;
    return n;
  }
};

}  // namespace

// A subtitle appears only if the question says more than the title, with spaces and case ignored.
// The second diagram has no title, so "  a   lever\n" is trimmed, collapsed and capitalised to "A
// lever", while the question itself is kept as typed.
TEST_F(DiagramCommands, ListAndPicture) {
  auto a = add("How do gears work", "How  do gears WORK");
  auto b = add("  a   lever\n", "");
  {
    auto locked = diagrams::get_state(app()).lock();
    ASSERT_TRUE(diagrams::save_picture(*locked, b.id, std::string("\xFF\xD8\xFF", 3)));
  }
  Json list = call("diagrams_list");
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_TRUE(list["deleted"].is_null());
  // Looked up by id, so the test does not depend on the order of the list.
  std::map<std::string, Json> by_id;
  for (const auto& item : list["items"]) by_id[item["id"].get<std::string>()] = item;
  EXPECT_EQ(by_id[a.id]["subtitle"], "") << "the question says what the title says";
  EXPECT_EQ(by_id[b.id]["title"], "A lever");
  EXPECT_EQ(by_id[b.id]["subtitle"], "") << "collapsed question, same letters";
  EXPECT_EQ(by_id[b.id]["question"], "  a   lever\n");
  EXPECT_EQ(by_id[b.id]["hasPicture"], true);
  EXPECT_EQ(by_id[a.id]["hasPicture"], false);
  EXPECT_EQ(by_id[a.id]["steps"], 1);
  EXPECT_EQ(by_id[a.id]["updated"], diagrams::to_millis(a.updated_at));
  // The order of the fields is checked as well, not only their presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : list["items"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "question", "title", "subtitle", "steps", "fromScreen", "updated",
                                            "hasPicture"}));

  // The three bytes FF D8 FF become the four base64 characters "/9j/", with no padding.
  EXPECT_EQ(call("diagrams_picture", {{"id", b.id}}), "data:image/jpeg;base64,/9j/");
  EXPECT_TRUE(call("diagrams_picture", {{"id", a.id}}).is_null());
  // An id that is not a plain one is answered like a diagram without a picture, not used as a
  // path.
  EXPECT_TRUE(call("diagrams_picture", {{"id", "../x"}}).is_null());
}

// Blank questions and one of 4001 letters get the same sentence. Deleting an unknown id, unlike
// opening it, is no failure: it returns null and sends nothing.
TEST_F(DiagramCommands, FailureSentences) {
  auto screen = add("A lever", "Lever", true);
  struct Case {
    std::string command;
    Json args;
    std::string failure;
  } cases[] = {
      {"diagrams_make", {{"question", " \n "}}, "Type what brisklet should build in 3D."},
      {"diagrams_make", {{"question", " " + std::string(4001, 'q') + " "}}, "Type what brisklet should build in 3D."},
      {"diagrams_make_again", {{"id", screen.id}},
       "This one was made about your screen: mark it again to make it afresh."},
      {"diagrams_make_again", {{"id", "no-such-id"}}, "That 3D diagram is no longer here."},
      {"diagrams_open", {{"id", "no-such-id"}}, "That 3D diagram is no longer here."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.failure) << c.command;
  EXPECT_TRUE(call("diagrams_delete", {{"id", "no-such-id"}}).is_null());
  EXPECT_EQ(changes(), 0u) << "nothing deleted, nothing sent";
}

TEST_F(DiagramCommands, DeleteThenUndoBringsBackTheSameFiles) {
  auto a = add("Gears", "Gears");
  {
    auto locked = diagrams::get_state(app()).lock();
    ASSERT_TRUE(diagrams::save_picture(*locked, a.id, "\xFF\xD8pic"));
  }
  // Taken before the delete, to compare with the file that undo writes.
  const std::string record = slurp(diagrams::file_path(folder, a.id, "json"));
  // The id is sent in upper case to show that its case does not matter.
  call("diagrams_delete", {{"id", notes::text::upper(a.id)}});
  EXPECT_EQ(changes(), 1u);
  Json list = call("diagrams_list");
  EXPECT_TRUE(list["items"].empty());
  EXPECT_EQ(list["deleted"], "Gears");
  for (auto ext : {"json", "js", "jpg"}) EXPECT_FALSE(fs::exists(diagrams::file_path(folder, a.id, ext))) << ext;
  EXPECT_TRUE(diagrams::is_awaiting_undo(app(), a.id));

  call("diagrams_undo");
  EXPECT_EQ(changes(), 2u);
  list = call("diagrams_list");
  ASSERT_EQ(list["items"].size(), 1u);
  EXPECT_EQ(list["items"][0]["id"], a.id);
  EXPECT_EQ(list["items"][0]["hasPicture"], true);
  EXPECT_TRUE(list["deleted"].is_null());
  EXPECT_EQ(slurp(diagrams::file_path(folder, a.id, "json")), record) << "byte for byte";

  // Undo leaves the timer of the delete in place. When it runs it finds nothing held and sends no
  // event, so the count stays at 2.
  timers.run_all();  // the first delete's time ends: nothing is held any more
  EXPECT_EQ(changes(), 2u);
  call("diagrams_undo");
  EXPECT_EQ(changes(), 2u) << "nothing to undo";
}

// Only one deleted diagram is held at a time, yet each delete starts its own timer. A timer may
// end only the copy it was started for, or A's would cut short the time B has left.
TEST_F(DiagramCommands, TheUndoTimeAndASecondDelete) {
  auto a = add("A", "A");
  auto b = add("B", "B");
  call("diagrams_delete", {{"id", a.id}});
  call("diagrams_delete", {{"id", b.id}});
  ASSERT_EQ(timers.pending.size(), 2u);
  EXPECT_EQ(timers.pending[0].first, std::chrono::milliseconds(8000));
  EXPECT_EQ(call("diagrams_list")["deleted"], "B") << "A is gone for good";
  timers.run_first();  // A's time: the copy is B's now, nothing happens
  EXPECT_EQ(call("diagrams_list")["deleted"], "B");
  EXPECT_EQ(changes(), 2u);
  timers.run_first();  // B's time
  EXPECT_TRUE(call("diagrams_list")["deleted"].is_null());
  // Two deletes and the end of B's time make 3 events. The undo that follows comes too late and
  // sends none.
  EXPECT_EQ(changes(), 3u);
  call("diagrams_undo");
  EXPECT_TRUE(call("diagrams_list")["items"].empty());

  auto c = add("C", "C");
  call("diagrams_delete", {{"id", c.id}});
  call("diagrams_commit");
  EXPECT_TRUE(call("diagrams_list")["deleted"].is_null()) << "final at once";
  // The delete of C is the fourth event and the commit the fifth; the commit does not wait for C's
  // timer.
  EXPECT_EQ(changes(), 5u);
}

// The delete goes through although the picture cannot be read. What could not be copied is not
// removed either, and undo still brings the diagram back.
TEST_F(DiagramCommands, AFileThatCannotBeReadStaysForUndo) {
  auto a = add("Gears", "Gears");
  // A folder where the picture would be cannot be read as a file.
  fs::create_directory(diagrams::file_path(folder, a.id, "jpg"));
  call("diagrams_delete", {{"id", a.id}});
  EXPECT_TRUE(fs::exists(diagrams::file_path(folder, a.id, "jpg"))) << "left where it was";
  call("diagrams_undo");
  EXPECT_EQ(call("diagrams_list")["items"].size(), 1u);
}

TEST_F(DiagramCommands, AnUndoThatCannotWriteTheSceneSaysSoAndListsNothing) {
  auto a = add("Gears", "Gears");
  call("diagrams_delete", {{"id", a.id}});
  // A folder in the place of the scene file makes writing it fail. The diagram must then not be
  // listed without its scene, and the held copy is kept, so the same undo works once the folder is
  // removed.
  fs::create_directory(diagrams::file_path(folder, a.id, "js"));
  EXPECT_EQ(failure("diagrams_undo", Json::object()), "That 3D diagram could not be brought back.");
  EXPECT_TRUE(call("diagrams_list")["items"].empty());
  EXPECT_EQ(call("diagrams_list")["deleted"], "Gears") << "still held: it may be tried again";
  fs::remove(diagrams::file_path(folder, a.id, "js"));
  call("diagrams_undo");
  EXPECT_EQ(call("diagrams_list")["items"].size(), 1u);
  EXPECT_TRUE(diagrams::read_scene(folder, a.id));
}
