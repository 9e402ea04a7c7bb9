/*
 * Brings the notes, lists, answers and backups of a classic data folder into the current one.
 * Files already in the target are kept, apart from the folder list and the history index, which
 * are extended, so a second run only fills gaps. import_classic_data takes the stores in turn;
 * their files go through copy_tree and copy_one, and counts and problems gather in one
 * ImportSummary, so a failing store does not stop the next. Preferences go another way: a
 * PrefLookup hands out JSON values, and apply_classic_preferences writes those that pass its
 * checks into Settings.
 */
#include "integration/classic_import.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <span>

#include <fmt/format.h>

#include "asking/history.hpp"
#include "framework/json.hpp"
#include "framework/utf8.hpp"
#include "integration/classic_rtfd.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace classic_import {

namespace fs = std::filesystem;
using platform::classic_macos::PrefKind;
using platform::classic_macos::PrefRow;

namespace {

// The leading dot also covers the ".import-XXXXXX.tmp" files of copy_one, so what a stopped copy
// left behind is not itself copied as data.
bool skipped_name(const std::string& name) { return name.starts_with('.') || name == "sync-state.data"; }

// lstat's answer for one path: what is there, or that the look-up failed.
enum class Kind { Missing, File, Folder, Link, Other, Unknown };
// Uses lstat so that a link is reported as a link, whatever it points to. Only ENOENT means
// Missing; another error, such as a refused permission, gives Unknown, so that a caller does not
// take a name it could not look at for a free one.
Kind kind_of(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Unknown;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

std::string failure(const fs::path& p, std::string_view what) {
  return fmt::format("{}: {}", p.string(), what);
}
std::string failure(const fs::path& p, const std::error_code& ec) { return failure(p, ec.message()); }

// Copies the file `from` to `to`, which must not exist: the bytes go to a temporary file of
// our own beside it first (made under a new name that no file had, never an existing one)
// and are renamed into place without replacing anything. False with nothing placed when `to`
// appeared meanwhile. Whatever happens, the only file removed is the temporary one made here.
std::expected<bool, std::string> copy_one(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW makes the open fail if the name has become a link since kind_of looked at it.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::unexpected(failure(from, std::strerror(errno)));
  struct stat st{};
  // Asks the open descriptor, not the path, so the answer is about the very file that will be
  // read. errno is stored at once because the close below may change it.
  const int looked = ::fstat(in, &st) == 0 ? 0 : errno;
  if (looked != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(failure(from, looked ? std::strerror(looked) : "is not a file"));
  }
  // The name ends in ".tmp", so the stores that clear what a stopped write left find it.
  std::string name = (to.parent_path() / ".import-XXXXXX.tmp").string();
  // The 4 is the length of ".tmp", which must stay behind the six replaced letters. The call
  // writes the chosen name into `name`, so the path used from here on is taken from it only
  // afterwards.
  const int out = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return std::unexpected(failure(to, std::strerror(error)));
  }
  const fs::path part = name;
  // The one way out while both descriptors are open. The error arrives by value, read from errno
  // before close and unlink can overwrite it.
  auto give_up = [&](const fs::path& about, int error) -> std::expected<bool, std::string> {
    ::close(in);
    ::close(out);
    ::unlink(part.c_str());
    return std::unexpected(failure(about, std::strerror(error)));
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(from, errno);
    if (n == 0) break;
    // write may take fewer bytes than it was given, so the rest is offered again: of 65536 bytes
    // with 4096 taken, the next call starts at offset 4096.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return give_up(to, errno);
      done += w;
    }
  }
  // mkostemps creates the file readable and writable by its owner alone, so the source's
  // permissions are put on here. The mask keeps the nine read, write and execute bits and drops
  // set-user-ID, set-group-ID and sticky.
  if (::fchmod(out, st.st_mode & 0777) != 0) return give_up(to, errno);
  ::close(in);
  // A delayed write error can surface only at close, so this is checked before the file gets its
  // final name. The descriptor is not closed a second time on failure, which is why give_up is not
  // used.
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(part.c_str());
    return std::unexpected(failure(to, std::strerror(error)));
  }
  // A plain rename would replace a file that appeared at `to` during the copy; with
  // RENAME_NOREPLACE that case ends in EEXIST and the false result below.
  int error = ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (error == 0) return true;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // A file system without the no-replace rename: a hard link refuses an existing name too.
    error = ::link(part.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(part.c_str());
  if (error == 0) return true;
  if (error == EEXIST) return false;
  return std::unexpected(failure(to, std::strerror(error)));
}

