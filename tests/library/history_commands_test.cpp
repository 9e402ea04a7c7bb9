// The history page's commands, called as the main window calls them: through the
// dispatcher with the real grants, on a history folder of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "asking/history.hpp"
#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"

namespace fs = std::filesystem;
using framework::Json;
using framework::headless::Driver;

namespace {

using test_support::slurp;
using test_support::spit;

// What the opener hook was asked to open. It is shared with the hook by pointer, and the mutex
// guards the list, since the command need not run on the test's thread.
struct Opened {
  std::mutex mutex;
  std::vector<std::string> ids;
};

// A running app with one page window. Tests put answers straight into the store with save, send
// commands through the dispatcher with call, and count the resulting events with changes. The
// order of the members matters: the folder's path is built from the temporary folder above it.
struct Fixture {
  test_support::TempDir dir{"history-cmds"};
  fs::path folder = dir.path() / "history";
  std::shared_ptr<Opened> opened = std::make_shared<Opened>();
  std::unique_ptr<Driver> d;
  // How many of the window's events earlier calls of changes have already gone through.
  std::size_t seen = 0;

  // Without the opener the hooks are still registered, but with an empty function, which is how
  // the command finds things when nobody has supplied one.
  explicit Fixture(bool with_opener = true) {
    auto commands = std::make_shared<lib::Commands>();
    history::register_commands(*commands);
    framework::Builder b;
    b.manage<history::HistoryState>(history::load(folder));
    history::Hooks hooks;
    if (with_opener)
      hooks.open_saved_answer = [opened = opened](framework::App&, const std::string& id)
          -> std::expected<void, std::string> {
        // The id is noted before the refusal of "gone", so a failed opening shows up in the list
        // as well.
        std::lock_guard lock(opened->mutex);
        opened->ids.push_back(id);
        if (id == "gone") return std::unexpected(std::string("That explanation is no longer saved."));
        return {};
      };
    b.manage<history::Hooks>(std::move(hooks));
    test_support::dispatch_to(b, commands);
    // The window must exist before the test can listen in it or send commands from it.
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main"}); !built) return built;
      return {};
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    // Listening starts before any command is sent, so no change goes uncounted.
    EXPECT_TRUE(d->listen("main", "history-changed"));
  }
  // The app goes before its folder.
  ~Fixture() { d.reset(); }

  // Saves through the store's own function instead of a command. The time is passed in, so tests
  // choose the order and the ties themselves. A refused answer throws here and stops the test.
  history::SavedAnswer save(const std::string& question, std::int64_t now, bool picture = false) {
    history::NewAnswer a;
    a.question = question;
    a.title = "Title " + question;
    a.answer = "{\"t\":\"title\",\"text\":\"x\"}";
    a.step_count = 4;
    a.notebook = true;
    // An answer with a picture is refused without a signature, so a small one is given: four cells
    // for a grid of 2 by 2. The thumbnail ends in a zero byte to show later that it is not cut off
    // there.
    if (picture) {
      a.has_picture = true;
      a.signature = history::PictureSignature{{1, 2, 3, 4}, 2, 2, 10, 10};
      a.thumbnail = history::Bytes{'p', 'n', 'g', 0};
    }
    // Commands work on this same state, so the lock is held for the whole save and released on
    // return.
    auto locked = d->app().state<history::HistoryState>().lock();
    return history::save_answer(*locked, a, now).value();
  }
  framework::CommandResult call(const std::string& command, Json args = Json::object()) {
    return d->invoke("main", command, std::move(args));
  }
  // How many "history-changed" the main window got since the last call.
  std::size_t changes() {
    // Events can still be on their way when a command returns, so the count waits for the app to
    // settle.
    d->wait_idle();
    std::size_t count = 0;
    auto all = d->events("main");
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].name == "history-changed") ++count;
    // Moves past events of other names too. After a call that saw five events, the next one starts
    // at index five.
    seen = all.size();
    return count;
  }
};

}  // namespace

// The order is by last shown time, latest first. The answers b and c share the time 3000, and c
// comes first because a newly saved answer is put at the front of the store.
TEST(HistoryCommands, ListsMostRecentlyShownFirstInStoredOrderOnTies) {
  Fixture f;
  auto a = f.save("a", 1000, true);
  auto b = f.save("b", 3000);
  auto c = f.save("c", 3000);
  auto list = f.call("history_list");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]["id"], c.id) << "stored first among equal times";
  EXPECT_EQ((*list)[1]["id"], b.id);
  // The whole object is compared, so a key too many or too few fails as well. The step count is
  // the 4 that was handed to save, although the answer has a single line.
  EXPECT_EQ((*list)[2].dump(),
            Json({{"id", a.id},
                  {"question", "a"},
                  {"title", "Title a"},
                  {"stepCount", 4},
                  {"hasPicture", true},
                  {"highQuality", false},
                  {"notebook", true},
                  {"created", 1000},
                  {"lastShown", 1000},
                  {"timesShown", 0}})
                .dump());
  // A limit of 0 is a real limit and gives no entries, while null means no limit. A limit that is
  // not a number is an error.
  EXPECT_EQ(f.call("history_list", {{"limit", 1}})->size(), 1u);
  EXPECT_EQ(f.call("history_list", {{"limit", 0}})->size(), 0u);
  EXPECT_EQ(f.call("history_list", {{"limit", nullptr}})->size(), 3u);
  EXPECT_FALSE(f.call("history_list", {{"limit", "two"}}));
}

