// What the start reads from the data folder, with a pipe (a FIFO) in place of one of its
// files: each read passes the pipe over, leaves it where it is and reads the rest, without
// waiting for a writer that never comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "asking/history.hpp"
#include "library/diagrams.hpp"
#include "library/explanations.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "store/deletions.hpp"
#include "store/files.hpp"
#include "sync/state.hpp"
#include "store_fixture.hpp"

using namespace notes_test;

namespace {

// kKept names the record that is written as a readable file, kPiped the one that has a pipe among
// its files. They must differ: with equal ids the pipe would fall on a path that is already taken,
// and mkfifo fails when the path exists.
constexpr char kKept[] = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr char kPiped[] = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// The library's files are named by ids in lower case.
constexpr char kKeptLower[] = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
constexpr char kPipedLower[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The result is dereferenced unchecked, so the text must be a date that parse_date accepts.
sync_::Time at(const char* text) { return *sync_::parse_date(text); }

// Writes only the note's record. With `formatted` set the record claims a content.html, which the
// caller has to supply, as a file or as a pipe. A failed ASSERT leaves this helper alone, not the
// test that called it.
void note(const fs::path& notes_root, const char* id, bool formatted) {
  notes::Note n = notes::new_note_record(std::nullopt);
  n.id = id;
  n.has_rich_text = formatted;
  ASSERT_TRUE(notes::write_note_json(notes_root, n));
}

// One row of the table. Results are compared as text, so that loaders with unrelated return types
// can share one test body.
struct Place {
  const char* what;
  std::string pipe;                                    // under the data folder
  // Runs before the pipe is made and must leave the pipe's own path free. Where no readable file
  // belongs beside the pipe, it makes just the folder.
  std::function<void(const fs::path&)> lay_out;        // the readable files beside it
  // Runs on a worker thread at the same time as the other rows' reads, so it works from the folder
  // it is given.
  std::function<std::string(const fs::path&)> read;    // as the start reads; what came
  std::string expected;
};

const Place kPlaces[] = {
    {"a note's note.json", std::string("notes/") + kPiped + "/note.json",
     [](const fs::path& data) { note(data / "notes", kKept, false); },
     [](const fs::path& data) { return std::to_string(notes::load(data / "notes").notes.size()) + " notes"; },
     "1 notes"},
    {"a note's content.html", std::string("notes/") + kPiped + "/content.html",
     [](const fs::path& data) {
       // Both notes claim formatted content, but only the kept one gets a real content.html; the
       // pipe takes that place for the other. The note with the piped content must still be
       // listed, hence 2 notes with 1 formatted.
       note(data / "notes", kKept, true);
       put(data / "notes" / kKept / "content.html", "<p>kept</p>");
       note(data / "notes", kPiped, true);
     },
     [](const fs::path& data) {
       const notes::Store store = notes::load(data / "notes");
       std::size_t formatted = 0;
       // has_value() adds 1 for the kept note and 0 for the note whose content is a pipe.
       for (const auto& n : store.notes) formatted += notes::read_note_content(store, n.id).has_value();
       return std::to_string(store.notes.size()) + " notes, " + std::to_string(formatted) + " formatted";
     },
     "2 notes, 1 formatted"},
    {"folders.json", "notes/folders.json", [](const fs::path& data) { note(data / "notes", kKept, false); },
     [](const fs::path& data) {
       const notes::Store store = notes::load(data / "notes");
       // A piped folders.json must read as no folders at all, without costing the note that lies
       // beside it.
       return std::to_string(store.notes.size()) + " notes, " + std::to_string(store.folders.size()) + " folders";
     },
     "1 notes, 0 folders"},
    {"a snippet", std::string("notes/snippets/") + kPiped + ".json",
     [](const fs::path& data) {
       snippets::Snippet s;
       s.id = kKept;
       s.created_at = s.updated_at = at("2025-01-31T09:05:00Z");
       ASSERT_TRUE(snippets::write_snippet_file(snippets::snippets_folder(data / "notes"), s));
     },
     [](const fs::path& data) {
       return std::to_string(snippets::load_list(snippets::snippets_folder(data / "notes")).size()) + " snippets";
     },
     "1 snippets"},
    {"a reminder", std::string("notes/reminders/") + kPiped + ".json",
     [](const fs::path& data) {
       reminders::Reminder r;
       r.id = kKept;
       r.created_at = r.updated_at = at("2025-01-31T09:05:00Z");
       ASSERT_TRUE(reminders::write_reminder_file(reminders::reminders_folder(data / "notes"), r));
     },
     [](const fs::path& data) {
       return std::to_string(reminders::load_list(reminders::reminders_folder(data / "notes")).size()) +
              " reminders";
     },
     "1 reminders"},
    {"a saved explanation", std::string("notes/explanations/") + kPipedLower + ".json",
     [](const fs::path& data) {
       explanations::SavedExplanation r;
       r.id = kKeptLower;
       r.created_at = r.updated_at = at("2025-03-04T05:06:07Z");
       put(data / "notes/explanations" / (std::string(kKeptLower) + ".json"), explanations::write_record(r));
     },
     [](const fs::path& data) {
       return std::to_string(explanations::load(data / "notes/explanations").saved.size()) + " explanations";
     },
     "1 explanations"},
    {"a diagram", std::string("notes/") + std::string(diagrams::kFolderName) + "/" + kPipedLower + ".json",
     [](const fs::path& data) {
       const fs::path folder = data / "notes" / diagrams::kFolderName;
       put(folder / (std::string(kKeptLower) + ".json"),
           std::string(R"({"id":")") + kKeptLower +
               R"(","question":"q","title":"t","steps":[],"fromScreen":false,"flat":true,)"
               R"("createdAt":"2025-03-04T05:06:07Z","updatedAt":"2025-03-04T05:06:07Z"})");
       // The kept diagram has a script beside its record under the same id. The piped id gets no
       // script, only the pipe in place of its record.
       put(folder / (std::string(kKeptLower) + ".js"), "scene();");
     },
     [](const fs::path& data) {
       return std::to_string(diagrams::load_store(data / "notes" / diagrams::kFolderName).list.size()) +
              " diagrams";
     },
     "1 diagrams"},
    {"the history's index.json", "history/index.json", [](const fs::path& data) { fs::create_directories(data / "history"); },
     [](const fs::path& data) { return std::to_string(history::load(data / "history").entries.size()) + " answers"; },
     "0 answers"},
    {"the sync state", "sync/" + sync_::state_file_name("person"), [](const fs::path& data) { fs::create_directories(data / "sync"); },
     [](const fs::path& data) {
       // The states are compared through their JSON form: a pipe in place of the file must give
       // the same text as a default-made State.
       const bool fresh = sync_::state_json(sync_::load_state(data / "sync", "person").state) ==
                          sync_::state_json(sync_::State{});
       return std::string(fresh ? "a fresh state" : "a state read");
     },
     "a fresh state"},
    {"the deletions made here", "sync/deleted-here.json", [](const fs::path& data) { fs::create_directories(data / "sync"); },
     [](const fs::path& data) {
       return std::to_string(sync_::load_deleted_here(data / "sync/deleted-here.json").size()) + " kinds";
     },
     "0 kinds"},
};

// lstat looks at the path itself, so a symbolic link to a pipe does not count. It does not open
// the pipe either, so this check cannot block.
bool is_pipe(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

// Works in three rounds: lay out every place and start its read, collect the results under one
// shared deadline, then look for the warnings. A read that hangs therefore shows up as a failure
// of its own row and does not keep the others from being checked.
TEST(StorePipes, APipeInPlaceOfAStoreFileIsPassedOverAndTheRestIsRead) {
  TempDir dir;
  LogCapture log(dir.path() / "test.log");
  struct Run {
    const Place* place;
    fs::path data, pipe;
    std::future<std::string> result;
    std::thread thread;
  };
  std::vector<Run> runs;
  for (const auto& place : kPlaces) {
    // The count of runs so far names the data folder, 0 for the first place, 1 for the second, so
    // no two reads share files.
    Run run{&place, dir.path() / std::to_string(runs.size()), {}, {}, {}};
    run.pipe = run.data / place.pipe;
    place.lay_out(run.data);
    fs::create_directories(run.pipe.parent_path());
    // Comes after the parent folders are made, since mkfifo does not create them, and before the
    // read starts, so that the read is sure to meet the pipe.
    ASSERT_EQ(::mkfifo(run.pipe.c_str(), 0600), 0) << place.what;
    // The task holds copies of the reader and the path, not a reference to `run`, which is moved
    // into the vector while the thread may already be reading.
    std::packaged_task<std::string()> task([read = place.read, data = run.data] { return read(data); });
    run.result = task.get_future();
    run.thread = std::thread(std::move(task));
    runs.push_back(std::move(run));
  }
  // Every read runs at once on a thread of its own; one that is still waiting when this
  // guard is up waits on its pipe, and is let go by a writer that opens and closes it.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (auto& run : runs) {
    if (run.result.wait_until(guard) != std::future_status::ready) {
      ADD_FAILURE() << run.place->what << ": the read waits on the pipe";
      // A non-blocking open for writing fails while nobody has the pipe open for reading. Once it
      // succeeds, the close gives the reader its end of file. The loop goes on until the result is
      // there, as one read may open the pipe more than once.
      while (run.result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (int fd = ::open(run.pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    }
    // The result is ready by now, so the join is short. get() would rethrow here anything the read
    // threw on its thread.
    run.thread.join();
    EXPECT_EQ(run.result.get(), run.place->expected) << run.place->what;
    EXPECT_TRUE(is_pipe(run.pipe)) << run.place->what << ": the pipe stays where it was";
  }
  // Taken after all the joins, so that the records of every read are in the file.
  const auto lines = log.lines();
  for (const auto& run : runs) {
    // The full path holds the row's own numbered folder, so one row's warning cannot stand in for
    // another's.
    const std::string said = "passing over " + run.pipe.string() + ": it is not a regular file";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(said) != std::string::npos; }))
        << run.place->what << ": no warning \"" << said << "\"";
  }
}