// Copies a folder depth first and returns how many files were placed, those of subfolders
// included. `shown` is the path used for reporting links and grows with each level, while `links`
// may be null when the caller does not want them. The first failure ends the whole walk, but files
// placed before it stay, and a later call skips them as present.
std::expected<std::uint64_t, std::string> copy_tree(const fs::path& source, const fs::path& target,
                                                    const fs::path& shown,
                                                    std::vector<fs::path>* links) {
  // A missing source is nothing to copy rather than an error, and no empty target folder is made
  // for it. A source that is itself a link ends here too.
  if (kind_of(source) != Kind::Folder) return 0;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(failure(target, ec));
  // The listing is read to its end before anything is copied, so an error halfway through it
  // leaves this folder's files uncopied. Sorting then gives the same order on every file system.
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec) return std::unexpected(failure(source, ec));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::uint64_t copied = 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (skipped_name(name)) continue;
    const fs::path from = entry.path(), to = target / name;
    switch (kind_of(from)) {
      case Kind::Folder: {
        auto inner = copy_tree(from, to, shown / name, links);
        if (!inner) return inner;
        copied += *inner;
        break;
      }
      case Kind::File: {
        if (kind_of(to) != Kind::Missing) break;  // there already, or not known: kept
        auto placed = copy_one(from, to);
        if (!placed) return std::unexpected(placed.error());
        // False means that another file took the name meanwhile; that one is kept and not counted.
        if (*placed) ++copied;
        break;
      }
      case Kind::Link:
        if (links) links->push_back(shown / name);
        break;
      case Kind::Unknown:
        return std::unexpected(failure(from, "could not be looked at"));
      // Sockets, pipes and devices are passed over without a report, as is an entry that vanished
      // after the listing.
      default:
        break;
    }
  }
  return copied;
}

// Names directly inside the folder, not those in subfolders. A folder that is missing or cannot be
// read gives an empty set, or the names read before the error.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// For problem messages only; look-ups and paths use the whole id.
std::string short_id(const std::string& id) { return id.substr(0, 8); }

// Entries without a text id are left out of the set but stay in the list they came from, so a
// merge neither compares nor drops them.
std::set<std::string> text_ids(const SortedJson& list) {
  std::set<std::string> out;
  for (const auto& e : list)
    if (e.is_object() && e.contains("id") && e["id"].is_string()) out.insert(e["id"].get<std::string>());
  return out;
}

// Lets the merges loop without checks: a missing file, unreadable JSON and a value of another type
// all become an empty list.
SortedJson array_or_empty(const std::optional<SortedJson>& v) {
  return v && v->is_array() ? *v : SortedJson::array();
}

void add_links(ImportSummary& summary, const std::vector<fs::path>& links) {
  for (const auto& l : links) summary.problems.push_back(fmt::format("{}: a link, not followed", l.string()));
}

