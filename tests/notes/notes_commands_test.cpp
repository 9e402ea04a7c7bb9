// The notes and folders commands and note links, called as the pages call them: through
// the dispatcher with the real grants, on a store in a private folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/clipboard.hpp"
#include "framework/headless/driver.hpp"
#include "notes/links.hpp"
#include "notes/notes_store.hpp"
#include "platform/opener.hpp"
#include "store/changes.hpp"
#include "store/deletions.hpp"
#include "store/text.hpp"
#include "store_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/wait.hpp"

using namespace std::chrono;
using namespace notes_test;
using framework::Json;
using framework::headless::Driver;
using platform::testing::FakeClock;
using platform::testing::UseClock;

namespace {

// A well-formed UUID that belongs to nothing in the store, so a call with it passes the id check
// and gets as far as the lookup. Ids such as "x" or "F1" are refused earlier, with another
// sentence.
constexpr char kMissing[] = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

// What the app handed to the clipboard and the openers.
struct Desk {
  // Each callback takes this lock before it touches the lists, and a test that reads a list does
  // the same, so it does not matter which thread a callback runs on.
  std::mutex mutex;
  std::vector<std::string> copied, urls;
  std::vector<fs::path> files;
  // While this holds a text, the clipboard callback fails with it and records nothing; without
  // one, copying succeeds.
  std::optional<std::string> clipboard_error;

  // Swaps the list for an empty one, so each call gives just what was copied since the call before
  // it. The loop in CopyText relies on this to compare one copy at a time.
  std::vector<std::string> take_copied() {
    std::lock_guard lock(mutex);
    return std::exchange(copied, {});
  }
};

// The sync record exists once per process; its folder is shared by every test here.
const fs::path& sync_folder() {
  // The static's initializer runs on the first call and no more, which is what keeps create_shared
  // to one call per process. mkdtemp writes the chosen name over the X's in place, so the pattern
  // has to be a writable string and not a literal.
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "notes-sync-XXXXXX").string();
    fs::path made = ::mkdtemp(pattern.data());
    sync_::create_shared(made / "Sync");
    return made / "Sync";
  }();
  return folder;
}

// Member order matters, as members are destroyed in reverse: the driver goes before the folder its
// store writes to and before the fake clock that was put in use for it. Two fixtures should not be
// alive at once, since the sync record and the URL opener belong to the whole process.
struct Fixture {
  FakeClock clock;
  UseClock use{clock};
  TempDir dir;
  fs::path root = dir.path() / "Notes";
  std::shared_ptr<Desk> desk = std::make_shared<Desk>();
  std::unique_ptr<Driver> d;
  // Shared because the invoke handler keeps a copy of its own, while call_later dispatches on this
  // one directly.
  std::shared_ptr<lib::Commands> commands = std::make_shared<lib::Commands>();

  Fixture() {
    // The sync record outlives each test, so what an earlier one wrote has to go. The call to
    // sync_folder() also creates the record the first time, which is why it comes before the use
    // of shared() below.
    fs::remove_all(sync_folder());
    // Drops a request for a pass left by the test before; otherwise the first check of
    // asked_soon() or requested() could see that one.
    sync_::shared()->take_requested();
    // Web and mail links end here instead of in a browser. The callback shares ownership of the
    // desk, as the opener is process-wide and is not tied to the life of this fixture.
    platform::set_url_opener(
        [desk = desk](const std::string& url) -> std::expected<void, std::string> {
          std::lock_guard lock(desk->mutex);
          desk->urls.push_back(url);
          return {};
        });
    notes::register_commands(*commands);
    framework::Builder b;
    b.manage<notes::NotesState>(notes::load(root));
    b.manage<framework::Clipboard>(framework::Clipboard{
        [desk = desk](std::string_view text) -> std::expected<void, std::string> {
          std::lock_guard lock(desk->mutex);
          // Checked before the copy is recorded, so a failed copy leaves the list as it was.
          if (desk->clipboard_error) return std::unexpected(*desk->clipboard_error);
          desk->copied.emplace_back(text);
          return {};
        }});
    notes::LinkOpeners openers;
    // Notes the path and reports success without opening anything. A link that was refused thus
    // shows by its path being absent from the list.
    openers.open_file = [desk = desk](const fs::path& file) -> std::expected<void, std::string> {
      std::lock_guard lock(desk->mutex);
      desk->files.push_back(file);
      return {};
    };
    b.manage<notes::LinkOpeners>(std::move(openers));
    b.invoke_handler(
        [commands = commands](framework::App& app, framework::Invoke call, framework::Reply reply) {
          return commands->dispatch(app, std::move(call), std::move(reply));
        });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      // Calls are made as "main"; "pill" is there so that a test can see whether an event reaches
      // a second window as well.
      for (auto [label, url] : {std::pair{"main", "index.html"}, std::pair{"pill", "pill.html"}}) {
        framework::WindowOptions w;
        w.label = label;
        w.url = url;
        if (auto built = app.build_window(w); !built) return std::unexpected(built.error());
      }
      return {};
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
  }
  // Runs before the members are destroyed and takes the callback out of the process-wide opener,
  // which would otherwise go on holding the desk after the test.
  ~Fixture() { platform::set_url_opener({}); }

  framework::CommandResult call(const std::string& command, Json args = Json::object()) {
    return d->invoke("main", command, std::move(args));
  }
  // Expects success. A failure is recorded but does not end the test: the caller gets a null value
  // and goes on. The arguments are copied into the call, not moved, because the failure message
  // prints them afterwards.
  Json ok(const std::string& command, Json args = Json::object()) {
    auto r = call(command, args);
    EXPECT_TRUE(r) << command << " " << args.dump() << ": " << r.error();
    return r ? *r : Json();
  }
  // The mirror of ok(): expects failure and gives the sentence. If the call succeeds, the empty
  // string returned also fails the caller's comparison, so the log shows which sentence was due.
  std::string error(const std::string& command, Json args = Json::object()) {
    auto r = call(command, args);
    EXPECT_FALSE(r) << command << " " << args.dump();
    return r ? std::string() : r.error();
  }
  // Gives a copy of the whole store, taken under a lock that ends with the statement. It is a
  // snapshot: later commands do not show in it, and changing it does not change the app. To alter
  // the live store, a test locks the state itself.
  notes::Store store() { return *d->app().state<notes::NotesState>().lock(); }
  // Dispatches a call of the main page on the main thread and returns at once; the future
  // holds its reply once it comes.
  std::future<framework::CommandResult> call_later(const std::string& command, Json args) {
    // Shared, because the reply may come long after this method has returned; the callback's copy
    // keeps the promise alive until then. A second reply would make set_value throw, so each call
    // has to be answered once.
    auto promise = std::make_shared<std::promise<framework::CommandResult>>();
    auto reply = promise->get_future();
    // The lambda holds the arguments by reference, so it has to have run before this method
    // returns. Just the dispatch happens in there; waiting for the reply inside it would hold the
    // loop.
    d->on_main([&] {
      framework::Invoke call{command, std::move(args), "main", true};
      commands->dispatch(d->app(), std::move(call), framework::Reply([promise](const framework::CommandResult& r) {
                           promise->set_value(r);
                         }));
    });
    return reply;
  }
  // Whether the last calls asked for a pass 5 s from now; clears the request.
  bool asked_soon() {
    // Taking the request also clears it, so a second check straight after gives false. The fake
    // clock stands still between command and check, which lets the deadline be compared exactly; a
    // test that moves the clock in between would get false.
    auto deadline = sync_::shared()->take_requested();
    return deadline == clock.mono() + 5s;
  }
  // The raw text of the file, so comparisons with it also pin the order of the ids and of the
  // keys.
  std::string deleted_here() { return slurp(sync_folder() / "deleted-here.json"); }
};

}  // namespace

