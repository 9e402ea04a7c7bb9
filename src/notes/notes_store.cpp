#include "notes/notes_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "notes/record_fields.hpp"
#include "platform/clock.hpp"
#include "store/changes.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace notes {
namespace {

namespace fs = std::filesystem;
using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::notes";
const std::string kNoteGone = "That note is not here any more.";

sync_::Time now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall());
}

std::string saved_error(const std::string& cause) {
  return fmt::format("The note could not be saved ({}).", cause);
}

// <root>/<id> made with its parents; the error is the file system's message alone.
std::expected<fs::path, std::string> make_note_folder(const fs::path& root, std::string_view id) {
  auto folder = note_folder(root, id);
  if (!folder) return std::unexpected(std::string("That is not a note."));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(ec.message());
  return *folder;
}

// A save that changes both the record and its formatted text is two files, and a kill
// between two replacements would leave new text under the old title and revision. So the
// new text goes to "content.next.html" first and the new record to "note.next.json"; the
// moment that second file appears is the save's commit, after which both are renamed over
// the old ones. finish_pending_save completes a committed save and drops one that never
// committed; the load runs it for every note, a two-file save before it starts.
constexpr const char* kContentFile = "content.html";
constexpr const char* kNextContentFile = "content.next.html";
constexpr const char* kNextNoteFile = "note.next.json";

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::expected<void, std::string> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

// The names in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

// What the load needs of a note's folder, from one listing of it.
struct FolderLook {
  bool content = false;         // "content.html" is there
  bool content_linked = false;  // ... and may be a link or not a file (or its kind is not known)
  bool next_note = false;       // a two-file save was stopped: "note.next.json"
  bool next_content = false;    // "content.next.html"
  std::vector<std::string> temporaries;  // regular files ending ".tmp", what a killed write left
};

FolderLook look_into(const fs::path& folder) {
  FolderLook look;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return look;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == kContentFile) {
      look.content = true;
      look.content_linked = e->d_type != DT_REG && e->d_type != DT_DIR;
    } else if (name == kNextNoteFile) {
      look.next_note = true;
    } else if (name == kNextContentFile) {
      look.next_content = true;
    } else if (name.ends_with(".tmp")) {
      bool regular = e->d_type == DT_REG;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        regular = ::lstat((folder / std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) look.temporaries.emplace_back(name);
    }
  }
  ::closedir(dir);
  return look;
}

std::expected<void, std::string> finish_pending_save(const fs::path& folder) {
  if (exists_here(folder / kNextNoteFile)) {
    if (exists_here(folder / kNextContentFile))
      if (auto moved = rename_over(folder / kNextContentFile, folder / kContentFile); !moved)
        return moved;
    return rename_over(folder / kNextNoteFile, folder / "note.json");
  }
  std::error_code ec;
  fs::remove(folder / kNextContentFile, ec);
  return {};
}

// Takes back a committed save whose text has not been renamed into place yet.
void withdraw_pending_save(const fs::path& folder) {
  std::error_code ec;
  if (fs::remove(folder / kNextNoteFile, ec)) fs::remove(folder / kNextContentFile, ec);
}

// One of a note's files replaced through the store's writer.
std::expected<void, std::string> put_file(const FileWriter& writer, const fs::path& target,
                                          std::string_view bytes) {
  return writer ? writer(target, bytes) : sync_::write_atomically(target, bytes);
}

// A save's formatted text: its bytes, or the same bytes already written and flushed to a
// file of its own beside the note's files (stage_html), which then only moves into place.
struct HtmlSource {
  std::string_view bytes;
  const fs::path* staged = nullptr;
};

// Flushes a folder, so that a rename in it survives a crash.
void flush_folder(const fs::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

std::expected<void, std::string> put_html(const Store& store, const HtmlSource& html,
                                          const fs::path& target) {
  if (!html.staged) return put_file(store.write_file, target, html.bytes);
  if (auto moved = rename_over(*html.staged, target); !moved) return moved;
  flush_folder(target.parent_path());
  return {};
}

}  // namespace

std::optional<std::string> file_stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return fmt::format("{:x}-{:x}-{:x}-{:x}.{:x}", static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
}