TEST(HistoryCommands, ThumbnailIsADataUrlOrNull) {
  Fixture f;
  auto a = f.save("a", 1, true);
  auto url = f.call("history_thumbnail", {{"id", a.id}});
  ASSERT_TRUE(url);
  // The length is given explicitly because the literal would otherwise end at its zero byte.
  EXPECT_EQ(*url, Json("data:image/png;base64," + server::base64_encode(std::string("png\0", 4))));
  // Puts a file exactly where "../x" would lead, so the null below shows that the id was refused
  // and not that the file was missing.
  spit(f.folder.parent_path() / "x.png", "outside");
  EXPECT_EQ(f.call("history_thumbnail", {{"id", "../x"}}), Json(nullptr));
  EXPECT_EQ(f.call("history_thumbnail", {{"id", "no-such-entry"}}), Json(nullptr));
  EXPECT_FALSE(f.call("history_thumbnail", Json::object())) << "the id is required";
}

// The first three ids are empty, hold a slash or have 65 characters. They are answered with the
// command's own message, while a failure in the hook comes back in the hook's words.
TEST(HistoryCommands, OpenChecksTheIdAndHandsOver) {
  Fixture f;
  EXPECT_EQ(f.call("history_open", {{"id", ""}}).error(), "no such explanation");
  EXPECT_EQ(f.call("history_open", {{"id", "a/b"}}).error(), "no such explanation");
  EXPECT_EQ(f.call("history_open", {{"id", std::string(65, 'a')}}).error(), "no such explanation");
  EXPECT_EQ(f.call("history_open", {{"id", "some-id"}}), Json(nullptr));
  EXPECT_EQ(f.call("history_open", {{"id", "gone"}}).error(), "That explanation is no longer saved.");
  std::lock_guard lock(f.opened->mutex);
  // Just two ids got as far as the hook; the malformed ones were stopped before it.
  EXPECT_EQ(f.opened->ids, (std::vector<std::string>{"some-id", "gone"}));
}

TEST(HistoryCommands, OpenWithoutTheAskSideFails) {
  Fixture f(false);
  EXPECT_FALSE(f.call("history_open", {{"id", "some-id"}}));
}

TEST(HistoryCommands, DeleteAndClear) {
  Fixture f;
  auto a = f.save("a", 1, true);
  auto b = f.save("b", 2);
  // Marks the events so far as seen, so that the counts below belong to the deletions.
  f.changes();

  // Planted text shows whether the index is written again. An unknown but well-formed id removes
  // nothing and still rewrites the file and reports a change.
  spit(f.folder / "index.json", "stale");
  EXPECT_EQ(f.call("history_delete", {{"id", "valid-but-unknown"}}), Json(nullptr));
  EXPECT_NE(slurp(f.folder / "index.json"), "stale") << "rewritten all the same";
  EXPECT_EQ(f.changes(), 1u);
  // A malformed id is answered with null like the others, but touches nothing and sends no event.
  EXPECT_EQ(f.call("history_delete", {{"id", "../a"}}), Json(nullptr));
  EXPECT_EQ(f.changes(), 0u) << "an invalid id does nothing";

  EXPECT_EQ(f.call("history_delete", {{"id", a.id}}), Json(nullptr));
  EXPECT_EQ(f.changes(), 1u);
  EXPECT_FALSE(fs::exists(f.folder / (a.id + ".png")));
  EXPECT_EQ(f.call("history_list")->size(), 1u);

  // Clearing removes the files of the entries it knows and does not empty the folder, so a file
  // that belongs to no entry stays.
  spit(f.folder / "stranger.answer", "not in the list");
  EXPECT_EQ(f.call("history_clear"), Json(nullptr));
  EXPECT_EQ(f.changes(), 1u);
  EXPECT_EQ(slurp(f.folder / "index.json"), "[]");
  EXPECT_FALSE(fs::exists(f.folder / (b.id + ".answer")));
  EXPECT_TRUE(fs::exists(f.folder / "stranger.answer"));
  EXPECT_EQ(f.call("history_list")->size(), 0u);
  // The signatures kept in memory must go as well, not just the files.
  EXPECT_TRUE(f.d->app().state<history::HistoryState>().lock()->signatures.empty());
}
