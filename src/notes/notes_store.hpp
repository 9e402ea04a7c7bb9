#pragma once
// The notes store: every note and note folder in memory, loaded once at start and written
// through to one folder per note (note.json, content.html, files/) and folders.json under
// the notes root. The operations taking a Store expect the caller to hold the state's
// mutex for the whole operation, file writes included; they emit no events.
#include "notes/locked_state.hpp"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "framework/runtime.hpp"
#include "notes/notes.hpp"

namespace lib {
class Commands;
}

namespace notes {

// A note's formatted text may not be larger than this (pictures ride in it as data URLs).
inline constexpr std::size_t kMaxHtmlBytes = 41'943'040;
// Nor its plain text, which is written whole into its note.json.
inline constexpr std::size_t kMaxTextBytes = 41'943'040;
inline constexpr std::string_view kTextTooBig = "This note is too big to save (text over 40 MB).";
inline constexpr std::size_t kMaxTitleChars = 1'000;
inline constexpr std::size_t kMaxFolderNameChars = 200;
// Notes stay in the Trash this long before the next start removes them.
inline constexpr std::chrono::seconds kTrashAge{2'592'000};

// Where each note stands in the store's list, by id (ASCII letters in lower case), so that
// a lookup in a large store does not walk the list. Every hit is checked against the list.
// A miss is an answer ("not here") only while the index holds every note of the list it
// was built from, and the list still has that size and that storage; otherwise the list is
// walked and the index built again from it. Notes added or removed by the store's own
// functions are kept in the index (`appended`, `removed`); a list changed by hand is
// noticed by its size or storage, except for a note put in another's place, which must go
// through the store's functions (write_through, store_synced_note) as every change here
// does.
class NoteIndex {
 public:
  std::optional<std::size_t> find(const std::vector<Note>& notes, std::string_view id) const;
  // After the store's push_back of one note.
  void appended(const std::vector<Note>& notes) const;
  // After the store's removal of one note: the places after it moved.
  void removed() const { whole_ = false; }

 private:
  void rebuild(const std::vector<Note>& notes) const;
  bool holds(const std::vector<Note>& notes) const {
    return whole_ && notes.size() == size_ && notes.data() == data_;
  }
  mutable std::unordered_map<std::string, std::size_t> at_;
  mutable bool whole_ = false;  // at_ names every place of the list it was kept with
  mutable std::size_t size_ = 0;
  mutable const Note* data_ = nullptr;
};

// A large note's save sent in parts: the formatted text's parts first, then the plain
// text's, gathered under the save's token until the last part asks for the save.
struct PartSave {
  std::string token;
  std::uint64_t parts = 0;  // how many have come, in order
  std::optional<std::string> html, text;
  std::chrono::steady_clock::time_point last;  // when the last part came
};

// A large note's formatted text read in parts: the text as read once, under the stamp of
// the file it was read from, and where the last part ended (in bytes and UTF-16 units).
struct PartRead {
  std::string stamp;
  std::string html;
  std::uint64_t units = 0;  // the whole text's length in UTF-16 units
  std::size_t at_byte = 0;
  std::uint64_t at_unit = 0;
  std::chrono::steady_clock::time_point last;  // when the last part went
};

// How the store replaces one of a note's files: sync_::write_atomically (flushed to disk
// before it returns). Tests put a slow or failing disk in its place.
using FileWriter = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                  std::string_view)>;

// The store's data: the notes root, then the notes and the folders in store order (new
// ones appended; a removal leaves the others in their order).
struct Store {
  std::filesystem::path root;
  // Writes a note's record and formatted text; empty: sync_::write_atomically.
  FileWriter write_file;
  std::vector<Note> notes;
  std::vector<Folder> folders;
  NoteIndex note_index;  // guarded with the rest by the store's lock
  // Saves still coming in parts, by the note's id in lower case; never written until
  // whole, dropped when their parts stop coming.
  std::unordered_map<std::string, PartSave> part_saves;
  // Reads in parts still going, by the note's id in lower case; dropped once their last
  // part is read or when their parts stop being asked for.
  std::unordered_map<std::string, PartRead> part_reads;
};

// Note saves in the order they were asked for, one at a time on the runtime's blocking
// pool, so that the main thread never waits for a note's files to reach the disk and a
// later save of a note never lands before an earlier one.
class SaveQueue {
 public:
  using Job = std::move_only_function<void()>;
  SaveQueue() = default;
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // Queues `job`; it runs once every job queued before it has run. Once the runtime is
  // stopping, what its pool no longer runs runs on the thread that stops it (or posts).
  void post(framework::Runtime& runtime, Job job);

 private:
  void run_queued();
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool running_ = false;  // a pool job is running the queue
};

// The managed state: one mutex over the store. Every hand-out of the store for any use is
// counted, so that a reader can tell the store has not been in anyone's hands since it last
// looked; read() hands it out for reading only and is not counted.
class NotesState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;

  Locked lock() {
    Locked locked = LockedState::lock();
    ++handed_out_;
    return locked;
  }

  class Reading {
   public:
    const Store& operator*() const { return *locked_; }
    const Store* operator->() const { return &*locked_; }
    // How many times the store has been handed out by lock().
    std::uint64_t handed_out() const { return *handed_out_; }

   private:
    friend class NotesState;
    Reading(Locked locked, const std::uint64_t* handed_out)
        : locked_(std::move(locked)), handed_out_(handed_out) {}
    Locked locked_;
    const std::uint64_t* handed_out_;
  };
  Reading read() { return Reading(LockedState::lock(), &handed_out_); }

  // The queue of note_save's writes.
  SaveQueue& saves() { return saves_; }

 private:
  SaveQueue saves_;
  std::uint64_t handed_out_ = 0;  // guarded by the mutex
};