namespace {

std::expected<void, std::string> write_record(const fs::path& root, const FileWriter& writer,
                                              const Note& note) {
  auto folder = make_note_folder(root, note.id);
  if (!folder) return std::unexpected(folder.error());
  // A committed save still waiting here would otherwise overwrite this record later.
  if (auto finished = finish_pending_save(*folder); !finished)
    return std::unexpected(saved_error(finished.error()));
  if (auto written = put_file(writer, *folder / "note.json", note_file_text(note)); !written)
    return std::unexpected(saved_error(written.error()));
  return {};
}

// Writes the record and its formatted text as one save: afterwards the folder holds either
// both old files or both new ones, whenever the process is stopped.
std::expected<void, std::string> write_note_with_content(const Store& store, const Note& note,
                                                         const HtmlSource& html) {
  auto folder = make_note_folder(store.root, note.id);
  if (!folder) return std::unexpected(folder.error());
  if (auto finished = finish_pending_save(*folder); !finished)
    return std::unexpected(saved_error(finished.error()));
  if (auto written = put_html(store, html, *folder / kNextContentFile); !written)
    return std::unexpected(saved_error(written.error()));
  if (auto written = put_file(store.write_file, *folder / kNextNoteFile, note_file_text(note));
      !written) {
    std::error_code ec;
    fs::remove(*folder / kNextContentFile, ec);
    return std::unexpected(saved_error(written.error()));
  }
  // Committed. The text goes into place first; when even that rename fails the save is
  // taken back whole. Once it is in place the save stands: the record's own rename is
  // retried by every later write to this folder and by the next load.
  if (auto moved = rename_over(*folder / kNextContentFile, *folder / kContentFile); !moved) {
    withdraw_pending_save(*folder);
    return std::unexpected(saved_error(moved.error()));
  }
  if (auto moved = rename_over(*folder / kNextNoteFile, *folder / "note.json"); !moved)
    framework::log::warn(kTarget, "notes: {} waits to be put in place ({})",
                         (*folder / kNextNoteFile).string(), moved.error());
  return {};
}

// A record that differs from `before` gets a new stamp and revision and is written, with
// its new formatted text when `html` is given; the store takes it only once it is on disk.
// New text under an unchanged record is written on its own: it mixes with nothing.
std::expected<Note, std::string> write_through(Store& store, std::size_t index, Note note,
                                               const Note& before,
                                               std::optional<HtmlSource> html = std::nullopt) {
  if (note == before) {
    if (html) {
      auto folder = make_note_folder(store.root, note.id);
      if (!folder) return std::unexpected(folder.error());
      if (auto finished = finish_pending_save(*folder); !finished)
        return std::unexpected(saved_error(finished.error()));
      if (auto written = put_html(store, *html, *folder / kContentFile); !written)
        return std::unexpected(saved_error(written.error()));
    }
    return note;
  }
  note.updated_at = now();
  note.revision += 1;
  auto written = html ? write_note_with_content(store, note, *html)
                      : write_record(store.root, store.write_file, note);
  if (!written) return std::unexpected(written.error());
  store.notes[index] = note;
  return note;
}

// The unix time now, for the names of files set aside.
std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             platform::clock().wall().time_since_epoch())
      .count();
}

