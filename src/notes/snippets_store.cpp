/*
 * Holds the snippets in a locked in-memory list backed by one JSON file per snippet, and carries
 * out the changes that commands ask for. Functions taking a Store expect the caller to hold the
 * lock; those taking an App lock for themselves and ask for a sync pass once the lock is released.
 * Additions and edits write the file first and touch the list only when that succeeded, so a
 * failed write leaves memory as it was. Load has to put the state in place before commands use it.
 * Saving to the Downloads folder works on a copy of the code, outside the lock.
 */
#include "notes/snippets_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "notes/record_fields.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "store/changes.hpp"
#include "store/deletions.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace snippets {
namespace {

namespace fs = std::filesystem;
using framework::App;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::snippets";
// For text that is not a UUID at all; kGone is for a well-formed id that no listed snippet has.
constexpr const char* kNotASnippet = "That is not a snippet.";
constexpr const char* kGone = "That snippet is not here any more.";

sync_::Time now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall()); }

// For {"title": 5} this gives: invalid type for `title`: number, expected a string.
std::string type_error(std::string_view key, const Json& v, std::string_view wanted) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, v.type_name(), wanted);
}

// Missing or null: none.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& o, std::string_view key) {
  auto it = o.find(key);
  // Null counts as missing, so it keeps the old value; to clear a text, an edit sends an empty
  // string.
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(type_error(key, *it, "a string"));
  return it->get<std::string>();
}

std::expected<std::optional<bool>, std::string> optional_bool(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) return std::unexpected(type_error(key, *it, "a boolean"));
  return it->get<bool>();
}

// ASCII letters and digits only, so "cpp" passes while "c++" and an empty text do not.
bool valid_language(std::string_view language) {
  if (language.empty() || language.size() > kMaxLanguageBytes) return false;
  for (char c : language) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The length of the UTF-8 character at `at` (1 for a byte that starts none).
std::size_t char_len(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so
  // 3; 0xF0 >> 3 is 0x1E, so 4.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A character cut off by the end of the text counts as one byte, so a caller stepping by this
  // length always advances and never passes the end.
  if (at + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[at + k]) >> 6) != 0x2) return 1;
  return len;
}

// Uses trim's own idea of white space, so both agree on what a blank is. The character must not be
// empty, as that would count as space too.
bool is_space_char(std::string_view ch) { return notes::text::trim(ch).empty(); }

// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// The forbidden characters of a file name and every control character (C0, DEL, C1).
bool is_forbidden_char(std::string_view ch) {
  if (ch.size() == 1) {
    const auto c = static_cast<unsigned char>(ch[0]);
    if (c < 32 || c == 127) return true;
    return std::string_view("/\\:*?\"<>|").find(ch[0]) != std::string_view::npos;
  }
  // U+0080 to U+009F are C2 80 to C2 9F.
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 &&
         static_cast<unsigned char>(ch[1]) <= 0x9F;
}

// Device names that Windows reserves, in any letter case. Only the whole name counts: "com1" is
// reserved, "COM10" (five characters) and "console" are not.
bool is_reserved_name(std::string_view name) {
  const std::string up = notes::text::upper(name);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' &&
         up[3] <= '9';
}

// Turns " -draft. " into "draft". With leading dots gone, the name cannot become a hidden file.
std::string_view trim_name_ends(std::string_view s) {
  auto edge = [](char c) { return c == ' ' || c == '-' || c == '.'; };
  while (!s.empty() && edge(s.front())) s.remove_prefix(1);
  while (!s.empty() && edge(s.back())) s.remove_suffix(1);
  return s;
}

std::string io_message(int err) { return std::system_category().message(err); }

void ask_sync() { sync_::request_soon(); }

}  // namespace

// ---- Edit ------------------------------------------------------------------------------------