TEST(NotesCommands, CreateSaveChangeAndRead) {
  Fixture f;
  // The title comes back without its outer blanks. A folder that is not known is no error: the
  // note is made outside of any folder, so the reply has no folderID.
  Json note = f.ok("note_create", {{"title", "  Groceries "}, {"folder", "nope"}});
  EXPECT_TRUE(f.asked_soon());
  const std::string id = note["id"];
  EXPECT_EQ(note["title"], "Groceries");
  EXPECT_FALSE(note.contains("folderID"));
  EXPECT_EQ(note.dump(), notes::to_json(f.store().notes[0]).dump()) << "the record as stored";
  // A new note has no formatted text yet, and that reads as null, not as an empty string.
  EXPECT_EQ(f.ok("note_content", {{"id", id}}), Json(nullptr));

  Json saved = f.ok("note_save", {{"id", id},
                                  {"html", "<p>milk</p>"},
                                  {"text", "milk"},
                                  {"attachments", Json::array({"a.png"})}});
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(saved["body"], "milk");
  EXPECT_EQ(saved["hasRichText"], true);
  EXPECT_EQ(saved["attachmentNames"], Json::array({"a.png"}));
  EXPECT_EQ(saved["revision"], 2);
  // The note is found by its id in lower case too, although the id was given out in upper case.
  EXPECT_EQ(f.ok("note_content", {{"id", notes::text::lower(id)}}), "<p>milk</p>");

  Json folder = f.ok("folder_create", {{"name", " Work "}});
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(folder["name"], "Work");
  Json changed = f.ok(
      "note_change",
      {{"id", id}, {"change", {{"pinned", true}, {"folder", folder["id"]}, {"color", "pink"}}}});
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(changed["isPinned"], true);
  EXPECT_EQ(changed["folderID"], folder["id"]);
  EXPECT_EQ(changed["color"], "pink");
  // The change as a list of its values in member order.
  changed = f.ok("note_change", {{"id", id}, {"change", Json::array({false})}});
  // The list held a single value, and that one goes to `pinned`, the first member. A list shorter
  // than the members is accepted, and those left out keep their values.
  EXPECT_EQ(changed["isPinned"], false);
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(f.ok("notes_folder"), f.root.string());

  // Errors answer their sentence and ask for no pass.
  EXPECT_EQ(f.error("note_save", {{"id", kMissing}, {"title", "x"}}),
            "That note is not here any more.");
  // One byte over the limit, the smallest text that has to be refused.
  EXPECT_EQ(
      f.error("note_save", {{"id", id}, {"html", std::string(notes::kMaxHtmlBytes + 1, 'x')}}),
      "This note is too big to save (pictures over 40 MB).");
  EXPECT_EQ(f.error("note_change", {{"id", kMissing}, {"change", Json::object()}}),
            "That note is not here any more.");
  // The last asked_soon() cleared the request, so one found here could have come only from the
  // calls made since, the failed ones among them.
  EXPECT_FALSE(sync_::shared()->requested());

  // Arguments the handlers read themselves fail like the dispatcher's own.
  EXPECT_EQ(f.error("note_change", {{"id", id}, {"change", {{"pinned", "yes"}}}}),
            "invalid args `change` for command `note_change`: invalid type for `pinned`: a text, "
            "expected a boolean");
  EXPECT_EQ(
      f.error("note_save", {{"id", id}, {"attachments", Json::array({1})}}),
      "invalid args `attachments` for command `note_save`: invalid type: expected a list of texts");
  // Creating gives revision 1, the save 2 and the two changes 3 and 4. The refused calls in
  // between have not raised it.
  EXPECT_EQ(f.store().notes[0].revision, 4);
}

// A disk for the notes store that holds each write until the test lets it go (a write on
// the main thread is never held: it would hold the loop), and records which files were
// written, in order, once they are on disk.
struct SlowDisk {
  std::mutex mutex;
  // Serves both directions: a held write waits on it for let_go, and the test waits on it for
  // started. That is why it is signalled with notify_all; waking a single waiter could pick the
  // wrong side.
  std::condition_variable changed;
  std::thread::id main_thread;
  // Writes are numbered from 1 as they arrive, and write n may go on once let_go is at least n.
  // Permits therefore add up and may be given ahead: after three calls of let_one_go, writes 1 to
  // 3 pass without stopping.
  std::size_t started = 0, let_go = 0;
  std::size_t fail_at = 0;  // the write (counted from 1) that fails; 0: none
  bool on_main = false;
  std::vector<std::string> done;

  // Makes the function that stands in for the store's file writer. It numbers the write, announces
  // it, waits for its permit, writes and then records the name. The function shares ownership of
  // the disk, so the disk lasts as long as the store may still call it.
  static notes::FileWriter writer(std::shared_ptr<SlowDisk> disk) {
    return [disk](const fs::path& file, std::string_view bytes) -> std::expected<void, std::string> {
      std::unique_lock lock(disk->mutex);
      // Counted under the lock and announced before the wait, so wait_started(n) returns while
      // write n is still held. This is the moment in which the tests look at what has not been
      // answered yet.
      const std::size_t n = ++disk->started;
      disk->changed.notify_all();
      if (std::this_thread::get_id() == disk->main_thread)
        disk->on_main = true;
      else if (!disk->changed.wait_for(lock, test_support::kWaitLimit, [&] { return disk->let_go >= n; }))
        test_support::abandon("the test to let a write go", test_support::kWaitLimit);
      // The file is written without the lock, so the test can go on asking for counts and giving
      // permits while the disk is busy.
      lock.unlock();
      // The write chosen to fail does not touch the disk at all, but its name still goes into the
      // list below. A failed attempt thus counts as an entry in written().
      auto written = n == disk->fail_at ? std::expected<void, std::string>(std::unexpected(std::string("no space left")))
                                        : sync_::write_atomically(file, bytes);
      lock.lock();
      // The text written ahead of its save has a name of its own each time.
      const std::string name = file.filename().string();
      disk->done.push_back(name.starts_with("content.saving-") ? "content ahead" : name);
      disk->changed.notify_all();
      return written;
    };
  }
  void let_one_go() {
    std::lock_guard lock(mutex);
    ++let_go;
    changed.notify_all();
  }
  ::testing::AssertionResult wait_started(std::size_t n) {
    // Waits for at least n writes, so a write that started before the call counts too. When the
    // time is up it gives a failed assertion with a message, and ASSERT_TRUE ends the test there
    // instead of letting it hang.
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, test_support::kWaitLimit, [&] { return started >= n; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << test_support::gave_up("write " + std::to_string(n), test_support::kWaitLimit);
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex);
    return done;
  }
  std::size_t writes_started() {
    std::lock_guard lock(mutex);
    return started;
  }
};

// Puts a SlowDisk under a store that is already in use. Both tests create their note first, so the
// files of the creation are written without being held, and write 1 is the first write of the
// save.
std::shared_ptr<SlowDisk> slow_disk(Fixture& f) {
  auto disk = std::make_shared<SlowDisk>();
  // The id has to be read on the main thread itself, and before the writer is put in place, as the
  // writer compares each caller with it to decide whether to hold the write.
  f.d->on_main([&] { disk->main_thread = std::this_thread::get_id(); });
  f.d->app().state<notes::NotesState>().lock()->write_file = SlowDisk::writer(disk);
  return disk;
}

// A wait of no time just asks, without blocking. The future must still be valid, so this can't be
// used after get().
bool ready(const std::future<framework::CommandResult>& reply) {
  return reply.wait_for(0s) == std::future_status::ready;
}

TEST(NotesCommands, ASaveIsWrittenOffTheMainThreadAndAnsweredOnceOnDisk) {
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  auto disk = slow_disk(f);
  const std::string html = "<p>" + std::string(1 << 20, 'x') + "</p>";
  // Two writes are due, the formatted text and then the record. Letting them go one by one shows
  // that the reply waits for the second and not just for the first.
  auto reply = f.call_later("note_save", {{"id", id}, {"title", "Big"}, {"html", html}, {"text", "x"}});
  ASSERT_TRUE(disk->wait_started(1));
  EXPECT_FALSE(disk->on_main) << "a note's file was written on the main thread";
  // While the text is on its way to the disk the loop goes on, and calls that read the
  // store are answered.
  EXPECT_EQ(f.ok("notes_folder"), f.root.string());
  EXPECT_EQ(f.ok("notes_all")["notes"].size(), 1u);
  EXPECT_FALSE(ready(reply)) << "answered before the formatted text was on disk";
  disk->let_one_go();
  ASSERT_TRUE(disk->wait_started(2));
  EXPECT_FALSE(ready(reply)) << "answered before the record was on disk";
  disk->let_one_go();
  ASSERT_TRUE(test_support::wait_ready(reply, "the save's reply"));
  auto saved = reply.get();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["title"], "Big");
  // The list has the names the writer was given, and neither is the name of a finished file. That
  // content.html and note.json hold the new text below shows that both were put in place before
  // the reply.
  EXPECT_EQ(disk->written(), (std::vector<std::string>{"content ahead", "note.next.json"}));
  EXPECT_EQ(slurp(f.root / id / "content.html"), html);
  EXPECT_EQ(notes::read_note(slurp(f.root / id / "note.json"))->title, "Big");
  EXPECT_EQ(f.store().notes[0].title, "Big");
}