// One note of the load: its folder tidied (leftover temporaries, a stopped two-file save)
// and its record read; none when there is no readable note of its own there.
std::optional<Note> load_note_folder(const fs::path& root, const std::string& name) {
  const fs::path folder = root / name;
  // One listing of the note's folder tells everything the load needs to know of it.
  FolderLook look = look_into(folder);
  for (const auto& leftover : look.temporaries) {
    std::error_code gone;
    fs::remove(folder / leftover, gone);
  }
  if (look.next_note || look.next_content) {
    if (auto finished = finish_pending_save(folder); !finished)
      framework::log::warn(kTarget, "notes: an interrupted save in {} could not be finished ({})",
                           folder.string(), finished.error());
    look.content = exists_here(folder / kContentFile);
    look.content_linked = true;
  }
  const fs::path file = folder / "note.json";
  auto bytes = read_whole_file(file);
  if (!bytes) {
    std::error_code ec;
    const auto kind = fs::symlink_status(file, ec).type();
    if (kind == fs::file_type::directory) {
      framework::log::warn(kTarget, "notes: skipping unreadable {}: {}", file.string(),
                           "it is a folder, not a file");
    } else if (kind == fs::file_type::not_found && list_names(folder).empty()) {
      // A note's folder is made just before its first note.json is written: a folder left
      // with nothing in it (its leftover temporaries gone above) is a creation that was
      // stopped. rmdir removes nothing but an empty folder.
      if (::rmdir(folder.c_str()) == 0)
        framework::log::info(kTarget, "notes: removed the empty folder {} of a note never made",
                             folder.string());
    }
    return std::nullopt;
  }
  auto note = read_note(*bytes);
  if (!note) {
    framework::log::warn(kTarget, "notes: skipping unreadable {}: {}", file.string(), note.error());
    return std::nullopt;
  }
  // The id becomes a path again when the note is saved or removed: only the folder's own
  // name may come back, never "", ".." or another note's folder.
  if (!text::iequals_ascii(note->id, name)) {
    framework::log::warn(kTarget, "notes: skipping unreadable {}: {}", file.string(),
                         "its id is not the name of its folder");
    return std::nullopt;
  }
  if (!is_color(note->color)) note->color = default_color();
  // Formatted text counts only when its file is there and is a file (a link is followed):
  // a pipe in its place would hold the first read of the note.
  if (note->has_rich_text) {
    const fs::path content = folder / kContentFile;
    std::error_code ec;
    note->has_rich_text = look.content && (!look.content_linked || fs::is_regular_file(content, ec));
    if (!note->has_rich_text && look.content && fs::exists(content, ec))
      framework::log::warn(kTarget, "notes: passing over {}: it is not a regular file", content.string());
  }
  return std::move(*note);
}

}  // namespace

NotesState& get_state(framework::App& app) { return app.state<NotesState>(); }
NotesState* try_get_state(framework::App& app) { return app.try_state<NotesState>(); }

std::expected<Change, std::string> read_change(const Json& value) {
  auto object = fields::record_object(value, {"pinned", "folder", "color", "archived", "trashed"});
  if (!object) return std::unexpected(object.error());
  fields::FieldReader r(*object);
  Change c;
  if (r.raw("pinned")) c.pinned = r.boolean("pinned", false);
  if (const Json* folder = r.raw("folder")) {
    if (folder->is_null())
      c.folder = std::optional<std::string>();
    else
      c.folder = std::optional<std::string>(r.text("folder"));
  }
  if (r.raw("color")) c.color = r.text("color");
  if (r.raw("archived")) c.archived = r.boolean("archived", false);
  if (r.raw("trashed")) c.trashed = r.boolean("trashed", false);
  if (r.error()) return std::unexpected(*r.error());
  return c;
}

std::optional<fs::path> note_folder(const fs::path& root, std::string_view id) {
  if (!text::is_uuid(id)) return std::nullopt;
  return root / std::string(id);
}