std::expected<Edit, std::string> read_edit(const Json& value) {
  // The edit's key is "pinned", whereas the record itself uses "isPinned".
  auto object = notes::fields::record_object(
      value, {"title", "code", "language", "languageIsManual", "source", "pinned"});
  if (!object) return std::unexpected(object.error());
  Edit e;
  auto title = optional_text(*object, "title");
  if (!title) return std::unexpected(title.error());
  auto code = optional_text(*object, "code");
  if (!code) return std::unexpected(code.error());
  auto language = optional_text(*object, "language");
  if (!language) return std::unexpected(language.error());
  auto manual = optional_bool(*object, "languageIsManual");
  if (!manual) return std::unexpected(manual.error());
  auto source = optional_text(*object, "source");
  if (!source) return std::unexpected(source.error());
  auto pinned = optional_bool(*object, "pinned");
  if (!pinned) return std::unexpected(pinned.error());
  // The star takes off only the expected; what is stored is still an optional, where none means
  // keep.
  e.title = *title;
  e.code = *code;
  e.language = *language;
  e.language_is_manual = *manual;
  e.source = *source;
  e.pinned = *pinned;
  return e;
}

// Works on a copy and assigns it at the end, so a refused edit leaves the snippet untouched. Too
// long a title or source is shortened without an error, but too long a code is refused.
std::expected<void, std::string> check_edit(Snippet& snippet, const Edit& edit) {
  Snippet work = snippet;
  if (edit.title) work.title = std::string(notes::text::first_chars(*edit.title, kMaxTitleChars));
  if (edit.code) {
    // This limit counts bytes, the title and source limits count characters: "é" is two here and
    // one there.
    if (edit.code->size() > kMaxCodeBytes)
      return std::unexpected(std::string("That is too long for a snippet (512 KB at most)."));
    work.code = *edit.code;
  }
  // A language outside the rule is dropped without a word: the old one stays.
  if (edit.language && valid_language(*edit.language)) work.language = *edit.language;
  if (edit.language_is_manual) work.language_is_manual = *edit.language_is_manual;
  if (edit.source) work.source = std::string(notes::text::first_chars(*edit.source, kMaxSourceChars));
  if (edit.pinned) work.is_pinned = *edit.pinned;
  snippet = std::move(work);
  return {};
}

// ---- Files -----------------------------------------------------------------------------------

SnippetsState& get_state(App& app) { return app.state<SnippetsState>(); }
SnippetsState* try_get_state(App& app) { return app.try_state<SnippetsState>(); }

fs::path snippets_folder(const fs::path& notes_root) { return notes_root / "snippets"; }

// The id goes into the path as it stands, so callers check that it is a UUID before they write or
// delete; a text with slashes could otherwise point outside the folder.
fs::path snippet_file_path(const fs::path& folder, std::string_view id) {
  return folder / (std::string(id) + ".json");
}

std::expected<void, std::string> write_snippet_file(const fs::path& folder, const Snippet& snippet) {
  if (!notes::text::is_uuid(snippet.id))
    return std::unexpected(std::string("The snippet could not be saved (its id is not a UUID)."));
  std::error_code ec;
  // A folder that already exists is not an error here, so this can run before each write.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto written = sync_::write_atomically(snippet_file_path(folder, snippet.id),
                                             snippet_file_text(snippet));
      !written)
    return std::unexpected(fmt::format("The snippet could not be saved ({}).", written.error()));
  return {};
}

std::vector<Snippet> load_list(const fs::path& folder) {
  // Nothing writes yet: a ".tmp" here is what a killed write left behind.
  sync_::remove_leftover_temporaries(folder);
  auto list = notes::read_record_files<Snippet>(
      folder, [](const std::string& text) { return read_snippet(text); },
      notes::OtherNames::Warn, kTarget, "snippets");
  framework::log::info(kTarget, "snippets: {}", list.size());
  return list;
}

// The list is complete before the state is handed to the app, so no command can see a half-loaded
// store.
SnippetsState& load(App& app, const fs::path& notes_root) {
  const fs::path folder = snippets_folder(notes_root);
  auto list = load_list(folder);
  return app.manage<SnippetsState>(Store{folder, std::move(list)});
}

// ---- Store operations --------------------------------------------------------------------------

bool is_blank(const Snippet& s) {
  // Source, language and pin do not count: a pinned snippet with only white space in title and
  // code is still blank.
  return notes::text::trim(s.title).empty() && notes::text::trim(s.code).empty();
}

// Letter case is ignored, so the id asked for may be spelled differently from the stored one. The
// index holds only while the lock is held and the list is unchanged.
std::expected<std::size_t, std::string> find_snippet(const std::vector<Snippet>& list,
                                                     std::string_view id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (notes::text::iequals_ascii(list[i].id, id)) return i;
  return std::unexpected(std::string(kGone));
}