// Two saves close together: the second waits for the first, which fails on a full disk and
// is answered so; the second lands whole. Nothing is left beside the note's files.
TEST(NotesCommands, QuickSavesOfANoteAreWrittenInTheOrderTheyCame) {
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  auto disk = slow_disk(f);
  // Set before any save is sent, so the first save's formatted text meets the full disk.
  disk->fail_at = 1;
  auto first = f.call_later("note_save", {{"id", id}, {"title", "one"}, {"html", "<p>one</p>"}, {"text", "one"}});
  ASSERT_TRUE(disk->wait_started(1));
  auto second = f.call_later("note_save", {{"id", id}, {"title", "two"}, {"html", "<p>two</p>"}, {"text", "two"}});
  // Gives the second save its chance to start. Without this, a count of one write could merely
  // mean that the second save had not been looked at yet.
  f.d->wait_idle();
  EXPECT_FALSE(ready(first));
  EXPECT_FALSE(ready(second));
  EXPECT_EQ(disk->writes_started(), 1u) << "the second save wrote before the first was done";
  // Three permits for the three writes to come: the failing one, then the second save's formatted
  // text and its record. The failed save does not go on to write a record.
  for (int i = 0; i < 3; ++i) disk->let_one_go();
  ASSERT_TRUE(test_support::wait_ready(first, "the first save's reply"));
  ASSERT_TRUE(test_support::wait_ready(second, "the second save's reply"));
  const auto one = first.get(), two = second.get();
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "The note could not be saved (no space left).");
  ASSERT_TRUE(two) << two.error();
  // The note was created with revision 1, and the failed save did not use up a number, so the
  // second save gets 2.
  EXPECT_EQ((*two)["revision"], 2);
  // The first entry is the failed attempt, the other two are the second save's.
  EXPECT_EQ(disk->written(), (std::vector<std::string>{"content ahead", "content ahead", "note.next.json"}));
  EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>two</p>");
  EXPECT_EQ(notes::read_note(slurp(f.root / id / "note.json"))->title, "two");
  std::vector<std::string> files;
  // Lists the folder as it is on disk, to show that neither the text written ahead nor
  // note.next.json is left over. Directory order is not defined, hence the sort.
  for (const auto& e : fs::directory_iterator(f.root / id)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"content.html", "note.json"}));
}

TEST(NotesCommands, ABriefSaveAnswersTheNoteWithoutItsBody) {
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  const std::string body = "Grüße aus Jaipur\n" + std::string(4000, 'x');
  Json brief = f.ok("note_save", {{"id", id},
                                  {"title", "Jaipur"},
                                  {"html", "<p>Grüße aus Jaipur</p>"},
                                  {"text", body},
                                  {"brief", true}});
  EXPECT_FALSE(brief.contains("body"));
  EXPECT_EQ(f.store().notes[0].body, body) << "saved whole all the same";
  // The expected reply is built from the stored note with just the body taken out, so a field that
  // is missing from the brief reply, or one too many, fails the comparison.
  Json whole = notes::to_json(f.store().notes[0]);
  whole.erase("body");
  EXPECT_EQ(brief, whole) << "everything else as a full reply has it";
  EXPECT_EQ(f.ok("note_content", {{"id", id}}), "<p>Grüße aus Jaipur</p>");
  // Without it (the pill), or with it false, the reply holds the body.
  EXPECT_EQ(f.ok("note_save", {{"id", id}, {"title", "Jaipur"}})["body"], body);
  EXPECT_EQ(f.ok("note_save", {{"id", id}, {"title", "Jaipur"}, {"brief", false}})["body"], body);
  // A failed brief save answers its sentence as any other.
  EXPECT_EQ(f.error("note_save", {{"id", kMissing}, {"title", "x"}, {"brief", true}}),
            "That note is not here any more.");
}

// The parts of a large note's save, in order: the formatted text's, then the plain text's.
struct Piece {
  const char* field;
  std::string text;
};

void send_parts(Fixture& f, const std::string& id, const std::string& token,
                const std::vector<Piece>& pieces) {
  // Numbers the pieces from 0, so each call of this helper begins a save under its token and can't
  // carry on an earlier one. Each part goes through ok(), so a refused part fails the test.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    f.ok("note_save_part", {{"id", id}, {"token", token}, {"part", i}, {pieces[i].field, pieces[i].text}});
}

TEST(NotesCommands, ASaveInPartsWritesWhatTheSameSaveInOnePieceWrites) {
  Fixture f;
  const std::string whole_id = f.ok("note_create", {})["id"];
  const std::string parts_id = f.ok("note_create", {})["id"];
  // Cuts between the letters of a word, either side of an emoji and inside the markup.
  const std::string html = "<p>Grüße 😀 aus Jaipur</p><p>" + std::string(3000, 'x') + "</p>";
  const std::string text = "Grüße 😀 aus Jaipur\n" + std::string(3000, 'x');
  Json one = f.ok("note_save", {{"id", whole_id}, {"title", "Jaipur"}, {"html", html}, {"text", text},
                                {"attachments", Json::array({"a.png"})}, {"brief", true}});
  EXPECT_TRUE(f.asked_soon());
  // Four pieces of formatted text and three of plain text make the 7 parts given below. The last
  // piece of each is whatever follows the bytes already sent: "<p>Grüße 😀" takes 15 bytes, since ü
  // and ß take two each and the emoji four.
  send_parts(f, parts_id, "t1",
             {{"html", "<p>Grü"}, {"html", "ße "}, {"html", "😀"}, {"html", html.substr(std::string("<p>Grüße 😀").size())},
              {"text", "Grüße "}, {"text", "😀"}, {"text", text.substr(std::string("Grüße 😀").size())}});
  EXPECT_FALSE(f.asked_soon()) << "nothing saved before the last part";
  EXPECT_FALSE(fs::exists(f.root / parts_id / "content.html"));
  // The closing call has the title, the attachments, the token and the count, but no text of its
  // own; the text is put together from the parts kept under the token.
  Json pieced = f.ok("note_save", {{"id", parts_id}, {"title", "Jaipur"}, {"attachments", Json::array({"a.png"})},
                                   {"brief", true}, {"token", "t1"}, {"parts", 7}});
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(slurp(f.root / parts_id / "content.html"), slurp(f.root / whole_id / "content.html"));
  EXPECT_EQ(slurp(f.root / parts_id / "content.html"), html);
  // The id is the one field in which the two notes may differ. Even their times agree, as the fake
  // clock has not moved. The notes are taken by value, so the id can be erased here without harm
  // to the caller's.
  auto same_but_id = [&](Json a, Json b) {
    a.erase("id"), b.erase("id");
    EXPECT_EQ(a, b);
  };
  same_but_id(pieced, one);
  same_but_id(notes::to_json(f.store().notes[1]), notes::to_json(f.store().notes[0]));
  same_but_id(Json::parse(slurp(f.root / parts_id / "note.json")), Json::parse(slurp(f.root / whole_id / "note.json")));
  EXPECT_EQ(f.store().notes[1].body, text);
  // Once the save is done, its parts are no longer kept in memory.
  EXPECT_TRUE(f.store().part_saves.empty());
  // Without "brief" the reply holds the body, as a save in one piece.
  send_parts(f, parts_id, "t2", {{"html", "<p>b</p>"}, {"text", "b"}});
  EXPECT_EQ(f.ok("note_save", {{"id", parts_id}, {"token", "t2"}, {"parts", 2}})["body"], "b");
}