Store load(const fs::path& root) {
  Store store;
  store.root = root;
  std::error_code ec;
  fs::create_directories(root, ec);
  // Nothing writes yet: a ".tmp" here is what a killed write left behind.
  sync_::remove_leftover_temporaries(root);

  std::vector<std::string> names = list_names(root);
  std::erase_if(names, [](const std::string& name) {
    return !text::is_uuid(name);  // "snippets", "reminders", stray files
  });
  // Each note's folder is looked at on its own, so large stores are read by a few threads
  // at once; the notes keep the order of the listing.
  std::vector<std::optional<Note>> loaded(names.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    constexpr std::size_t kBatch = 64;
    for (std::size_t from; (from = next.fetch_add(kBatch)) < names.size();)
      for (std::size_t i = from; i < std::min(from + kBatch, names.size()); ++i)
        loaded[i] = load_note_folder(root, names[i]);
  };
  {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores, 4, names.size() / 512 + 1}) - 1;
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
  }
  store.notes.reserve(names.size());
  for (auto& note : loaded)
    if (note) store.notes.push_back(std::move(*note));

  const fs::path folders_file = root / "folders.json";
  auto folders_bytes = read_whole_file(folders_file);
  if (!folders_bytes) {
    std::error_code kind;
    if (fs::is_directory(fs::symlink_status(folders_file, kind))) {
      // Not a file the store can ever write over: it goes aside whole, and folder changes
      // can be saved again.
      framework::log::warn(kTarget, "notes: folders.json is a folder, not a file; starting with none");
      if (auto aside = sync_::set_aside(folders_file, unix_seconds()))
        framework::log::warn(kTarget, "notes: that folder is kept as {}", aside->filename().string());
      else
        framework::log::warn(kTarget, "notes: could not keep folders.json aside ({})", aside.error());
    }
  }
  if (auto& bytes = folders_bytes) {
    FoldersRead read = parse_folders(*bytes);
    store.folders = std::move(read.folders);
    if (read.whole_file_bad || read.bad > 0) {
      // The next folder change rewrites the file from what read here: the file goes aside
      // first, so that nothing of it is lost for good.
      if (read.whole_file_bad)
        framework::log::warn(kTarget, "notes: folders.json could not be read; starting with none");
      else
        framework::log::warn(kTarget, "notes: {} folders of folders.json could not be read; kept {}",
                             read.bad, store.folders.size());
      if (auto aside = sync_::set_aside(folders_file, unix_seconds()))
        framework::log::warn(kTarget, "notes: the unreadable folders.json is kept as {}",
                             aside->filename().string());
      else
        framework::log::warn(kTarget, "notes: could not keep folders.json aside ({})", aside.error());
    }
  }

  // Old Trash leaves at start; these removals are not deletions the server needs to hear
  // of again (the Trash stamp already went up).
  const sync_::Time cutoff = now() - kTrashAge;
  std::vector<std::string> old;
  for (const auto& n : store.notes)
    if (n.deleted_at && *n.deleted_at < cutoff) old.push_back(n.id);
  std::size_t purged = 0;
  for (const auto& id : old)
    if (remove_note(store, id)) ++purged;

  const auto live_folders = std::count_if(store.folders.begin(), store.folders.end(),
                                          [](const Folder& f) { return !f.deleted_at; });
  framework::log::info(
      kTarget, "notes: {} notes, {} folders{}", store.notes.size(), live_folders,
      purged ? fmt::format(", {} old ones left the Trash", purged) : std::string());
  return store;
}

std::expected<std::size_t, std::string> find_note_index(const std::vector<Note>& notes,
                                                        std::string_view id) {
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (text::iequals_ascii(notes[i].id, id)) return i;
  return std::unexpected(kNoteGone);
}

const Note* find_note(const std::vector<Note>& notes, std::string_view id) {
  auto index = find_note_index(notes, id);
  return index ? &notes[*index] : nullptr;
}

namespace {
std::string index_key(std::string_view id) {
  std::string key(id);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}
}  // namespace

void NoteIndex::rebuild(const std::vector<Note>& notes) const {
  at_.clear();
  at_.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) at_.emplace(index_key(notes[i].id), i);  // the first of equals
  whole_ = true;
  size_ = notes.size();
  data_ = notes.data();
}

void NoteIndex::appended(const std::vector<Note>& notes) const {
  if (!whole_ || notes.empty() || notes.size() != size_ + 1) {
    whole_ = false;
    return;
  }
  at_.emplace(index_key(notes.back().id), notes.size() - 1);  // an equal before it stays first
  size_ = notes.size();
  data_ = notes.data();
}

std::optional<std::size_t> NoteIndex::find(const std::vector<Note>& notes, std::string_view id) const {
  const std::string key = index_key(id);
  auto it = at_.find(key);
  if (it != at_.end() && it->second < notes.size() && text::iequals_ascii(notes[it->second].id, id)) {
    return it->second;
  }
  if (it == at_.end() && holds(notes)) return std::nullopt;
  // Not known, or the list has changed since: the list decides, and the index is built again
  // from it, so that the next miss is answered without a walk.
  auto walked = find_note_index(notes, id);
  rebuild(notes);
  if (!walked) return std::nullopt;
  return *walked;
}

std::expected<std::size_t, std::string> find_note_index(const Store& store, std::string_view id) {
  if (auto at = store.note_index.find(store.notes, id)) return *at;
  return std::unexpected(kNoteGone);
}