std::expected<void, std::string> validate_snippet_id(std::string_view id) {
  if (notes::text::is_uuid(id)) return {};
  return std::unexpected(std::string(kNotASnippet));
}

std::expected<Snippet, std::string> add_snippet(Store& store, const Edit& edit) {
  Snippet s;
  s.id = notes::text::new_uuid();
  // One clock reading for both, so a new snippet has equal dates.
  s.created_at = s.updated_at = now();
  s.language = default_language();
  // Checked after the defaults are set, so a missing or invalid language in the edit leaves the
  // default in place.
  if (auto checked = check_edit(s, edit); !checked) return std::unexpected(checked.error());
  if (auto written = write_snippet_file(store.folder, s); !written)
    return std::unexpected(written.error());
  store.list.push_back(s);
  return s;
}

std::expected<Snippet, std::string> edit_snippet(Store& store, std::string_view id, const Edit& edit) {
  auto at = find_snippet(store.list, id);
  if (!at) return std::unexpected(at.error());
  const Snippet& stored = store.list[*at];
  Snippet changed = stored;
  if (auto checked = check_edit(changed, edit); !checked) return std::unexpected(checked.error());
  // An edit that changes nothing, such as sending the current title again, succeeds without
  // writing the file or moving updated_at.
  if (changed == stored) return changed;
  // Only a change to these four fields moves updated_at; pinning a snippet is saved but keeps its
  // old date.
  if (changed.title != stored.title || changed.code != stored.code ||
      changed.language != stored.language || changed.source != stored.source)
    changed.updated_at = now();
  if (auto written = write_snippet_file(store.folder, changed); !written)
    return std::unexpected(written.error());
  store.list[*at] = changed;
  return changed;
}

std::expected<Snippet, std::string> remove_snippet(Store& store, std::string_view id) {
  auto at = find_snippet(store.list, id);
  if (!at) return std::unexpected(at.error());
  // Moved out before the erase, which destroys or overwrites the slot; the record is still needed
  // for the file's name and the reply.
  Snippet removed = std::move(store.list[*at]);
  store.list.erase(store.list.begin() + static_cast<std::ptrdiff_t>(*at));
  // Every listed id is a UUID (checked when it was read, made or restored); the check here
  // keeps any other text from ever naming a file to delete.
  if (notes::text::is_uuid(removed.id)) {
    std::error_code ec;
    // Uses the stored id, not the caller's, since the two may differ in letter case and the file
    // name has the stored spelling. A file that is already gone is not an error.
    fs::remove(snippet_file_path(store.folder, removed.id), ec);
    if (ec) return std::unexpected(fmt::format("The snippet could not be deleted ({}).", ec.message()));
  }
  return removed;
}

// Returns a copy, made while the lock is still held, so the caller can read it freely afterwards.
std::vector<Snippet> all_snippets(App& app) {
  auto store = get_state(app).lock();
  return store->list;
}

// The result lives outside the inner block, whose end releases the lock before the sync request.
// Without an edit, an empty Edit gives a snippet with default values.
std::expected<Snippet, std::string> create_snippet(App& app, const std::optional<Edit>& edit) {
  std::expected<Snippet, std::string> made;
  {
    auto store = get_state(app).lock();
    made = add_snippet(*store, edit.value_or(Edit{}));
  }
  if (made) ask_sync();
  return made;
}