TEST(NotesCommands, ASaveWhosePartsDoNotAddUpLeavesTheNoteAsItWas) {
  const std::string amiss = "This note's save came in parts that do not fit together; it was not saved.";
  struct Case {
    const char* what;
    std::vector<Json> parts;  // note_save_part arguments besides the id
    Json last;                // note_save arguments besides the id and title
  };
  // Sent in this order and closed with token "t" and a count of 3, these parts make a good save.
  // Each case below spoils one thing about it.
  const Json h0 = {{"token", "t"}, {"part", 0}, {"html", "<p>new "}};
  const Json h1 = {{"token", "t"}, {"part", 1}, {"html", "text</p>"}};
  const Json t2 = {{"token", "t"}, {"part", 2}, {"text", "new text"}};
  // In the case out of order, part 1 is refused as nothing has begun, part 0 then begins a save,
  // and part 2 is refused because 1 was due. By the closing call there is no save left under the
  // token, which gives the same sentence as a wrong count.
  const Case cases[] = {
      {"a part missing", {h0, t2}, {{"token", "t"}, {"parts", 3}}},
      {"a part out of order", {h1, h0, t2}, {{"token", "t"}, {"parts", 3}}},
      {"the last part missing", {h0, h1, t2}, {{"token", "t"}, {"parts", 4}}},
      {"another save's token", {h0, h1, t2}, {{"token", "u"}, {"parts", 3}}},
      {"formatted text after the plain text",
       {h0, {{"token", "t"}, {"part", 1}, {"text", "new"}}, {{"token", "t"}, {"part", 2}, {"html", "x"}}},
       {{"token", "t"}, {"parts", 3}}},
      {"text beside the token", {h0, h1, t2}, {{"token", "t"}, {"parts", 3}, {"text", "x"}}},
      {"no count of parts", {h0, h1, t2}, {{"token", "t"}}},
  };
  for (const auto& c : cases) {
    // Each case gets a store of its own, and the fixture is gone before the next turn makes
    // another.
    Fixture f;
    const std::string id = f.ok("note_create", {})["id"];
    f.ok("note_save", {{"id", id}, {"title", "Old"}, {"html", "<p>old</p>"}, {"text", "old"}});
    const std::string json_before = slurp(f.root / id / "note.json");
    // Copied, since the cases are constant and the note's id is not known until now. Some of these
    // calls fail and some do not; the result is ignored because the closing call is the one
    // judged.
    for (Json part : c.parts) {
      part["id"] = id;
      (void)f.call("note_save_part", part);
    }
    // Clears the request made by the first save, so that the check after the closing call can see
    // only what that call asked for.
    f.asked_soon();
    Json last = c.last;
    last["id"] = id;
    last["title"] = "New";
    EXPECT_EQ(f.error("note_save", last), amiss) << c.what;
    EXPECT_FALSE(f.asked_soon()) << c.what;
    EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>old</p>") << c.what;
    EXPECT_EQ(slurp(f.root / id / "note.json"), json_before) << c.what;
    EXPECT_EQ(f.store().notes[0].body, "old") << c.what;
    EXPECT_EQ(f.store().notes[0].title, "Old") << c.what;
  }
  // A part out of order answers the error at once.
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  EXPECT_EQ(f.error("note_save_part", {{"id", id}, {"token", "t"}, {"part", 1}, {"html", "x"}}), amiss);
  // Part 0 is accepted even though a part was refused just before, so a refusal does not bar the
  // token. The next call skips part 1, and with that the whole save is dropped, not just the part.
  f.ok("note_save_part", {{"id", id}, {"token", "t"}, {"part", 0}, {"html", "x"}});
  EXPECT_EQ(f.error("note_save_part", {{"id", id}, {"token", "t"}, {"part", 2}, {"html", "x"}}), amiss);
  EXPECT_TRUE(f.store().part_saves.empty()) << "the save is dropped with it";
  EXPECT_EQ(f.error("note_save_part", {{"id", kMissing}, {"token", "t"}, {"part", 0}, {"html", "x"}}),
            "That note is not here any more.");
}

TEST(NotesCommands, APlainTextOverFortyMebibytesIsRefusedAndTheNoteStaysAsItWas) {
  const std::string too_big = "This note is too big to save (text over 40 MB).";
  const std::string amiss = "This note's save came in parts that do not fit together; it was not saved.";
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  f.ok("note_save", {{"id", id}, {"title", "Old"}, {"html", "<p>old</p>"}, {"text", "old"}});
  const std::string json_before = slurp(f.root / id / "note.json");
  // Compared without printing: a text taken would be megabytes long.
  auto unchanged = [&](const char* what) {
    const std::string json = slurp(f.root / id / "note.json");
    EXPECT_TRUE(json == json_before) << what << ": note.json is now " << json.size() << " bytes";
    EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>old</p>") << what;
    // Copied out, because store() returns a temporary and a reference into its list would dangle
    // after this line.
    const notes::Note kept = f.store().notes[0];
    EXPECT_TRUE(kept.body == "old") << what << ": the body is now " << kept.body.size() << " bytes";
    EXPECT_EQ(kept.title, "Old") << what;
    EXPECT_TRUE(f.store().part_saves.empty()) << what;
  };

  // In parts: the plain text may come to exactly 40 MiB; the byte after that drops the save.
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  // The formatted text is not counted towards the limit of the plain text: with these ten bytes
  // sent as well, all forty mebibytes below are still accepted.
  f.ok("note_save_part", {{"id", id}, {"token", "t"}, {"part", 0}, {"html", "<p>new</p>"}});
  for (int part = 1; part <= 40; ++part)
    f.ok("note_save_part", {{"id", id}, {"token", "t"}, {"part", part}, {"text", mebibyte}});
  EXPECT_EQ(f.error("note_save_part", {{"id", id}, {"token", "t"}, {"part", 41}, {"text", "y"}}), too_big);
  unchanged("in parts");
  // The count is right for what was sent: one part of formatted text, forty mebibytes and the last
  // byte. The answer is still that the parts do not fit, because the save was dropped when part 41
  // was refused.
  EXPECT_EQ(f.error("note_save", {{"id", id}, {"title", "New"}, {"token", "t"}, {"parts", 42}}), amiss);
  unchanged("the last call of the parts");

  // In one piece: the same text is refused with the same sentence.
  EXPECT_EQ(f.error("note_save", {{"id", id},
                                  {"title", "New"},
                                  {"html", "<p>new</p>"},
                                  {"text", std::string(41'943'041, 'x')}}),
            too_big);
  unchanged("in one piece");
}

TEST(NotesCommands, ASaveInPartsIsDroppedWhenItsPartsStopOrANewerSaveComes) {
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  const std::string other = f.ok("note_create", {})["id"];
  f.ok("note_save", {{"id", id}, {"html", "<p>old</p>"}, {"text", "old"}});
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>old</p>") << what;
    EXPECT_EQ(f.store().notes[0].body, "old") << what;
  };
  const std::string amiss = "This note's save came in parts that do not fit together; it was not saved.";

  // The page went away: after a minute without parts the save is gone, whatever comes.
  send_parts(f, id, "stale", {{"html", "<p>new</p>"}});
  // 59 seconds, a part, then 61 seconds: the minute runs from the last part and not from the
  // first. Part 1 is sent by hand because send_parts would begin again at 0.
  f.clock.advance(seconds(59));
  f.ok("note_save_part", {{"id", id}, {"token", "stale"}, {"part", 1}, {"text", "new"}});
  EXPECT_EQ(f.store().part_saves.size(), 1u) << "each part gives it another minute";
  f.clock.advance(seconds(61));
  // A part for another note is enough to clear out the stale save. The one save counted below is
  // this new one.
  send_parts(f, other, "else", {{"html", "<p>x</p>"}});
  EXPECT_EQ(f.store().part_saves.size(), 1u) << "dropped when anything else comes";
  EXPECT_EQ(f.error("note_save", {{"id", id}, {"token", "stale"}, {"parts", 2}}), amiss);
  unchanged("stale");

  // A newer save in parts replaces one still coming; the older one's parts are refused.
  send_parts(f, id, "older", {{"html", "<p>older</p>"}});
  // A note has at most one save in parts under way, so part 0 under a new token puts an end to the
  // older save.
  send_parts(f, id, "newer", {{"html", "<p>newer</p>"}, {"text", "newer"}});
  EXPECT_EQ(f.error("note_save_part", {{"id", id}, {"token", "older"}, {"part", 1}, {"text", "older"}}), amiss);
  EXPECT_EQ(f.error("note_save", {{"id", id}, {"token", "older"}, {"parts", 2}}), amiss);
  unchanged("older");
  // Sent again from part 0 under the same token, which starts the save afresh. The closing call
  // below thus does not depend on what the refused calls for "older" left behind.
  send_parts(f, id, "newer", {{"html", "<p>newer</p>"}, {"text", "newer"}});
  f.ok("note_save", {{"id", id}, {"token", "newer"}, {"parts", 2}});
  EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>newer</p>");

  // A save in one piece replaces one still coming too.
  send_parts(f, id, "late", {{"html", "<p>late</p>"}, {"text", "late"}});
  f.ok("note_save", {{"id", id}, {"html", "<p>one</p>"}, {"text", "one"}});
  EXPECT_EQ(f.error("note_save", {{"id", id}, {"token", "late"}, {"parts", 2}}), amiss);
  EXPECT_EQ(slurp(f.root / id / "content.html"), "<p>one</p>");
  EXPECT_EQ(f.store().notes[0].body, "one");
}