const Note* find_note(const Store& store, std::string_view id) {
  auto index = find_note_index(store, id);
  return index ? &store.notes[*index] : nullptr;
}

const Folder* find_live_folder(const std::vector<Folder>& folders, std::string_view id) {
  for (const auto& f : folders)
    if (!f.deleted_at && text::iequals_ascii(f.id, id)) return &f;
  return nullptr;
}

std::expected<void, std::string> validate_note_id(std::string_view id) {
  if (!text::is_uuid(id)) return std::unexpected(std::string("That is not a note."));
  return {};
}

Note new_note_record(std::optional<std::string> folder_id) {
  Note n;
  n.id = text::new_uuid();
  n.color = default_color();
  n.created_at = n.updated_at = now();
  n.folder_id = std::move(folder_id);
  return n;
}

std::expected<Note, std::string> create_note(Store& store,
                                             const std::optional<std::string>& folder_id,
                                             std::string_view title) {
  std::optional<std::string> folder;
  if (folder_id && find_live_folder(store.folders, *folder_id)) folder = folder_id;
  Note note = new_note_record(std::move(folder));
  note.title = std::string(text::trim(title));
  if (auto written = write_record(store.root, store.write_file, note); !written)
    return std::unexpected(written.error());
  store.notes.push_back(note);
  store.note_index.appended(store.notes);
  return note;
}

StagedHtml stage_html(const fs::path& root, const FileWriter& writer, std::string_view id,
                      std::string_view html) {
  StagedHtml out;
  if (html.size() > kMaxHtmlBytes) return out;  // refused by the save
  auto folder = note_folder(root, id);
  std::error_code ec;
  if (!folder || !fs::is_directory(fs::symlink_status(*folder, ec))) return out;
  // The formatted text can be tens of megabytes: rewrite it only when it changed.
  const fs::path content = *folder / kContentFile;
  if (auto stamp = file_stamp(content)) {
    auto old = read_whole_file(content);
    if (old && *old == html && file_stamp(content) == stamp) {
      out.same = true;
      out.stamp = std::move(*stamp);
      return out;
    }
  }
  // A name of its own ending ".tmp": a save stopped before its commit leaves a temporary
  // that the next load removes.
  static std::atomic<std::uint64_t> serial{0};
  out.file = *folder / fmt::format("content.saving-{}.tmp", serial.fetch_add(1));
  if (auto written = put_file(writer, out.file, html); !written) {
    out.error = written.error();
    drop_staged(out);
    out.file.clear();
  }
  return out;
}

void drop_staged(const StagedHtml& staged) {
  if (staged.file.empty()) return;
  std::error_code ec;
  fs::remove(staged.file, ec);  // gone already once it was put in place
}

std::expected<Note, std::string> save_note(Store& store, std::string_view id, const Save& save,
                                           const StagedHtml* staged) {
  auto index = find_note_index(store, id);
  if (!index) return std::unexpected(index.error());
  const Note before = store.notes[*index];
  Note note = before;
  if (save.title) note.title = std::string(text::first_chars(*save.title, kMaxTitleChars));
  if (save.html) {
    if (save.html->size() > kMaxHtmlBytes)
      return std::unexpected(std::string("This note is too big to save (pictures over 40 MB)."));
    if (save.text && save.text->size() > kMaxTextBytes) return std::unexpected(std::string(kTextTooBig));
    if (staged && staged->error) return std::unexpected(saved_error(*staged->error));
    auto folder = make_note_folder(store.root, note.id);
    if (!folder) return std::unexpected(folder.error());
    const fs::path content = *folder / kContentFile;
    // The formatted text can be tens of megabytes: rewrite it only when it changed. A text
    // staged ahead was compared then; the comparison holds while the file is the same.
    bool same = false;
    const fs::path* ahead = nullptr;
    if (staged && staged->same && note.has_rich_text && file_stamp(content) == staged->stamp)
      same = true;
    else if (staged && !staged->file.empty())
      ahead = &staged->file;
    else if (note.has_rich_text)
      if (auto old = read_whole_file(content)) same = *old == *save.html;
    note.has_rich_text = true;
    note.body = save.text.value_or(std::string());
    if (save.attachments) note.attachment_names = *save.attachments;
    if (!same)
      return write_through(store, *index, std::move(note), before, HtmlSource{*save.html, ahead});
  }
  return write_through(store, *index, std::move(note), before);
}