std::expected<Snippet, std::string> update_snippet(App& app, std::string_view id, const Edit& edit) {
  if (auto valid = validate_snippet_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Snippet, std::string> edited;
  {
    auto store = get_state(app).lock();
    edited = edit_snippet(*store, id, edit);
  }
  if (edited) ask_sync();
  return edited;
}

// Hands out a copy of the code, so slow work such as the clipboard or a file write needs no lock.
std::optional<std::string> find_code(App& app, std::string_view id) {
  auto store = get_state(app).lock();
  auto at = find_snippet(store->list, id);
  if (!at) return std::nullopt;
  return store->list[*at].code;
}

// Locks twice, with the clipboard written in between. The count rises only when the clipboard took
// the text.
std::expected<Snippet, std::string> copy_snippet(App& app, std::string_view id) {
  if (auto valid = validate_snippet_id(id); !valid) return std::unexpected(valid.error());
  auto code = find_code(app, id);
  if (!code) return std::unexpected(std::string(kGone));
  if (auto copied = framework::write_clipboard_text(app, *code); !copied)
    return std::unexpected(fmt::format("The clipboard could not be written ({}).", copied.error()));
  std::expected<Snippet, std::string> counted;
  {
    auto store = get_state(app).lock();
    // Looked up again, because the snippet may have been moved or deleted while the lock was free.
    auto at = find_snippet(store->list, id);
    if (!at) return std::unexpected(at.error());
    Snippet changed = store->list[*at];
    // Copying changes the count and lastCopiedAt but leaves updated_at alone.
    changed.copy_count += 1;
    changed.last_copied_at = now();
    if (auto written = write_snippet_file(store->folder, changed); !written)
      return std::unexpected(written.error());
    store->list[*at] = changed;
    counted = std::move(changed);
  }
  ask_sync();
  return counted;
}

// Goes through add_snippet, so the copy gets its own id, fresh dates and a zero count, and is not
// pinned.
std::expected<Snippet, std::string> duplicate_snippet(App& app, std::string_view id) {
  if (auto valid = validate_snippet_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Snippet, std::string> made;
  {
    auto store = get_state(app).lock();
    auto at = find_snippet(store->list, id);
    if (!at) return std::unexpected(at.error());
    const Snippet& old = store->list[*at];
    Edit e;
    // "Sort" becomes "Sort copy"; an untitled snippet stays untitled.
    e.title = old.title.empty() ? std::string() : old.title + " copy";
    // The texts are copied into the edit because old refers into the list, and add_snippet's
    // push_back can move the list's storage.
    e.code = old.code;
    e.language = old.language;
    e.source = old.source;
    e.language_is_manual = old.language_is_manual;
    made = add_snippet(*store, e);
  }
  if (made) ask_sync();
  return made;
}

std::expected<Snippet, std::string> delete_snippet(App& app, std::string_view id) {
  if (auto valid = validate_snippet_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Snippet, std::string> removed;
  {
    auto store = get_state(app).lock();
    removed = remove_snippet(*store, id);
  }
  if (removed) {
    ask_sync();
    // Recorded only after a successful removal, so a failed one leaves no deletion for sync to act
    // on.
    sync_::remember_deletion("snippets", std::string(id));
  }
  return removed;
}

// Brings a deleted snippet back under its old id, keeping its creation date and copy count while
// updated_at becomes the present time.
std::expected<Snippet, std::string> restore_snippet(App& app, const Snippet& snippet) {
  std::expected<Snippet, std::string> result;
  {
    auto store = get_state(app).lock();
    // The record comes from a page, so the id and size rules are applied here again; add_snippet
    // and check_edit are not on this path.
    if (!notes::text::is_uuid(snippet.id) || snippet.code.size() > kMaxCodeBytes)
      return std::unexpected(std::string("That snippet cannot come back."));
    // If the id is already listed, nothing is written and the given record is returned, so
    // restoring twice adds no second entry.
    if (find_snippet(store->list, snippet.id)) {
      result = snippet;
    } else {
      Snippet back = snippet;
      back.updated_at = now();
      if (auto written = write_snippet_file(store->folder, back); !written)
        return std::unexpected(written.error());
      store->list.push_back(back);
      result = std::move(back);
    }
  }
  ask_sync();
  return result;
}

bool discard_if_empty(App& app, std::string_view id) {
  if (!validate_snippet_id(id)) return false;
  // Three outcomes: none when the snippet is unknown or not blank, an error when the removal
  // failed, else the removed record.
  std::optional<std::expected<Snippet, std::string>> removed;
  {
    auto store = get_state(app).lock();
    auto at = find_snippet(store->list, id);
    // Test and removal share one lock, so an edit cannot fill the snippet between them.
    if (at && is_blank(store->list[*at])) removed = remove_snippet(*store, id);
  }
  ask_sync();
  if (!removed || !*removed) return false;
  sync_::remember_deletion("snippets", std::string(id));
  return true;
}

// ---- Saving to a file ----------------------------------------------------------------------------

SaveName save_name(std::string_view name) {
  SaveName out;
  std::string_view wanted;
  // Splits at the last dot: "notes.tar.gz" gives the stem "notes.tar" and the extension "gz".
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    out.stem = std::string(name.substr(0, dot));
    wanted = name.substr(dot + 1);
  } else {
    out.stem = std::string(name);
  }
  for (char c : wanted) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Other characters are skipped, not refused: "c++" becomes "c". So the extension cannot carry
    // a slash or a dot into the path, and it ends at 12 characters.
    if (alnum && out.extension.size() < 12) out.extension += c;
  }
  // Covers a name without a dot, one ending in a dot, and an extension with no usable characters.
  if (out.extension.empty()) out.extension = "txt";
  return out;
}

// Cleans the title, shortens it, replaces an unusable one and then looks for a name not yet taken.
// The title "a/b: c" becomes "a b c". It only picks a path; nothing is created.
fs::path free_file_name(const fs::path& folder, std::string_view title, std::string_view suffix,
                        std::string_view extension) {
  // Forbidden and control characters become blanks; runs of white space become one blank.
  std::string collapsed;
  bool pending_space = false;
  for (std::size_t i = 0; i < title.size();) {
    const std::size_t len = char_len(title, i);
    std::string_view ch = title.substr(i, len);
    i += len;
    if (is_forbidden_char(ch) || is_space_char(ch)) {
      pending_space = true;
      continue;
    }
    // The blank is added only when a kept character follows and something stands before it, so
    // none appears at either end.
    if (pending_space && !collapsed.empty()) collapsed += ' ';
    pending_space = false;
    collapsed += ch;
  }
  std::string name(trim_name_ends(collapsed));
  if (std::string_view cut = notes::text::first_chars(name, 80); cut.size() < name.size())
    name = std::string(notes::text::trim(cut));
  // Eighty characters can be 320 bytes, and Linux refuses a name over 255 ("File name too
  // long"): the stem is cut further, between characters, so that the longest name made
  // below (suffix, " 999", the dot and the extension) still fits.
  const std::size_t room = kMaxFileNameBytes - std::min(kMaxFileNameBytes, suffix.size() + 4 + 1 + extension.size());
  // With no suffix and "txt", room is 255 - (0 + 4 + 1 + 3) = 247 bytes. The min above keeps the
  // unsigned subtraction from wrapping round when suffix and extension alone exceed the limit.
  if (name.size() > room) {
    std::size_t end = 0;
    while (end < name.size()) {
      const std::size_t next = end + char_len(name, end);
      // For eighty 4-byte characters and 247 bytes of room, it stops after 61 characters (244
      // bytes), as the next would end at 248.
      if (next > room) break;
      end = next;
    }
    name = std::string(notes::text::trim(std::string_view(name).substr(0, end)));
  }
  if (name.empty() || is_reserved_name(name)) name = "brisklet explanation";

  const std::string stem = name + std::string(suffix);
  fs::path candidate = folder / fmt::format("{}.{}", stem, extension);
  // Tries "a.txt", then "a 2.txt", "a 3.txt" and so on. "a 999.txt" is returned untested; the
  // exclusive open in save_to_file then decides.
  for (int k = 2; k < 1000; ++k) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a taken name. If the
    // status cannot be read, the name passes as free and the open reports the problem.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    candidate = folder / fmt::format("{} {}.{}", stem, k, extension);
  }
  return candidate;
}