// Reads a note's formatted text in parts of `length` UTF-16 units the way the page does;
// the parts as they came.
std::vector<Json> read_parts(Fixture& f, const std::string& id, std::uint64_t length) {
  std::vector<Json> parts;
  Json first = f.ok("note_content", {{"id", id}, {"length", length}});
  // A text that fits in one part comes as a plain string, without token or total, and there is
  // nothing more to read.
  if (!first.is_object()) return {first};
  parts.push_back(first);
  // The units received so far, which is also where the next part starts. In UTF-8 a byte of the
  // form 10xxxxxx continues a character and adds nothing; a first byte from 0xf0 up begins a
  // four-byte character, a pair in UTF-16, and adds two; others add one. "😀ü" is six bytes and
  // three units.
  std::uint64_t units = 0;
  for (;;) {
    // The page counts in UTF-16 units; so does the test, from the bytes.
    for (unsigned char c : parts.back()["html"].get<std::string>())
      if ((c & 0xc0) != 0x80) units += c >= 0xf0 ? 2 : 1;
    // Done once the total given with the first part is reached. The cap on the number of parts
    // ends the loop if the parts stop making headway.
    if (units >= first["total"].get<std::uint64_t>() || parts.size() > 10000) break;
    parts.push_back(
        f.ok("note_content", {{"id", id}, {"length", length}, {"token", first["token"]}, {"from", units}}));
  }
  return parts;
}

TEST(NotesCommands, AReadInPartsGivesWhatAReadInOnePieceGives) {
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  // Two-byte, three-byte (Arabic) and four-byte characters (an emoji: a pair of UTF-16
  // units) at every distance from each cut.
  std::string html = "<p>";
  // Each round is 10 units long plus 0, 1 or 2 letters "a", and these shift the characters against
  // the cuts. With the tags, the text comes to 446 units, far below the 100000 asked for further
  // down.
  for (int i = 0; i < 40; ++i) html += std::string(i % 3, 'a') + "😀ü" + "سطر" + "👍🏽";
  html += "</p>";
  f.ok("note_save", {{"id", id}, {"html", html}, {"text", "x"}});
  const Json whole = f.ok("note_content", {{"id", id}});
  ASSERT_EQ(whole, html);
  EXPECT_EQ(f.ok("note_content", {{"id", id}, {"length", 100000}}), whole) << "a text that fits comes whole";
  for (std::uint64_t length : {1u, 2u, 3u, 5u, 7u, 64u}) {
    std::vector<Json> parts = read_parts(f, id, length);
    std::string joined;
    std::uint64_t from = 0;
    for (const Json& part : parts) {
      const std::string piece = part["html"];
      // Each part starts exactly where the one before it ended, so there is neither a gap nor an
      // overlap.
      EXPECT_EQ(part["from"], from) << length;
      EXPECT_EQ(part["token"], parts[0]["token"]) << length;
      // An empty part would not move the read forward, and a page that reads until the total would
      // not come to an end.
      EXPECT_FALSE(piece.empty()) << length;
      std::uint64_t units = 0;
      for (unsigned char c : piece)
        if ((c & 0xc0) != 0x80) units += c >= 0xf0 ? 2 : 1;
      // Never more than asked for, save one pair when one unit is asked for.
      EXPECT_LE(units, std::max<std::uint64_t>(length, 2)) << length;
      from += units;
      joined += piece;
    }
    EXPECT_EQ(joined, html) << length;
    EXPECT_EQ(parts[0]["total"], from) << length;
    EXPECT_TRUE(f.store().part_reads.empty()) << "nothing is kept after the last part";
  }
}

TEST(NotesCommands, AReadInPartsOfANoteSavedMeanwhileOrAskedAmissFails) {
  const std::string changed = "This note changed while it was read in parts; read it again.";
  Fixture f;
  const std::string id = f.ok("note_create", {})["id"];
  // In units: the tag takes 0 to 2, the x's 3 to 102, the emoji 103 and 104, the y's 105 to 204
  // and the closing tag 205 to 208, 209 in all. A part of 51 units from 53 would end between the
  // emoji's halves, so it stops at 103 with 50 x's.
  const std::string html = "<p>" + std::string(100, 'x') + "😀" + std::string(100, 'y') + "</p>";
  f.ok("note_save", {{"id", id}, {"html", html}, {"text", "x"}});
  Json first = f.ok("note_content", {{"id", id}, {"length", 50}});
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["html"], html.substr(0, 50));
  EXPECT_EQ(first["total"], 209);
  const Json token = first["token"];
  // Asks with the token of the first read, also after the note has been saved again; that is what
  // the check on the changed note needs.
  auto part = [&](Json from, std::uint64_t length = 50) {
    return f.call("note_content", {{"id", id}, {"length", length}, {"token", token}, {"from", from}});
  };
  // Where a part may not start.
  EXPECT_EQ(part(210).error(), "This note's text is 209 units long; there is no part from 210.");
  // 104 is the second half of the emoji's pair. A start there is an error and is not moved to the
  // next whole character.
  EXPECT_EQ(part(104).error(), "A part of this note's text cannot start at 104: that is inside a character.");
  EXPECT_EQ(f.error("note_content", {{"id", id}, {"length", 0}}), "A part of a note's text is at least one unit long.");
  EXPECT_EQ(f.error("note_content", {{"id", id}, {"from", 50}}), "A part of a note's text needs its length.");
  EXPECT_EQ(f.error("note_content", {{"id", id}, {"length", 50}, {"from", 50}}),
            "A later part of a note's text gives the read's token and where it goes on.");
  EXPECT_EQ(f.error("note_content", {{"id", id}, {"length", 50}, {"token", "unknown"}, {"from", 50}}), changed);
  // The part across the pair holds all of it; any part may be asked for again.
  EXPECT_EQ(part(53, 51)->at("html"), std::string(50, 'x')) << "the pair is left whole for the next part";
  EXPECT_EQ(part(103, 1)->at("html"), "😀") << "a part of one unit at a pair holds the pair";
  // Parts may be asked for in any order: this one starts before the two just read.
  EXPECT_EQ(part(50)->at("html"), html.substr(50, 50));
  // The part read after a save of the note: the read is refused, and a new one reads the
  // new text.
  f.ok("note_save", {{"id", id}, {"html", "<p>new " + html.substr(3)}, {"text", "x"}});
  // The token stands for one version of the text. Position 100 exists in the new text as well, but
  // a part of it would not match those already read, so the read is refused.
  EXPECT_EQ(part(100).error(), changed);
  EXPECT_TRUE(f.store().part_reads.empty());
  Json again = f.ok("note_content", {{"id", id}, {"length", 50}});
  EXPECT_NE(again["token"], token);
  EXPECT_EQ(again["html"], ("<p>new " + html.substr(3)).substr(0, 50));
  // A read whose parts stop is dropped after half a minute; its token still reads the same
  // version from the file while that stands.
  f.clock.advance(seconds(31));
  // The new text has 213 units, so it comes whole and begins no read in parts. This call is there
  // to have the stale read cleared out.
  f.ok("note_content", {{"id", id}, {"length", 1000}});
  EXPECT_TRUE(f.store().part_reads.empty());
  EXPECT_EQ(f.ok("note_content", {{"id", id}, {"length", 50}, {"token", again["token"]}, {"from", 50}})["html"],
            ("<p>new " + html.substr(3)).substr(50, 50));
  // A note removed between parts.
  f.ok("note_delete", {{"id", id}});
  // With a token, a note that has been deleted gets the same answer as one that has changed.
  EXPECT_EQ(f.error("note_content", {{"id", id}, {"length", 50}, {"token", again["token"]}, {"from", 100}}), changed);
}