std::expected<Note, std::string> create_note_with_content(Store& store, std::string_view title,
                                                          std::string html, std::string text,
                                                          std::vector<std::string> attachments) {
  auto created = create_note(store, std::nullopt, title);
  if (!created) return created;
  Save save;
  save.html = std::move(html);
  save.text = std::move(text);
  save.attachments = std::move(attachments);
  return save_note(store, created->id, save);
}

std::expected<Note, std::string> change_note(Store& store, std::string_view id,
                                             const Change& change) {
  auto index = find_note_index(store, id);
  if (!index) return std::unexpected(index.error());
  const Note before = store.notes[*index];
  Note note = before;
  const sync_::Time at = now();
  if (change.pinned) note.is_pinned = *change.pinned;
  if (change.folder) {
    const auto& folder = *change.folder;
    if (folder && find_live_folder(store.folders, *folder))
      note.folder_id = *folder;
    else
      note.folder_id.reset();
  }
  if (change.color && is_color(*change.color)) note.color = *change.color;
  if (change.archived) {
    if (!*change.archived) {
      note.archived_at.reset();
    } else {
      if (!note.archived_at) note.archived_at = at;
      note.is_pinned = false;
    }
  }
  if (change.trashed) {
    if (!*change.trashed) {
      note.deleted_at.reset();
    } else {
      if (!note.deleted_at) note.deleted_at = at;
      note.is_pinned = false;
    }
  }
  return write_through(store, *index, std::move(note), before);
}

std::expected<void, std::string> remove_note(Store& store, std::string_view id) {
  auto index = find_note_index(store, id);
  if (!index) return std::unexpected(index.error());
  const std::string stored = store.notes[*index].id;
  store.notes.erase(store.notes.begin() + static_cast<std::ptrdiff_t>(*index));
  store.note_index.removed();
  // Only a UUID can name a note's folder: anything else could aim at the root itself.
  auto folder = note_folder(store.root, stored);
  if (!folder) return {};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*folder, ec))) return {};
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(fmt::format("The note could not be deleted ({}).", ec.message()));
  return {};
}

std::size_t empty_trash(Store& store) {
  std::vector<std::string> trashed;
  for (const auto& n : store.notes)
    if (n.deleted_at) trashed.push_back(n.id);
  std::size_t removed = 0;
  for (const auto& id : trashed)
    if (remove_note(store, id)) ++removed;
  return removed;
}

std::string folder_name(const std::vector<Folder>& folders, std::string_view wanted,
                        const std::optional<std::string>& leave_out) {
  const std::string_view trimmed = text::trim(wanted);
  const std::string base = trimmed.empty()
                               ? std::string("New Folder")
                               : std::string(text::first_chars(trimmed, kMaxFolderNameChars));
  std::vector<std::string> taken;
  for (const auto& f : folders) {
    if (f.deleted_at) continue;
    if (leave_out && text::iequals_ascii(f.id, *leave_out)) continue;
    taken.push_back(text::lower(f.name));
  }
  auto is_taken = [&](const std::string& name) {
    return std::find(taken.begin(), taken.end(), text::lower(name)) != taken.end();
  };
  std::string candidate = base;
  for (unsigned n = 2; is_taken(candidate); ++n) candidate = fmt::format("{} {}", base, n);
  return candidate;
}

std::expected<Folder, std::string> create_folder(Store& store, std::string_view name) {
  Folder f;
  f.id = text::new_uuid();
  f.name = folder_name(store.folders, name);
  f.created_at = f.updated_at = now();
  store.folders.push_back(f);
  if (auto written = write_folders_json(store); !written) return std::unexpected(written.error());
  return f;
}