// Copies each classic note folder whole, then turns formatted text into content.html where there
// is none. A target note.json marks a note as present and the whole folder is passed over; a
// target folder without one is filled up by copy_tree. Problems are recorded per note and the loop
// goes on.
void import_notes(const fs::path& classic, const fs::path& target, ImportSummary& summary,
                  std::vector<fs::path>& links) {
  const fs::path from_root = classic / "Notes", to_root = target / "Notes";
  std::error_code ec;
  fs::create_directories(to_root, ec);
  std::vector<std::string> ids;
  for (fs::directory_iterator it(from_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The other stores also live under Notes, in folders such as "reminders"; asking for a UUID
    // name and a note.json keeps them out of this pass.
    if (name.size() == 36 && notes::text::is_uuid(name) && kind_of(it->path()) == Kind::Folder &&
        kind_of(it->path() / "note.json") == Kind::File)
      ids.push_back(name);
  }
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    const fs::path from = from_root / id, to = to_root / id;
    if (kind_of(to / "note.json") != Kind::Missing) continue;  // ours, or not known: kept
    // Read from the source before copying, so a note whose description cannot be parsed leaves
    // nothing in the target.
    auto note = read_json_file(from / "note.json");
    if (!note || !note->is_object()) {
      summary.problems.push_back(fmt::format("note {}: note.json unreadable", short_id(id)));
      continue;
    }
    auto copied = copy_tree(from, to, fs::path("Notes") / id, &links);
    if (!copied) {
      summary.problems.push_back(fmt::format("note {}: {}", short_id(id), copied.error()));
      continue;
    }
    // Counted once its files are in place. If the conversion below fails, the note still counts
    // here, but not under `formatted`.
    ++summary.notes;
    const bool rich = note->contains("hasRichText") && (*note)["hasRichText"].is_boolean() &&
                      (*note)["hasRichText"].get<bool>();
    if (!rich || kind_of(to / "content.rtfd") != Kind::Folder || kind_of(to / "content.html") != Kind::Missing)
      continue;
    // Works on the copy in the target, so the conversion depends only on what was really brought
    // over.
    auto html = rtfd_to_html(to / "content.rtfd");
    if (!html) {
      summary.problems.push_back(fmt::format("note {}: formatted text not read ({})", short_id(id), html.error()));
      continue;
    }
    // Formatted text that comes out blank adds nothing, so the note keeps its copied time and
    // revision.
    if (framework::utf8::trim(*html).empty()) continue;
    auto when = sync_::Time{};
    bool read = false;
    if (note->contains("updatedAt") && (*note)["updatedAt"].is_string())
      if (auto t = sync_::parse_date((*note)["updatedAt"].get<std::string>())) when = *t, read = true;
    // A missing or unparsable time falls back to now, rather than leaving the epoch value `when`
    // began with.
    if (!read) when = std::chrono::time_point_cast<sync_::Time::duration>(std::chrono::system_clock::now());
    (*note)["updatedAt"] = sync_::to_rfc3339(when + std::chrono::seconds(1));
    // The conditional yields a temporary copy, kept alive by the reference, so assigning to the
    // same key on the next line does not change what is being read.
    const auto& revision = (*note).contains("revision") ? (*note)["revision"] : SortedJson();
    (*note)["revision"] = revision.is_number_integer() ? revision.get<std::int64_t>() + 1 : std::int64_t{2};
    // The text goes first: if it cannot be written, note.json is left alone and does not announce
    // a revision whose content is absent.
    auto wrote = sync_::write_atomically(to / "content.html", *html);
    if (wrote) wrote = write_json_pretty(to / "note.json", *note);
    if (!wrote) {
      summary.problems.push_back(fmt::format("note {}: {}", short_id(id), wrote.error()));
      continue;
    }
    ++summary.formatted;
  }
}

// Appends classic folders whose id the target list lacks. The target's own entries keep their
// place and content, so for an id in both lists ours wins.
void import_folders(const fs::path& classic, const fs::path& target, ImportSummary& summary) {
  const fs::path to = target / "Notes" / "folders.json";
  SortedJson list = array_or_empty(read_json_file(to));
  const SortedJson theirs = array_or_empty(read_json_file(classic / "Notes" / "folders.json"));
  auto ids = text_ids(list);
  std::uint64_t added = 0;
  for (const auto& folder : theirs) {
    if (!folder.is_object() || !folder.contains("id") || !folder["id"].is_string()) continue;
    // insert both tests and records the id, so an id that occurs twice in the classic list is
    // added once, from its first entry.
    if (!ids.insert(folder["id"].get<std::string>()).second) continue;
    list.push_back(folder);
    ++added;
  }
  // With nothing new the file is not rewritten at all, which keeps a repeated import from touching
  // it.
  if (added == 0) return;
  if (auto ok = write_json_pretty(to, list); !ok)
    summary.problems.push_back(fmt::format("folders: {}", ok.error()));
  else
    summary.folders = added;
}