// The managed state; the first requires it to be managed (setup does so before any
// command runs), the second answers nullptr when it is not.
NotesState& get_state(framework::App& app);
NotesState* try_get_state(framework::App& app);

// A change of a note's flags and place; every member optional.
struct Change {
  std::optional<bool> pinned;
  // Absent: folder unchanged. Holding none: out of its folder. Holding an id: into that
  // folder when it is live, else out of any folder.
  std::optional<std::optional<std::string>> folder;
  std::optional<std::string> color;  // taken only when it is one of the colour names
  std::optional<bool> archived;      // archiving unpins
  std::optional<bool> trashed;       // trashing unpins
};
// From a JSON object (or a list of the values in member order); unknown keys are ignored.
// The error names the member that has the wrong type.
std::expected<Change, std::string> read_change(const framework::Json& value);

// What one save changes; absent members stay as they are. Text and attachment names count
// only together with HTML.
struct Save {
  std::optional<std::string> title;
  std::optional<std::string> html;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> attachments;
};

// Reads the notes under `root` (creating the root when missing), drops notes trashed over
// 30 days ago with their folders, and logs what it found. Never fails.
Store load(const std::filesystem::path& root);

std::expected<std::size_t, std::string> find_note_index(const std::vector<Note>& notes,
                                                        std::string_view id);
const Note* find_note(const std::vector<Note>& notes, std::string_view id);
// The same in the store's notes, through its index.
std::expected<std::size_t, std::string> find_note_index(const Store& store, std::string_view id);
const Note* find_note(const Store& store, std::string_view id);
const Folder* find_live_folder(const std::vector<Folder>& folders, std::string_view id);
// A 36-character UUID, else "That is not a note.".
std::expected<void, std::string> validate_note_id(std::string_view id);

Note new_note_record(std::optional<std::string> folder_id);
std::expected<Note, std::string> create_note(Store& store,
                                             const std::optional<std::string>& folder_id,
                                             std::string_view title);
// Which version of a file is there: its identity, size and time of change. A save writes a
// new file in its place, so every save moves it.
std::optional<std::string> file_stamp(const std::filesystem::path& file);

// A save's formatted text written ahead of the save, without the store's lock, beside the
// note's files under a name of its own (nothing else reads or writes it), so that its
// megabytes reach the disk while the store stays free; save_note then only moves it into
// place. `root` and `writer` as the store holds them, `id` as stored. Nothing is written
// when the text is content.html's as it is (`same`) or the note's folder is not there.
struct StagedHtml {
  std::filesystem::path file;         // empty: not written
  bool same = false;                  // nothing to write while content.html keeps `stamp`
  std::string stamp;
  std::optional<std::string> error;   // the write failed: the save fails with it
};
StagedHtml stage_html(const std::filesystem::path& root, const FileWriter& writer,
                      std::string_view id, std::string_view html);
// Removes a staged text the save did not put in place.
void drop_staged(const StagedHtml& staged);

// With `staged` (from stage_html for this save's HTML) the formatted text is not written
// here again.
std::expected<Note, std::string> save_note(Store& store, std::string_view id, const Save& save,
                                           const StagedHtml* staged = nullptr);
std::expected<Note, std::string> create_note_with_content(Store& store, std::string_view title,
                                                          std::string html, std::string text,
                                                          std::vector<std::string> attachments);
std::expected<Note, std::string> change_note(Store& store, std::string_view id,
                                             const Change& change);
std::expected<void, std::string> remove_note(Store& store, std::string_view id);
// Removes every note in the Trash; the number removed (failures are dropped).
std::size_t empty_trash(Store& store);

std::expected<Folder, std::string> create_folder(Store& store, std::string_view name);
// The name to store for `wanted`: trimmed, at most 200 characters, "New Folder" when
// empty, and made unique among the live folders (ignoring letter case, leaving out the
// folder `leave_out`) with " 2", " 3", ...
std::string folder_name(const std::vector<Folder>& folders, std::string_view wanted,
                        const std::optional<std::string>& leave_out = std::nullopt);

// Stores a note that came from the server under its upper-case id, replacing the note of
// the same id; revision and updatedAt as received.
std::expected<void, std::string> store_synced_note(Store& store, Note note,
                                                   const std::optional<std::string>& html);
// content.html of a note with formatted text, or none.
std::optional<std::string> read_note_content(const Store& store, std::string_view id);
// A note's folder: <root>/<id>, or none when the id is not a UUID (so it cannot name
// anything but a note folder).
std::optional<std::filesystem::path> note_folder(const std::filesystem::path& root,
                                                 std::string_view id);

std::expected<void, std::string> write_note_json(const std::filesystem::path& root,
                                                 const Note& note);
std::expected<void, std::string> write_folders_json(const Store& store);

// The same as the HTML of one paragraph per line that the task card makes for a line.
std::string line_to_html(std::string_view line);
// These take the lock themselves and ask for a sync pass after it is released.
// save_text_as_note also tells the windows ("notes-changed" with no id).
std::expected<Note, std::string> save_text_as_note(framework::App& app, std::string_view title,
                                                   std::string_view text);
std::expected<Note, std::string> create_note_locked(framework::App& app,
                                                    const std::optional<std::string>& folder_id,
                                                    const std::optional<std::string>& title);
std::size_t count_notes(framework::App& app);
std::string notes_root_text(framework::App& app);

// The notes and folders commands, and note_open_link. note_copy_text writes through the
// managed framework::Clipboard; note_open_link opens through notes::LinkOpeners and the
// platform's URL opener.
void register_commands(lib::Commands& commands);

}  // namespace notes