std::expected<fs::path, std::string> save_to_file(App& app, std::string_view id, std::string_view name) {
  if (auto valid = validate_snippet_id(id); !valid) return std::unexpected(valid.error());
  auto code = find_code(app, id);
  if (!code) return std::unexpected(std::string(kGone));
  const SaveName parts = save_name(name);
  fs::path folder = platform::paths::downloads_dir();
  // Without a Downloads folder the home folder is used; only when both are empty does saving fail
  // here.
  if (folder.empty()) folder = platform::paths::home_dir();
  if (folder.empty()) return std::unexpected(std::string("The Downloads folder could not be found."));
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows up as the write's error
  const fs::path path = free_file_name(folder, parts.stem, "", parts.extension);
  // Created exclusively: a file that appeared since the name was chosen is never replaced.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("It could not be saved in {} ({}).", path.string(), io_message(errno)));
  std::string_view rest = *code;
  int failed = 0;
  // write may take only part of the bytes, so the loop goes on with the rest, and repeats a call
  // that a signal interrupted. Empty code skips the loop and gives an empty file.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = errno;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a write error that came late, so its result counts too, but an earlier error
  // from write is kept as the cause.
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) return std::unexpected(fmt::format("It could not be saved in {} ({}).", path.string(), io_message(failed)));
  return path;
}

}  // namespace snippets