// Two steps in a fixed order: first the answer files, then the index entries that point to them.
// An entry is accepted only if its answer is in the target by then, so merging first would turn
// away everything new.
void import_history(const fs::path& classic, const fs::path& target, ImportSummary& summary,
                    std::vector<fs::path>& links) {
  const fs::path from = classic / "history", to = target / "history";
  if (kind_of(from) != Kind::Folder) return;
  SortedJson index = array_or_empty(read_json_file(to / "index.json"));
  std::error_code ec;
  fs::create_directories(to, ec);
  auto copy_entries = [&]() -> std::expected<void, std::string> {
    // `ec` still holds the result of create_directories here; it is looked at before the iterator
    // below resets it.
    if (ec) return std::unexpected(failure(to, ec));
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    if (ec) return std::unexpected(failure(from, ec));
    std::sort(entries.begin(), entries.end());
    for (const auto& p : entries) {
      const std::string name = p.filename().string();
      // The index is left out because copying it would either do nothing or stand in for the merge
      // below.
      if (name == "index.json" || skipped_name(name)) continue;
      const Kind k = kind_of(p);
      if (k == Kind::Unknown) return std::unexpected(failure(p, "could not be looked at"));
      if (k == Kind::Link) links.push_back(fs::path("history") / name);
      // The history is treated as flat: subfolders are not entered.
      if (k != Kind::File || kind_of(to / name) != Kind::Missing) continue;
      if (auto placed = copy_one(p, to / name); !placed) return std::unexpected(placed.error());
    }
    return {};
  };
  // A failed copy is reported but does not end the import, as answers placed before the failure
  // can still be listed.
  if (auto copied = copy_entries(); !copied)
    summary.problems.push_back(fmt::format("history: {}", copied.error()));
  auto ids = text_ids(index);
  std::vector<std::string> appended;
  for (const auto& entry : array_or_empty(read_json_file(from / "index.json"))) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    const std::string id = entry["id"].get<std::string>();
    // The id names a file here: only ids of the history's own form are looked up.
    if (!history::is_valid_id(id) || ids.contains(id)) continue;
    if (kind_of(to / (id + ".answer")) != Kind::File) continue;
    // Guards against an id repeated in the classic index, just as the target's own ids do.
    ids.insert(id);
    index.push_back(entry);
    appended.push_back(id);
  }
  if (appended.empty()) return;
  constexpr std::size_t kKept = 200;
  // Imported entries sit behind our own, so the cut takes them first. With 190 entries of ours and
  // 15 appended, the list of 205 loses its last 5 and `answers` becomes 10.
  if (index.size() > kKept) index.erase(index.begin() + kKept, index.end());
  if (auto ok = write_json_pretty(to / "index.json", index); !ok) {
    summary.problems.push_back(fmt::format("history: {}", ok.error()));
    return;
  }
  // Counted as the index holds them: entries cut at the limit were not brought over.
  const auto kept = text_ids(index);
  summary.answers = static_cast<std::uint64_t>(
      std::count_if(appended.begin(), appended.end(), [&](const auto& id) { return kept.contains(id); }));
}

}  // namespace

// The classic preference keys with the type of each, built once at the first call. A key that
// apply_classic_preferences asks for needs a row here; "server.deviceId" and
// "updaterQuietRelaunchAt" have rows although that function does not read them. The hot keys are
// listed as Data, yet are later read as JSON text.
const std::vector<PrefRow>& preference_table() {
  static const std::vector<PrefRow> table = {
      {"markWithCommand", PrefKind::Bool},       {"hotKeysEnabled", PrefKind::Bool},
      {"hotKey.explain", PrefKind::Data},        {"hotKey.newNote", PrefKind::Data},
      {"hotKey.reminder", PrefKind::Data},       {"hotKey.toggleNotch", PrefKind::Data},
      {"reminder.defaultMinutes", PrefKind::Integer}, {"reminder.snoozeMinutes", PrefKind::Integer},
      {"reminder.notchDot", PrefKind::Bool},     {"notchSize", PrefKind::Text},
      {"notch.openMode", PrefKind::Text},        {"openOnHover", PrefKind::Bool},
      {"notch.closeMode", PrefKind::Text},       {"notch.reopenLastNote", PrefKind::Bool},
      {"notch.lastRoute", PrefKind::Text},       {"sortOrder", PrefKind::Text},
      {"onboardingShown", PrefKind::Bool},       {"SUAutomaticallyUpdate", PrefKind::Bool},
      {"agentTasksOn", PrefKind::Bool},          {"notionParentPageID", PrefKind::Text},
      {"notionParentPageName", PrefKind::Text},  {"autoBackup", PrefKind::Bool},
      {"showMenuBarIcon", PrefKind::Bool},       {"dockIcon", PrefKind::Text},
      {"reminder.showBadge", PrefKind::Bool},    {"editorFontStyle", PrefKind::Text},
      {"editorFontSize", PrefKind::Double},      {"backupsToKeep", PrefKind::Integer},
      {"server.deviceId", PrefKind::Text},       {"updaterQuietRelaunchAt", PrefKind::Date},
  };
  return table;
}