std::expected<void, std::string> store_synced_note(Store& store, Note note,
                                                   const std::optional<std::string>& html) {
  if (!text::is_uuid(note.id)) return std::unexpected(std::string("That is not a note."));
  // The note found here keeps its id as stored, since that id names its folder: an update
  // under another letter case must replace those files, not start a second copy beside them.
  const auto index = find_note_index(store, note.id);
  note.id = index ? store.notes[*index].id : text::upper(note.id);
  if (!is_color(note.color)) note.color = default_color();
  auto folder = make_note_folder(store.root, note.id);
  if (!folder) return std::unexpected(folder.error());
  if (!index && exists_here(*folder / "note.json")) {
    // A note.json the load could not read: kept beside, not written over.
    if (auto aside = sync_::set_aside(*folder / "note.json", unix_seconds()); !aside)
      return std::unexpected(saved_error(aside.error()));
  }
  const fs::path content = *folder / kContentFile;
  if (html && html->size() <= kMaxHtmlBytes) {
    note.has_rich_text = true;
    if (auto written = write_note_with_content(store, note, HtmlSource{*html}); !written)
      return std::unexpected(written.error());
  } else {
    // The record goes first: stopped in between, the new record without formatted text
    // stands, and the old text beside it is never read.
    note.has_rich_text = false;
    if (auto written = write_record(store.root, store.write_file, note); !written)
      return std::unexpected(written.error());
    std::error_code ec;
    fs::remove(content, ec);
  }
  if (index) {
    store.notes[*index] = std::move(note);
  } else {
    store.notes.push_back(std::move(note));
    store.note_index.appended(store.notes);
  }
  return {};
}

std::optional<std::string> read_note_content(const Store& store, std::string_view id) {
  const Note* note = find_note(store, id);
  if (!note || !note->has_rich_text) return std::nullopt;
  auto folder = note_folder(store.root, note->id);
  if (!folder) return std::nullopt;
  return read_whole_file(*folder / "content.html");
}

std::expected<void, std::string> write_note_json(const fs::path& root, const Note& note) {
  return write_record(root, {}, note);
}

void SaveQueue::post(framework::Runtime& runtime, Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (running_) return;  // the running one takes it after those before it
    running_ = true;
  }
  // A pool that stops drops the jobs it has not started, and one that has stopped takes
  // none: the saves still queued then run on the thread that let the job go, so that a
  // save asked for just before the end still reaches the disk.
  std::unique_ptr<SaveQueue, void (*)(SaveQueue*)> guard(this, [](SaveQueue* q) { q->run_queued(); });
  runtime.post_blocking([guard = std::move(guard)]() mutable { guard.release()->run_queued(); });
}

void SaveQueue::run_queued() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        running_ = false;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      framework::Runtime::log_escaped("a note's save", std::current_exception());
    }
  }
}

std::expected<void, std::string> write_folders_json(const Store& store) {
  if (auto written =
          sync_::write_atomically(store.root / "folders.json", folders_file_text(store.folders));
      !written)
    return std::unexpected(fmt::format("The folders could not be saved ({}).", written.error()));
  return {};
}

std::string line_to_html(std::string_view line) {
  if (text::trim(line).empty()) return "<p><br></p>";
  std::string out = "<p>";
  for (char c : line) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  out += "</p>";
  return out;
}

std::expected<Note, std::string> save_text_as_note(framework::App& app, std::string_view title,
                                                   std::string_view text) {
  // Lines end at "\n" with an optional "\r" before it; a final line break ends the last
  // line rather than starting an empty one.
  std::string html;
  for (std::string_view rest = text; !rest.empty();) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    html += line_to_html(line);
  }
  std::expected<Note, std::string> made = std::unexpected(std::string());
  {
    auto store = get_state(app).lock();
    made = create_note_with_content(*store, title, std::move(html), std::string(text), {});
  }
  if (!made) return made;
  sync_::request_soon();
  sync_::emit_notes_changed(app, std::nullopt);
  return made;
}

std::expected<Note, std::string> create_note_locked(framework::App& app,
                                                    const std::optional<std::string>& folder_id,
                                                    const std::optional<std::string>& title) {
  std::expected<Note, std::string> made = std::unexpected(std::string());
  {
    auto store = get_state(app).lock();
    made = create_note(*store, folder_id, title.value_or(std::string()));
  }
  if (made) sync_::request_soon();
  return made;
}

std::size_t count_notes(framework::App& app) { return get_state(app).lock()->notes.size(); }

std::string notes_root_text(framework::App& app) { return get_state(app).lock()->root.string(); }

}  // namespace notes