TEST(NotesCommands, AChangeThatGivesAKeyTwiceIsRefused) {
  // The page's bridge text is the only place a key can come twice: the parsed value would
  // silently keep one of them.
  Fixture f;
  Json note = f.ok("note_create", {{"title", "n"}});
  const std::string id = note["id"];
  f.asked_soon();
  // Sends the message as text. Built as a Json value, the second key would already be gone before
  // the message was sent.
  auto send = [&](const std::string& args) {
    return f.d->send_raw("main", R"({"cmd":"note_change","args":)" + args + "}");
  };
  // The second case has another key between the two, so a check of neighbours alone would miss it.
  // The third repeats a key of the arguments themselves, and the error names `id` and not
  // `change`.
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {R"({"id":")" + id + R"(","change":{"pinned":true,"pinned":false}})",
       "invalid args `change` for command `note_change`: duplicate field `pinned`"},
      {R"({"id":")" + id + R"(","change":{"color":"blue","trashed":true,"color":"green"}})",
       "invalid args `change` for command `note_change`: duplicate field `color`"},
      {R"({"id":")" + id + R"(","id":")" + id + R"(","change":{}})",
       "invalid args `id` for command `note_change`: duplicate field `id`"},
  };
  for (const auto& c : cases) {
    auto r = send(c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
  // The note in memory still equals the one on disk, so the refused calls changed neither, not
  // even for the keys that came once, such as `trashed`.
  EXPECT_EQ(f.store().notes[0], notes::read_note(slurp(f.root / id / "note.json")).value());
  EXPECT_FALSE(f.store().notes[0].is_pinned);
  EXPECT_EQ(f.store().notes[0].revision, 1);
  EXPECT_FALSE(f.asked_soon());
  // The same keys once each, and in separate objects, are fine.
  auto r = send(R"({"id":")" + id + R"(","change":{"pinned":true,"folder":null}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["isPinned"], true);
  // A key given twice in the message itself, outside the arguments, is refused as well.
  EXPECT_FALSE(f.d->send_raw("main", R"({"cmd":"note_change","cmd":"notes_all","args":{}})"));
}

TEST(NotesCommands, EveryCheckedCommandRefusesAnIdThatIsNotANote) {
  Fixture f;
  // None of these ids is a UUID, and the answer is the same for notes and for folders. It also
  // differs from the one for kMissing, so the form of an id is checked before it is looked up.
  const std::pair<const char*, Json> calls[] = {
      {"note_content", {{"id", "x"}}},
      {"note_copy_text", {{"id", "x"}}},
      {"note_save", {{"id", "x"}, {"title", "t"}}},
      {"note_change", {{"id", "x"}, {"change", Json::object()}}},
      {"note_delete", {{"id", ".."}}},
      {"note_duplicate", {{"id", ""}}},
      {"folder_rename", {{"id", "F1"}, {"name", "n"}}},
      {"folder_delete", {{"id", "F1"}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(f.error(command, args), "That is not a note.") << command;
  // This command answers false for a malformed id where the others fail.
  EXPECT_EQ(f.ok("note_discard_if_empty", {{"id", "x"}}), false);
  EXPECT_FALSE(sync_::shared()->requested()) << "not even note_discard_if_empty asks";
  // Joined to the root, the ".." given to note_delete would name the folder that holds the root.
  // The root still being there shows that it was not taken as a path.
  EXPECT_TRUE(fs::exists(f.root));
}

TEST(NotesCommands, NotesAllListsLiveFoldersByNameAndEveryNote) {
  Fixture f;
  Json a = f.ok("note_create");
  Json b = f.ok("note_create");
  f.ok("note_change", {{"id", a["id"]}, {"change", {{"trashed", true}}}});
  f.ok("note_change", {{"id", b["id"]}, {"change", {{"archived", true}}}});
  {
    // The folders go straight into the store because folder_create would turn the second "alpha"
    // into "alpha 2". The lock is held for this block alone; the call of notes_all after it needs
    // the store again.
    auto store = f.d->app().state<notes::NotesState>().lock();
    for (const char* name : {"beta", "Alpha", "alpha", "gone"}) {
      notes::Folder folder;
      folder.id = notes::text::new_uuid();
      folder.name = name;
      if (std::string_view(name) == "gone") folder.deleted_at = sync_::Time{};
      store->folders.push_back(folder);
    }
  }
  Json all = f.ok("notes_all");
  ASSERT_EQ(all.begin().key(), "notes");
  std::vector<std::string> names;
  for (const auto& folder : all["folders"]) names.push_back(folder["name"]);
  // Stored as beta, Alpha, alpha and sorted for the reply. "gone" is left out because it has a
  // deletion time.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  // Unlike deleted folders, notes in the Trash and archived notes are listed, each with the time
  // that marks it.
  ASSERT_EQ(all["notes"].size(), 2u);
  EXPECT_EQ(all["notes"][0]["id"], a["id"]);
  EXPECT_TRUE(all["notes"][0].contains("deletedAt"));
  EXPECT_TRUE(all["notes"][1].contains("archivedAt"));
}

TEST(NotesCommands, CopyText) {
  Fixture f;
  // Title and body are joined by an empty line, and a part that is blank is left out along with
  // that line. In the first case the body already opens with the title, so the title is not copied
  // twice.
  struct Case {
    const char* title;
    const char* body;
    const char* copied;
  } cases[] = {
      {"Milk", "Milk and eggs", "Milk and eggs"},
      {"Shopping list", "Milk", "Shopping list\n\nMilk"},
      {"Shopping", "eggs", "Shopping\n\neggs"},
      {" Shopping ", " \n", "Shopping"},
      {"  ", " eggs ", "eggs"},
  };
  for (const auto& c : cases) {
    Json n = f.ok("note_create");
    f.ok("note_save", {{"id", n["id"]}, {"title", c.title}, {"html", "<p></p>"}, {"text", c.body}});
    EXPECT_EQ(f.ok("note_copy_text", {{"id", n["id"]}}), Json(nullptr));
    EXPECT_EQ(f.desk->take_copied(), (std::vector<std::string>{c.copied})) << c.title;
  }
  EXPECT_EQ(f.error("note_copy_text", {{"id", kMissing}}), "That note is gone.");
  Json n = f.ok("note_create", {{"title", "t"}});
  f.desk->clipboard_error = "the clipboard is busy";
  EXPECT_EQ(f.error("note_copy_text", {{"id", n["id"]}}), "Could not copy: the clipboard is busy");
}

TEST(NotesCommands, DeleteAndDiscardRecordTheDeletionForSync) {
  Fixture f;
  EXPECT_EQ(f.error("note_delete", {{"id", kMissing}}), "That note is not here any more.");
  // A deletion that failed must not be passed on to other devices, so there is no file at all yet.
  EXPECT_FALSE(fs::exists(sync_folder() / "deleted-here.json")) << "nothing recorded";
  EXPECT_FALSE(sync_::shared()->requested());

  Json n = f.ok("note_create");
  f.asked_soon();
  const std::string id = n["id"];
  EXPECT_EQ(f.ok("note_delete", {{"id", notes::text::lower(id)}}), Json(nullptr));
  EXPECT_TRUE(f.asked_soon());
  EXPECT_FALSE(fs::exists(f.root / id));
  // The id was sent in lower case but is recorded as the note has it.
  EXPECT_EQ(f.deleted_here(), R"({"notes":[")" + id + R"("]})");

  // Empty means: no title, a body of nothing but white space and the placeholders of removed
  // pictures, no attachment, formatted text without a picture, check list or file, and not in
  // the Trash. The body cannot tell a picture from a removed one: the formatted text can.
  const std::string picture = "<p><img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"\"></p>";
  // The first two rows differ in their formatted text alone: both bodies hold the placeholder, but
  // the second still has its picture and is kept. The third has the same in upper-case markup, so
  // tags are matched in either letter case.
  struct Case {
    const char* title;
    const char* body;
    std::string html;
    std::vector<std::string> attachments;
    bool trashed;
    bool discarded;
  } cases[] = {
      {" ", " \xef\xbf\xbc \xef\xbf\xbc\n", "<p> </p>", {}, false, true},
      {" ", "\xef\xbf\xbc", picture, {}, false, false},
      {"", "\xef\xbf\xbc", "<P><IMG SRC=\"data:image/gif;base64,R0lGOD==\"></P>", {}, false, false},
      {"", "", "<ul class=\"checklist\"><li><br></li></ul>", {}, false, false},
      {"", "", "<p><a href=\"bl-file:" + std::string(kMissing) + "/a.pdf\"></a></p>", {}, false, false},
      {" ", " \xef\xbf\xbc", "<p></p>", {"a.png"}, false, false},
      {"", "", "<p></p>", {}, true, false},
      {"t", "", "<p></p>", {}, false, false},
      {"", "x\xef\xbf\xbc", "<p></p>", {}, false, false},
  };
  for (const auto& c : cases) {
    Json made = f.ok("note_create");
    const std::string mid = made["id"];
    f.ok("note_save", {{"id", mid},
                       {"title", c.title},
                       {"html", c.html},
                       {"text", c.body},
                       {"attachments", c.attachments}});
    if (c.trashed) f.ok("note_change", {{"id", mid}, {"change", {{"trashed", true}}}});
    // Clears what the save and the change asked for, so the request seen below is the discard's
    // own.
    f.asked_soon();
    EXPECT_EQ(f.ok("note_discard_if_empty", {{"id", mid}}), c.discarded) << c.html;
    EXPECT_TRUE(f.asked_soon()) << "asked whenever the id is a UUID";
    EXPECT_EQ(notes::find_note(f.store().notes, mid) == nullptr, c.discarded);
    EXPECT_EQ(fs::exists(f.root / mid / "content.html"), !c.discarded) << c.html;
    // The file grows from case to case, so each one looks for its own id instead of comparing the
    // whole text.
    EXPECT_EQ(f.deleted_here().find(mid) != std::string::npos, c.discarded);
  }
  // A well-formed id of no note answers false like a malformed one, but here a pass is asked for
  // all the same.
  EXPECT_EQ(f.ok("note_discard_if_empty", {{"id", kMissing}}), false);
  EXPECT_TRUE(f.asked_soon());
}

TEST(NotesCommands, Duplicate) {
  Fixture f;
  Json folder = f.ok("folder_create", {{"name", "Work"}});
  Json n = f.ok("note_create", {{"folder", folder["id"]}, {"title", "Plan"}});
  const std::string id = n["id"];
  f.ok("note_save", {{"id", id},
                     {"html", "<a href=\"bl-file:" + id + "/a.png\">a</a>"},
                     {"text", "body"},
                     {"attachments", Json::array({"a.png"})}});
  f.ok("note_change", {{"id", id}, {"change", {{"pinned", true}, {"color", "blue"}}}});
  put(f.root / id / "files" / "a.png", "png");
  // Moves the clock so that the copy's creation time can be told from the source's.
  f.clock.advance(1h);
  f.asked_soon();

  Json copy = f.ok("note_duplicate", {{"id", id}});
  EXPECT_TRUE(f.asked_soon());
  const std::string cid = copy["id"];
  EXPECT_NE(cid, id);
  EXPECT_EQ(cid, notes::text::upper(cid));
  EXPECT_EQ(copy["title"], "Plan copy");
  // The pin is not carried over, while folder, colour, body and formatted text are. The revision
  // starts again at 1.
  EXPECT_EQ(copy["isPinned"], false);
  EXPECT_EQ(copy["folderID"], folder["id"]);
  EXPECT_EQ(copy["color"], "blue");
  EXPECT_EQ(copy["body"], "body");
  EXPECT_EQ(copy["revision"], 1);
  EXPECT_EQ(copy["hasRichText"], true);
  EXPECT_EQ(copy["createdAt"], sync_::to_rfc3339(time_point_cast<nanoseconds>(f.clock.wall())));
  // The formatted text is copied byte for byte, so its link still has the source's id in it and
  // leads to the file in the source's folder.
  EXPECT_EQ(slurp(f.root / cid / "content.html"), slurp(f.root / id / "content.html"));
  EXPECT_FALSE(fs::exists(f.root / cid / "files")) << "the files stay with the source";
  EXPECT_EQ(notes::to_json(f.store().notes.back()).dump(), copy.dump());

  Json untitled = f.ok("note_create");
  Json untitled_copy = f.ok("note_duplicate", {{"id", untitled["id"]}});
  // An untitled note gives an untitled copy; " copy" is added just where there is a title.
  EXPECT_EQ(untitled_copy["title"], "");
  EXPECT_EQ(untitled_copy["hasRichText"], false);
  EXPECT_EQ(f.error("note_duplicate", {{"id", kMissing}}), "That note is not here any more.");
}

TEST(NotesCommands, EmptyTheTrashRecordsEveryRemovedNoteInOneWrite) {
  Fixture f;
  // An empty Trash is no error: the answer is 0 and a pass is still asked for, but no deletion
  // record is written.
  EXPECT_EQ(f.ok("notes_empty_trash"), 0);
  EXPECT_TRUE(f.asked_soon());
  EXPECT_FALSE(fs::exists(sync_folder() / "deleted-here.json"));

  std::vector<std::string> trashed;
  // Four notes, of which the third stays out of the Trash, so three are to be removed and one is
  // left.
  for (int i = 0; i < 4; ++i) {
    Json n = f.ok("note_create");
    if (i != 2) {
      f.ok("note_change", {{"id", n["id"]}, {"change", {{"trashed", true}}}});
      trashed.push_back(n["id"]);
    }
  }
  std::sort(trashed.begin(), trashed.end());
  // One id is listed already; it stays once.
  sync_::save_deleted_here(sync_folder() / "deleted-here.json",
                           {{"notes", {trashed[1]}}, {"snippets", {"S"}}});
  EXPECT_EQ(f.ok("notes_empty_trash"), 3);
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(f.store().notes.size(), 1u);
  // The id that was listed already keeps its place at the front, and the other two follow in
  // sorted order: 1, 0, 2. The snippets in the same file are kept. The doubled braces are fmt's
  // way of writing a single one.
  EXPECT_EQ(f.deleted_here(), fmt::format(R"({{"notes":["{}","{}","{}"],"snippets":["S"]}})",
                                          trashed[1], trashed[0], trashed[2]));
}

TEST(NotesCommands, Folders) {
  Fixture f;
  Json work = f.ok("folder_create", {{"name", "Work"}});
  Json home = f.ok("folder_create", {{"name", "work"}});
  // Names are compared without regard to letter case, so "work" is taken by "Work" and gets a
  // number.
  EXPECT_EQ(home["name"], "work 2");
  f.asked_soon();

  // The id is of no folder either, so the sentence shows that the name is checked first.
  EXPECT_EQ(f.error("folder_rename", {{"id", kMissing}, {"name", "   "}}),
            "A folder needs a name.");
  EXPECT_EQ(f.error("folder_rename", {{"id", kMissing}, {"name", "x"}}),
            "That folder is not here any more.");
  // Time has to pass for the new updatedAt to differ from the old one.
  f.clock.advance(1min);
  Json same = f.ok("folder_rename", {{"id", work["id"]}, {"name", " Work "}});
  EXPECT_EQ(same["name"], "Work") << "its own name is not taken";
  EXPECT_NE(same["updatedAt"], work["updatedAt"]);
  EXPECT_TRUE(f.asked_soon());
  // "WORK" collides with the other folder and gets the 2. That this folder is itself called "work
  // 2" does not count against it, or the number would be 3.
  EXPECT_EQ(f.ok("folder_rename", {{"id", home["id"]}, {"name", "WORK"}})["name"], "WORK 2");

  Json in_work = f.ok("note_create", {{"folder", work["id"]}});
  Json elsewhere = f.ok("note_create", {{"folder", home["id"]}});
  f.asked_soon();
  EXPECT_EQ(f.ok("folder_delete", {{"id", notes::text::lower(work["id"].get<std::string>())}}),
            Json(nullptr));
  EXPECT_TRUE(f.asked_soon());
  // Kept in a variable because find_note returns a pointer into the list it is given; on a
  // temporary store it would dangle.
  auto store = f.store();
  const notes::Note* moved = notes::find_note(store.notes, in_work["id"].get<std::string>());
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->folder_id);
  EXPECT_FALSE(moved->deleted_at) << "the notes stay live";
  // Created with revision 1; being moved out of the deleted folder counts as a change and makes it
  // 2.
  EXPECT_EQ(moved->revision, 2);
  EXPECT_EQ(notes::find_note(store.notes, elsewhere["id"].get<std::string>())->folder_id,
            home["id"].get<std::string>());
  auto on_disk = notes::read_folders(slurp(f.root / "folders.json"));
  ASSERT_TRUE(on_disk);
  // The deleted folder stays in the file with its deletion time and is just left out of what
  // notes_all lists. Renaming or deleting it again is refused as though it were gone.
  ASSERT_EQ(on_disk->size(), 2u);
  EXPECT_TRUE((*on_disk)[0].deleted_at);
  EXPECT_EQ(f.ok("notes_all")["folders"].size(), 1u);
  EXPECT_EQ(f.error("folder_delete", {{"id", work["id"]}}), "That folder is not here any more.");
  EXPECT_EQ(f.error("folder_rename", {{"id", work["id"]}, {"name", "x"}}),
            "That folder is not here any more.");
  EXPECT_FALSE(sync_::shared()->requested());
}

TEST(NotesCommands, ChangesMadeElsewhereReachTheWindowsButCommandsSendNone) {
  Fixture f;
  for (const char* label : {"main", "pill"}) ASSERT_TRUE(f.d->listen(label, "notes-changed"));
  Json n = f.ok("note_create");
  f.ok("note_save", {{"id", n["id"]}, {"title", "x"}});
  f.ok("notes_empty_trash");
  // Lets any event still on its way arrive, so that the empty lists mean none was sent and not
  // that the check came too early.
  f.d->wait_idle();
  EXPECT_TRUE(f.d->events("main").empty());
  EXPECT_TRUE(f.d->events("pill").empty());
  f.asked_soon();

  // Called directly and not through the dispatcher, so no page is waiting for a reply with the new
  // note; the windows learn of it through the event.
  auto made = notes::save_text_as_note(f.d->app(), "Task", "a & <b>\r\n\r\nb\r\n");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(f.asked_soon());
  EXPECT_EQ(f.d->wait_event("main", "notes-changed"), Json(nullptr));
  EXPECT_EQ(f.d->wait_event("pill", "notes-changed"), Json(nullptr));
  // Each line becomes a paragraph with &, < and > escaped, an empty line becomes one with a line
  // break in it, and the line end at the close adds no further paragraph. The body keeps the text
  // as it came, with its line ends.
  EXPECT_EQ(slurp(f.root / made->id / "content.html"),
            "<p>a &amp; &lt;b&gt;</p><p><br></p><p>b</p>");
  EXPECT_EQ(made->body, "a & <b>\r\n\r\nb\r\n");
  // The note created at the start and the one just made; emptying the Trash removed neither.
  EXPECT_EQ(notes::count_notes(f.d->app()), 2u);
}

TEST(NoteLinks, OpenOnlyWebMailAndAttachedFiles) {
  Fixture f;
  Json n = f.ok("note_create");
  const std::string id = n["id"];
  put(f.root / id / "files" / "report 1.pdf", "pdf");
  fs::create_directories(f.root / id / "files" / "folder");
  put(f.root / id / "files" / ".hidden", "h");
  put(f.root / id / "secret.txt", "s");
  // The link and its target both lie in the note's files folder, so following it does not lead out
  // of there.
  fs::create_symlink(f.root / id / "files" / "report 1.pdf", f.root / id / "files" / "link.pdf");
  const std::string gone = "That file is not in the note any more.";
  const std::string web_only = "Only web and mail links open from a note.";
  const std::string file = "bl-file:" + id + "/";
  // Blanks after a link are ignored for files and web alike. Blanks before it are ignored for a
  // web link, but a file link with one is not taken as a file link and gets the other sentence.
  // "..%2Fsecret.txt" stands for "../secret.txt", a file that exists beside the files folder and
  // is refused all the same.
  struct Case {
    std::string link;
    std::string error;  // empty: opened
  } cases[] = {
      {file + "report%201.pdf", ""},
      {file + "link.pdf", ""},
      {"bl-file:" + notes::text::lower(id) + "/report%201.pdf", gone},  // that folder is not there
      {file + "report 1.pdf  ", ""},
      {file + "folder", gone},
      {file + ".hidden", gone},
      {file + "..%2Fsecret.txt", gone},
      {file + "x%5Csecret.txt", gone},
      {file, gone},
      {"bl-file:" + id, gone},
      {"bl-file:" + id.substr(1) + "/report%201.pdf", gone},
      {"bl-file:../" + id + "/report%201.pdf", gone},
      {" " + file + "report%201.pdf", web_only},
      {"  HTTPS://Example.com/A b  ", ""},
      {"http://example.com", ""},
      {"mailto:someone@example.com", ""},
      {"http:/example.com", web_only},
      {"file:///etc/passwd", web_only},
      {"javascript:alert(1)", web_only},
      {"brisklet://explanation/not-a-uuid", web_only},
      {"", web_only},
  };
  for (const auto& c : cases) {
    auto r = f.call("note_open_link", {{"url", c.link}});
    if (c.error.empty())
      EXPECT_TRUE(r && *r == Json(nullptr)) << c.link << ": " << (r ? "" : r.error());
    else
      EXPECT_EQ(r ? std::string("opened") : r.error(), c.error) << c.link;
  }
  std::lock_guard lock(f.desk->mutex);
  // In the order they were asked for. The symbolic link is handed over under its own name, not
  // that of its target.
  EXPECT_EQ(f.desk->files, (std::vector<fs::path>{f.root / id / "files" / "report 1.pdf",
                                                  f.root / id / "files" / "link.pdf",
                                                  f.root / id / "files" / "report 1.pdf"}));
  // The outer blanks are gone, but the rest is passed on as written: the upper-case scheme and the
  // blank inside the address stay.
  EXPECT_EQ(f.desk->urls, (std::vector<std::string>{"HTTPS://Example.com/A b", "http://example.com",
                                                    "mailto:someone@example.com"}));
}

TEST(NoteLinks, ExplanationLinks) {
  const std::string uuid = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
  // The id is kept as written, in either letter case.
  EXPECT_EQ(notes::explanation_link_id(" BRISKLET://Explanation/" + uuid + "//"),
            std::optional<std::string>(uuid));
  const std::string upper = notes::text::upper(uuid);
  EXPECT_EQ(notes::explanation_link_id("brisklet://explanation/" + upper), upper);
  // Mixed letter case, to show that the id is given back unchanged and not brought to one case.
  const std::string mixed = "6F9619ff-8b86-4011-B42D-00c04fc964ff";
  EXPECT_EQ(notes::explanation_link_id("brisklet://explanation/" + mixed + "/"), mixed);
  EXPECT_EQ(notes::explanation_link_id("brisklet://explanation/x"), std::nullopt);
  // Slashes may follow the id, but a further path segment makes the link invalid; it is not cut
  // off.
  EXPECT_EQ(notes::explanation_link_id("brisklet://explanation/" + uuid + "/x"), std::nullopt);
  EXPECT_EQ(notes::explanation_link_id("brisklet://other/" + uuid), std::nullopt);
}