// None when HOME is unset or empty, and also when the place holds a link instead of a real folder,
// since kind_of does not follow links.
std::optional<fs::path> classic_data_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  fs::path dir = fs::path(home) / "Library" / "Application Support" / "brisklet";
  if (kind_of(dir) != Kind::Folder) return std::nullopt;
  return dir;
}

std::expected<void, std::string> write_json_pretty(const fs::path& path, const SortedJson& value) {
  std::string text;
  try {
    // The replace handler turns bytes that are not valid UTF-8 into the replacement character
    // instead of throwing, so one damaged string does not keep a whole list from being saved.
    text = value.dump(2, ' ', false, SortedJson::error_handler_t::replace);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return sync_::write_atomically(path, text);
}

// None stands for missing, a link, unreadable and invalid JSON alike. A caller that must tell
// these apart has to ask kind_of first, as import_notes does.
std::optional<SortedJson> read_json_file(const fs::path& path) {
  if (kind_of(path) != Kind::File) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = framework::json::parse<SortedJson>(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Links are reported from the source folder's own name on, for example "Backups/x", without the
// path above it.
std::expected<std::uint64_t, std::string> copy_missing(const fs::path& source, const fs::path& target,
                                                       std::vector<fs::path>* links) {
  return copy_tree(source, target, source.filename(), links);
}

// Counts items rather than files by comparing the top-level names before and after the copy. With
// a.json in the target and a.json, b.json and b.txt in the source, the result is 1. Taking the
// earlier names after the copy would make it 0.
std::expected<std::uint64_t, std::string> copy_new_files(const fs::path& source, const fs::path& target,
                                                         std::string_view extension,
                                                         std::vector<fs::path>* links) {
  const auto before = names_in(target);
  auto copied = copy_missing(source, target, links);
  if (!copied) return std::unexpected(copied.error());
  std::uint64_t fresh = 0;
  for (const auto& name : names_in(target))
    if (name.ends_with(extension) && !before.contains(name)) ++fresh;
  return fresh;
}

// Results go only into `summary`: a store that fails adds a problem and leaves its count as it
// was. Links are collected from all the stores and reported together at the end.
void import_classic_data(const fs::path& classic, const fs::path& target, ImportSummary& summary) {
  std::vector<fs::path> links;
  import_notes(classic, target, summary, links);
  import_folders(classic, target, summary);
  // The pointer to member lets one loop fill a different counter for each folder. The extension
  // marks the file that stands for one item.
  struct Store {
    const char* folder;
    const char* extension;
    std::uint64_t ImportSummary::* count;
  };
  for (const Store& k : {Store{"reminders", ".json", &ImportSummary::reminders},
                         Store{"snippets", ".json", &ImportSummary::snippets},
                         Store{"explanations", ".json", &ImportSummary::explanations},
                         Store{"diagrams3d", ".js", &ImportSummary::diagrams}}) {
    const fs::path from = classic / "Notes" / k.folder;
    std::vector<fs::path> found;
    auto copied = copy_new_files(from, target / "Notes" / k.folder, k.extension, &found);
    // copy_missing starts its paths at the store's folder, so "reminders/x" gets the parent put
    // back and reads "Notes/reminders/x", as the notes' own links do.
    for (auto& l : found) links.push_back(fs::path("Notes") / l);
    if (!copied)
      summary.problems.push_back(fmt::format("{}: {}", k.folder, copied.error()));
    else
      summary.*(k.count) = *copied;
  }
  import_history(classic, target, summary, links);
  std::vector<fs::path> found;
  auto backups = copy_new_files(classic / "Backups", target / "Backups", ".zip", &found);
  links.insert(links.end(), found.begin(), found.end());
  if (!backups)
    summary.problems.push_back(fmt::format("backups: {}", backups.error()));
  else
    summary.backups = *backups;
  add_links(summary, links);
}

// ---- Preferences ---------------------------------------------------------------------------

PrefLookup lookup_in(const std::map<std::string, SortedJson>& values) {
  // The map is held by reference and pointers into it are handed out, so it must outlive the
  // lookup and keep its entries while they are in use.
  return [&values](std::string_view key) -> const SortedJson* {
    auto it = values.find(std::string(key));
    return it == values.end() ? nullptr : &it->second;
  };
}

// An empty text counts as not set, the same as a missing key or another type, so callers need only
// one check.
std::optional<std::string> text_pref(const PrefLookup& prefs, std::string_view key) {
  const SortedJson* v = prefs(key);
  if (!v || !v->is_string() || v->get<std::string>().empty()) return std::nullopt;
  return v->get<std::string>();
}

namespace {

// Pairs a key code with the web's KeyboardEvent.code name, which tells the position on the
// keyboard and not the character typed there.
struct KeyName {
  int code;
  std::string_view name;
};

// The classic hot keys are macOS virtual key codes.
constexpr KeyName kKeys[] = {
    {0, "KeyA"},  {1, "KeyS"},  {2, "KeyD"},  {3, "KeyF"},  {4, "KeyH"},  {5, "KeyG"},
    {6, "KeyZ"},  {7, "KeyX"},  {8, "KeyC"},  {9, "KeyV"},  {11, "KeyB"}, {12, "KeyQ"},
    {13, "KeyW"}, {14, "KeyE"}, {15, "KeyR"}, {16, "KeyY"}, {17, "KeyT"}, {31, "KeyO"},
    {32, "KeyU"}, {34, "KeyI"}, {35, "KeyP"}, {37, "KeyL"}, {38, "KeyJ"}, {40, "KeyK"},
    {45, "KeyN"}, {46, "KeyM"}, {18, "Digit1"}, {19, "Digit2"}, {20, "Digit3"}, {21, "Digit4"},
    {22, "Digit6"}, {23, "Digit5"}, {25, "Digit9"}, {26, "Digit7"}, {28, "Digit8"}, {29, "Digit0"},
    {49, "Space"}, {36, "Enter"}, {48, "Tab"}, {51, "Backspace"}, {53, "Escape"}, {27, "Minus"},
    {24, "Equal"}, {33, "BracketLeft"}, {30, "BracketRight"}, {42, "Backslash"},
    {41, "Semicolon"}, {39, "Quote"}, {43, "Comma"}, {47, "Period"}, {44, "Slash"},
    {50, "Backquote"}, {123, "ArrowLeft"}, {124, "ArrowRight"}, {125, "ArrowDown"},
    {126, "ArrowUp"}, {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"},
    {98, "F7"}, {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
    {117, "Delete"},
};

// Takes the type test as a pointer to a member function. Null covers both a missing key and a
// value of the wrong type, so no value is converted from one type to another.
const SortedJson* of_type(const PrefLookup& prefs, std::string_view key, bool (SortedJson::*is)() const noexcept) {
  const SortedJson* v = prefs(key);
  return v && ((*v).*is)() ? v : nullptr;
}

bool one_of(const std::string& text, std::span<const std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

}  // namespace

// Turns a stored hot key into text: {"keyCode":14,"modifiers":2560} has the bits 0x800 and 0x200
// and gives "Alt+Shift+KeyE". None when the JSON is not an object, a number is missing or
// negative, the key is not in the table, or no known modifier is set.
std::optional<std::string> convert_shortcut(std::string_view value) {
  auto parsed = framework::json::parse<SortedJson>(value);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // On an object without the key this yields null, which non_negative then refuses.
  const auto& code = (*parsed)["keyCode"];
  const auto& mods = (*parsed)["modifiers"];
  auto non_negative = [](const SortedJson& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  };
  if (!non_negative(code) || !non_negative(mods)) return std::nullopt;
  const auto k = code.get<std::uint64_t>();
  // Compared as 64-bit values, so a very large code cannot be narrowed into one that the table
  // happens to hold.
  auto key = std::find_if(std::begin(kKeys), std::end(kKeys),
                          [&](const KeyName& n) { return static_cast<std::uint64_t>(n.code) == k; });
  if (key == std::end(kKeys)) return std::nullopt;
  const auto m = mods.get<std::uint64_t>();
  std::string out;
  // The order is part of the result: the texts are compared with defaults such as
  // "Alt+Super+KeyN", so another order would make equal shortcuts look different. Bits not listed
  // here are ignored.
  for (auto [bit, name] : {std::pair{0x1000u, "Control"}, std::pair{0x800u, "Alt"},
                           std::pair{0x200u, "Shift"}, std::pair{0x100u, "Super"}})
    if (m & bit) out += std::string(name) + "+";
  if (out.empty()) return std::nullopt;
  return out + std::string(key->name);
}

// Carries usable preferences into `s` and returns how many were taken. A value that is missing, of
// the wrong type or out of range leaves its setting as it was and is not counted.
std::uint64_t apply_classic_preferences(const PrefLookup& prefs, settings::Settings& s) {
  std::uint64_t count = 0;
  // Counts a value that was found even if the setting already had it, unlike `shortcut` below.
  auto flag = [&](std::string_view key, bool& into) {
    if (auto* v = of_type(prefs, key, &SortedJson::is_boolean)) into = v->get<bool>(), ++count;
  };
  // A shortcut equal to `fallback` is not stored or counted: the stored "Alt+Shift+KeyE" for
  // "hotKey.explain" leaves askShortcut untouched.
  auto shortcut = [&](std::string_view key, std::optional<std::string>& into, std::string_view fallback) {
    auto text = text_pref(prefs, key);
    if (!text) return;
    auto converted = convert_shortcut(*text);
    if (!converted || *converted == fallback) return;
    into = *converted;
    ++count;
  };
  auto whole = [&](std::string_view key, std::uint32_t& into, std::int64_t low, std::int64_t high) {
    auto* v = of_type(prefs, key, &SortedJson::is_number_integer);
    if (!v) return;
    const auto n = v->get<std::int64_t>();
    // Checked in 64 bits before the cast, so a negative or oversized number cannot wrap into the
    // range.
    if (n < low || n > high) return;
    into = static_cast<std::uint32_t>(n);
    ++count;
  };
  // The result tells whether the value was taken; the open mode below uses it to decide on a
  // second source.
  auto choice = [&](std::string_view key, std::string& into, std::span<const std::string_view> allowed) {
    auto text = text_pref(prefs, key);
    if (!text || !one_of(*text, allowed)) return false;
    into = *text;
    ++count;
    return true;
  };

  flag("markWithCommand", s.markWithDrag);
  flag("hotKeysEnabled", s.shortcutsOn);
  shortcut("hotKey.explain", s.askShortcut, "Alt+Shift+KeyE");
  shortcut("hotKey.newNote", s.newNoteShortcut, "Alt+Super+KeyN");
  shortcut("hotKey.reminder", s.reminderShortcut, "Alt+Super+KeyR");
  shortcut("hotKey.toggleNotch", s.notchShortcut, "Alt+Super+Space");
  whole("reminder.defaultMinutes", s.reminderMinutes, 0, 1439);
  whole("reminder.snoozeMinutes", s.snoozeMinutes, 1, 1440);
  flag("reminder.notchDot", s.notchDot);
  choice("notchSize", s.notchSize, settings::kNotchSizes);
  // "openOnHover" is consulted only when "notch.openMode" is absent or not an allowed value, so
  // the more exact preference wins when both exist.
  if (!choice("notch.openMode", s.notchOpen, settings::kNotchOpens))
    if (auto* v = of_type(prefs, "openOnHover", &SortedJson::is_boolean))
      s.notchOpen = v->get<bool>() ? "dwell1s" : "clickOnly", ++count;
  choice("notch.closeMode", s.notchClose, settings::kNotchCloses);
  flag("notch.reopenLastNote", s.notchRemember);
  if (auto route = text_pref(prefs, "notch.lastRoute")) {
    if (*route == "list") *route = "notes";
    // "note:" has 5 characters and a UUID 36, hence 41. The length is tested first, so the
    // substring is taken only from a text long enough for it.
    const bool note = route->size() == 41 && route->starts_with("note:") &&
                      notes::text::is_uuid(std::string_view(*route).substr(5));
    if (*route == "ask" || *route == "notes" || *route == "reminders" || note) s.notchRoute = *route, ++count;
  }
  choice("sortOrder", s.noteSort, settings::kNoteSorts);
  // Only true is carried over; a stored false does not reset a tour already marked as shown.
  if (auto* v = of_type(prefs, "onboardingShown", &SortedJson::is_boolean); v && v->get<bool>())
    s.tourShown = true, ++count;
  flag("SUAutomaticallyUpdate", s.autoUpdate);
  flag("agentTasksOn", s.agentTasksOn);
  // The id and its name count as one setting. The name is assigned even when there is none, so
  // that an earlier page's name does not stay beside the new id.
  if (auto id = text_pref(prefs, "notionParentPageID")) {
    s.notionPageId = *id;
    s.notionPageName = text_pref(prefs, "notionParentPageName");
    ++count;
  }
  flag("showMenuBarIcon", s.showMenuBarIcon);
  choice("dockIcon", s.dockIcon, settings::kDockPolicies);
  flag("reminder.showBadge", s.reminderBadge);
  // The size is fetched before the style because the two are normalized together, with 14 standing
  // in when no usable size is stored; both then count as one.
  const SortedJson* size = of_type(prefs, "editorFontSize", &SortedJson::is_number);
  if (auto style = text_pref(prefs, "editorFontStyle")) {
    const auto font = settings::normalize_editor_font(*style, size ? size->get<double>() : 14.0);
    s.editorFont = font.style;
    s.editorFontSize = font.size;
    ++count;
  } else if (size) {
    const double v = size->get<double>();
    // Without a style the range is tested before rounding: 13.6 becomes 14, while 32.4 is refused
    // although it would round to 32.
    if (std::isfinite(v) && v >= 9 && v <= 32) s.editorFontSize = std::round(v), ++count;
  }
  flag("autoBackup", s.autoBackup);
  whole("backupsToKeep", s.backupsToKeep, 1, 100);
  return count;
}

// Zero counts, false flags and an empty problem list are written too, so a reader finds the same
// keys after every import.
SortedJson import_summary_json(const ImportSummary& m) {
  SortedJson out = SortedJson::object();
  out["notes"] = m.notes;
  out["formatted"] = m.formatted;
  out["folders"] = m.folders;
  out["reminders"] = m.reminders;
  out["snippets"] = m.snippets;
  out["explanations"] = m.explanations;
  out["diagrams"] = m.diagrams;
  out["answers"] = m.answers;
  out["backups"] = m.backups;
  out["settings"] = m.settings;
  out["signedIn"] = m.signedIn;
  out["notion"] = m.notion;
  out["loginItem"] = m.loginItem;
  out["device"] = m.device;
  out["problems"] = m.problems;
  return out;
}

// One line for a log. Flags that are false add no words, and without problems the line ends at the
// time; two problems end it with "; problems: a; b".
std::string summary_line(const ImportSummary& m, std::int64_t ms) {
  std::string problems;
  if (!m.problems.empty()) {
    problems = "; problems: ";
    for (std::size_t i = 0; i < m.problems.size(); ++i) problems += (i ? "; " : "") + m.problems[i];
  }
  return fmt::format(
      "classic import: {} notes ({} formatted), {} folders, {} reminders, {} snippets, {} saved "
      "explanations, {} 3D diagrams, {} answers, {} backups, {} settings{}{}{} in {} ms{}",
      m.notes, m.formatted, m.folders, m.reminders, m.snippets, m.explanations, m.diagrams,
      m.answers, m.backups, m.settings, m.signedIn ? ", the sign-in" : "",
      m.notion ? ", the Notion secret" : "", m.loginItem ? ", start at login" : "", ms, problems);
}

}  // namespace classic_import
