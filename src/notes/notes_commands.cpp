// The notes and folders commands: thin layers over the notes store. Each takes the store's
// lock for its store work only; sync requests, recorded deletions, the clipboard and the
// reply all come after the lock is released. None of them tells the windows: the page
// that asked updates itself from the reply.
#include <fmt/format.h>

#include <algorithm>

#include "base/commands.hpp"
#include "framework/clipboard.hpp"
#include "framework/utf8.hpp"
#include "notes/links.hpp"
#include "notes/notes_store.hpp"
#include "notes/replies.hpp"
#include "platform/clock.hpp"
#include "store/changes.hpp"
#include "store/deletions.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace notes {
namespace {

namespace fs = std::filesystem;
using framework::App;
using framework::CommandResult;
using framework::Invoke;
using framework::Json;
using lib::Args;

const std::string kFolderGone = "That folder is not here any more.";

sync_::Time now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall());
}

CommandResult fail(std::string message) { return std::unexpected(std::move(message)); }

// The attachment names of note_save: a list of texts.
std::expected<std::optional<std::vector<std::string>>, std::string> read_attachments(
    const Args& args) {
  if (!args.has("attachments")) return std::nullopt;
  const Json& value = args.json("attachments");
  auto wrong = [&] {
    return std::unexpected(args.invalid("attachments", "invalid type: expected a list of texts"));
  };
  if (!value.is_array()) return wrong();
  std::vector<std::string> names;
  for (const auto& item : value) {
    if (!item.is_string()) return wrong();
    names.push_back(item.get<std::string>());
  }
  return names;
}

// Whether formatted text holds something a plain-text twin cannot show: a picture (whose
// twin is U+FFFC, the same as a picture removed), a check list or a link to an attached
// file. Matched loosely on purpose: a stray match keeps a note, never loses one.
bool html_holds_content(std::string_view html) {
  static constexpr std::string_view kSigns[] = {"<img", "checklist", "bl-file:"};
  for (std::string_view sign : kSigns) {
    auto same = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; };
    if (std::search(html.begin(), html.end(), sign.begin(), sign.end(), same) != html.end())
      return true;
  }
  return false;
}

// Without title, text, attachments or formatted content, and not in the Trash. The body
// alone cannot tell: the formatted text is read when the rest looks empty.
bool is_empty(const Store& store, const Note& n) {
  if (n.deleted_at || !n.attachment_names.empty() || !text::trim(n.title).empty()) return false;
  std::string body = n.body;
  constexpr std::string_view kObject = "\xef\xbf\xbc";  // U+FFFC, a picture's place in the text
  for (auto at = body.find(kObject); at != std::string::npos; at = body.find(kObject, at))
    body.erase(at, kObject.size());
  if (!text::trim(body).empty()) return false;
  if (!n.has_rich_text) return true;
  // Formatted text that cannot be read is not known to be empty.
  auto html = read_note_content(store, n.id);
  return html && !html_holds_content(*html);
}

Folder* find_live_folder_mut(std::vector<Folder>& folders, std::string_view id) {
  for (auto& f : folders)
    if (!f.deleted_at && text::iequals_ascii(f.id, id)) return &f;
  return nullptr;
}

CommandResult notes_all(App& app, const Invoke&, const Args&) {
  std::vector<Note> notes;
  std::vector<Folder> folders;
  {
    auto store = get_state(app).lock();
    notes = store->notes;
    for (const auto& f : store->folders)
      if (!f.deleted_at) folders.push_back(f);
  }
  std::vector<std::pair<std::string, Folder>> keyed;
  keyed.reserve(folders.size());
  for (auto& f : folders) keyed.emplace_back(text::lower(f.name), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  folders.clear();
  for (auto& [key, f] : keyed) folders.push_back(std::move(f));
  return ipc::notes_all_json(notes, folders);
}

// How long a read in parts keeps the note's text for its next part (the page that asked
// is gone or has moved on).
constexpr auto kPartReadWait = std::chrono::seconds(30);
const std::string kReadChanged = "This note changed while it was read in parts; read it again.";

// Drops the saves or reads in parts whose last part went longer than `wait` ago.
template <class Pending>
void drop_stale(Pending& pending, std::chrono::seconds wait) {
  const auto now = platform::clock().mono();
  std::erase_if(pending, [&](const auto& entry) { return now - entry.second.last > wait; });
}

// Which saved version of a note's formatted text a read has (see file_stamp).
std::optional<std::string> content_stamp(const Store& store, std::string_view id) {
  const Note* note = find_note(store, id);
  if (!note || !note->has_rich_text) return std::nullopt;
  auto folder = note_folder(store.root, note->id);
  if (!folder) return std::nullopt;
  return file_stamp(*folder / "content.html");
}

// The length of UTF-8 text in UTF-16 units, or nothing when it is not well-formed UTF-8
// (which the reply would carry with replacement characters, of other lengths).
std::optional<std::uint64_t> utf16_length(std::string_view s) {
  if (!framework::utf8::is_valid(s)) return std::nullopt;
  std::uint64_t units = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;  // a character's first byte
  }
  return units;
}

// Moves (byte, unit) on through well-formed UTF-8 by whole characters, as far as `units`
// allows; at least one character when `at_least_one` and any is left.
void walk_units(std::string_view s, std::size_t& byte, std::uint64_t& unit, std::uint64_t units,
                bool at_least_one) {
  while (byte < s.size()) {
    const auto c = static_cast<unsigned char>(s[byte]);
    const std::size_t bytes = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    const std::uint64_t width = bytes == 4 ? 2 : 1;
    if (width > units && !at_least_one) return;
    at_least_one = false;
    units = width > units ? 0 : units - width;
    byte += bytes;
    unit += width;
  }
}

// A note's formatted text, or null without any. With `length` a large one comes in parts
// of at most that many UTF-16 units (never between the halves of a pair): the first call
// answers {html, from, total, token} for its first part, and each later call gives the
// token and where to go on `from`. Every part comes from the version the first part was
// read from, which is kept here until its last part is read; if the note has been saved
// since, the read fails and starts over. A text that fits in `length` is answered whole,
// as without it.
CommandResult note_content(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  const auto length = args.optional_whole("length");
  const auto from = args.optional_whole("from");
  const auto token = args.optional_text("token");
  if (!length) {
    if (from || token) return fail("A part of a note's text needs its length.");
    std::optional<std::string> content;
    {
      auto store = get_state(app).lock();
      content = read_note_content(*store, id);
    }
    return ipc::respond_optional_string(content);
  }
  if (*length == 0) return fail("A part of a note's text is at least one unit long.");
  if (token.has_value() != from.has_value())
    return fail("A later part of a note's text gives the read's token and where it goes on.");
  auto store = get_state(app).lock();
  drop_stale(store->part_reads, kPartReadWait);
  const std::string key = text::lower(id);
  const auto stamp = content_stamp(*store, id);
  auto kept = store->part_reads.find(key);
  if (token && (!stamp || *stamp != *token)) {
    if (kept != store->part_reads.end() && kept->second.stamp == *token) store->part_reads.erase(kept);
    return fail(kReadChanged);
  }
  if (kept == store->part_reads.end() || !stamp || kept->second.stamp != *stamp) {
    if (kept != store->part_reads.end()) store->part_reads.erase(kept);
    auto content = read_note_content(*store, id);
    if (!content) return token ? fail(kReadChanged) : Json(nullptr);
    const auto units = utf16_length(*content);
    // Read between two saves: its version is not known.
    if (content_stamp(*store, id) != stamp || !stamp) return fail(kReadChanged);
    if (!units) {
      // Not well-formed: only a reply in one piece carries it as a read in one piece would.
      if (token) return fail("This note's text cannot be read in parts.");
      return Json(std::move(*content));
    }
    if (!token && *units <= *length) return Json(std::move(*content));
    PartRead read;
    read.stamp = *stamp;
    read.html = std::move(*content);
    read.units = *units;
    kept = store->part_reads.insert_or_assign(key, std::move(read)).first;
  }
  PartRead& read = kept->second;
  const std::uint64_t start = from.value_or(0);
  if (start > read.units)
    return fail(fmt::format("This note's text is {} units long; there is no part from {}.", read.units, start));
  if (start < read.at_unit) read.at_byte = 0, read.at_unit = 0;
  walk_units(read.html, read.at_byte, read.at_unit, start - read.at_unit, false);
  if (read.at_unit != start)
    return fail(fmt::format("A part of this note's text cannot start at {}: that is inside a character.", start));
  const std::size_t begin = read.at_byte;
  walk_units(read.html, read.at_byte, read.at_unit, *length, true);
  Json reply = {{"html", read.html.substr(begin, read.at_byte - begin)},
                {"from", start},
                {"total", read.units},
                {"token", read.stamp}};
  read.last = platform::clock().mono();
  if (read.at_unit == read.units) store->part_reads.erase(kept);
  return reply;
}

CommandResult note_create(App& app, const Invoke&, const Args& args) {
  return ipc::respond_note(
      create_note_locked(app, args.optional_text("folder"), args.optional_text("title")));
}

CommandResult note_copy_text(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  std::string copy;
  {
    auto store = get_state(app).lock();
    const Note* note = find_note(store->notes, id);
    if (!note) return fail("That note is gone.");
    const std::string_view t = text::trim(note->title), b = text::trim(note->body);
    if (t.empty() || b.starts_with(t))
      copy = b;
    else if (b.empty())
      copy = t;
    else
      copy = fmt::format("{}\n\n{}", t, b);
  }
  if (auto written = framework::write_clipboard_text(app, copy); !written)
    return fail(fmt::format("Could not copy: {}", written.error()));
  return Json(nullptr);
}

// How long a save in parts waits for its next part before it is dropped (the page that
// sent it is gone).
constexpr auto kPartSaveWait = std::chrono::seconds(60);
const std::string kPartsAmiss = "This note's save came in parts that do not fit together; it was not saved.";

// One part of a large note's save: the formatted text's parts in order, then the plain
// text's. A part that does not follow the last one drops the save. A first part under a
// new token replaces a save of the same note still coming.
CommandResult note_save_part(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  const std::string token = args.text("token");
  const std::uint64_t part = args.whole("part");
  auto html = args.optional_text("html");
  auto text = args.optional_text("text");
  auto store = get_state(app).lock();
  drop_stale(store->part_saves, kPartSaveWait);
  const std::string key = text::lower(id);
  auto at = store->part_saves.find(key);
  if (part == 0) {
    if (!find_note(*store, id)) {
      if (at != store->part_saves.end()) store->part_saves.erase(at);
      return fail("That note is not here any more.");
    }
    PartSave fresh;
    fresh.token = token;
    at = store->part_saves.insert_or_assign(key, std::move(fresh)).first;
  }
  auto amiss = [&] {
    if (at != store->part_saves.end() && at->second.token == token) store->part_saves.erase(at);
    return fail(kPartsAmiss);
  };
  if (at == store->part_saves.end() || at->second.token != token || at->second.parts != part)
    return amiss();
  PartSave& save = at->second;
  // Once the plain text has begun, the formatted text is whole.
  if (html && save.text) return amiss();
  auto add = [](std::optional<std::string>& to, std::string piece) {
    if (to)
      to->append(piece);
    else
      to = std::move(piece);
  };
  if (html) add(save.html, std::move(*html));
  if (text) add(save.text, std::move(*text));
  if (save.html && save.html->size() > kMaxHtmlBytes) {
    store->part_saves.erase(at);
    return fail("This note is too big to save (pictures over 40 MB).");
  }
  if (save.text && save.text->size() > kMaxTextBytes) {
    store->part_saves.erase(at);
    return fail(std::string(kTextTooBig));
  }
  ++save.parts;
  save.last = platform::clock().mono();
  return Json(nullptr);
}

// The save's record and files are written on the runtime's blocking pool, one save after
// another in the order they came, and the reply goes once both files are on disk (or the
// write failed). What must follow the calls' order here, taking the parts gathered for the
// save, happens at once.
void note_save(App& app, const Invoke&, const Args& args, framework::Reply reply) {
  auto attachments = read_attachments(args);
  if (!attachments) return reply.fail(attachments.error());
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return reply.fail(ok.error());
  Save save;
  save.title = args.optional_text("title");
  save.html = args.optional_text("html");
  save.text = args.optional_text("text");
  save.attachments = std::move(*attachments);
  const auto token = args.optional_text("token");
  const auto parts = args.optional_whole("parts");
  if (token && (save.html || save.text || !parts)) return reply.fail(kPartsAmiss);
  {
    auto store = get_state(app).lock();
    drop_stale(store->part_saves, kPartSaveWait);
    drop_stale(store->part_reads, kPartReadWait);
    // A save replaces any save of the same note still coming in parts; with a token, the
    // parts gathered under it are the note's formatted and plain text, all of them or none.
    auto pending = store->part_saves.extract(text::lower(id));
    if (token) {
      if (pending.empty() || pending.mapped().token != *token ||
          pending.mapped().parts != *parts)
        return reply.fail(kPartsAmiss);
      save.html = std::move(pending.mapped().html);
      save.text = std::move(pending.mapped().text);
    }
  }
  const bool brief = args.optional_bool("brief").value_or(false);
  get_state(app).saves().post(app.runtime(), [&app, id, save = std::move(save), brief, reply] {
    auto& state = get_state(app);
    // The formatted text goes to disk first without the store's lock, so that the pages'
    // other calls (a next save's parts among them) are answered meanwhile; the save itself
    // then writes only the small record under it.
    StagedHtml staged;
    // A text past its cap is refused by the save before any file is touched.
    if (save.html && !(save.text && save.text->size() > kMaxTextBytes)) {
      std::optional<std::string> stored;
      fs::path root;
      FileWriter writer;
      {
        auto store = state.read();
        if (const Note* note = find_note(*store, id)) stored = note->id;
        root = store->root;
        writer = store->write_file;
      }
      if (stored) staged = stage_html(root, writer, *stored, *save.html);
    }
    std::expected<Note, std::string> saved = std::unexpected(std::string());
    {
      auto store = state.lock();
      saved = save_note(*store, id, save, &staged);
    }
    drop_staged(staged);
    if (saved) sync_::request_soon();
    // A "brief" reply leaves out the body: the page that saved has it, and the body of a
    // large note is megabytes to send back and read again.
    if (saved && brief) {
      Json answer = ipc::note_json(*saved);
      answer.erase("body");
      return reply.ok(std::move(answer));
    }
    reply.send(ipc::respond_note(saved));
  });
}

CommandResult note_change(App& app, const Invoke&, const Args& args) {
  auto change = read_change(args.json("change"));
  if (!change) return fail(args.invalid("change", change.error()));
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  std::expected<Note, std::string> changed = std::unexpected(std::string());
  {
    auto store = get_state(app).lock();
    changed = change_note(*store, id, *change);
  }
  if (changed) sync_::request_soon();
  return ipc::respond_note(changed);
}

CommandResult note_delete(App& app, const Invoke&, const Args& args) {
  std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  std::expected<void, std::string> removed;
  {
    auto store = get_state(app).lock();
    removed = remove_note(*store, id);
  }
  if (!removed) return fail(removed.error());
  sync_::request_soon();
  sync_::remember_deletion("notes", std::move(id));
  return Json(nullptr);
}

CommandResult note_discard_if_empty(App& app, const Invoke&, const Args& args) {
  std::string id = args.text("id");
  if (!validate_note_id(id)) return Json(false);
  bool discarded = false;
  {
    auto store = get_state(app).lock();
    const Note* note = find_note(store->notes, id);
    if (note && is_empty(*store, *note)) discarded = remove_note(*store, id).has_value();
  }
  sync_::request_soon();
  if (discarded) sync_::remember_deletion("notes", std::move(id));
  return Json(discarded);
}

CommandResult note_duplicate(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  Note copy;
  {
    auto store = get_state(app).lock();
    const Note* source = find_note(store->notes, id);
    if (!source) return fail("That note is not here any more.");
    const auto content = read_note_content(*store, id);
    copy = new_note_record(source->folder_id);
    if (!source->title.empty()) copy.title = fmt::format("{} copy", source->title);
    copy.body = source->body;
    copy.color = source->color;
    copy.attachment_names = source->attachment_names;
    // The copy's formatted text keeps its links to the source note's attached files.
    if (content) {
      const fs::path folder = store->root / copy.id;
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return fail(ec.message());
      if (auto written = sync_::write_atomically(folder / "content.html", *content); !written)
        return fail(written.error());
      copy.has_rich_text = true;
    }
    if (auto written = write_note_json(store->root, copy); !written) return fail(written.error());
    store->notes.push_back(copy);
    store->note_index.appended(store->notes);
  }
  sync_::request_soon();
  return ipc::note_json(copy);
}

CommandResult notes_empty_trash(App& app, const Invoke&, const Args&) {
  std::size_t count = 0;
  std::vector<std::string> removed;
  {
    auto store = get_state(app).lock();
    std::vector<std::string> before;
    for (const auto& n : store->notes) before.push_back(n.id);
    count = empty_trash(*store);
    for (auto& id : before)
      if (!find_note(store->notes, id)) removed.push_back(std::move(id));
  }
  sync_::request_soon();
  sync_::remember_deletions("notes", std::move(removed));
  return ipc::respond_integer(count);
}

CommandResult folder_create(App& app, const Invoke&, const Args& args) {
  std::expected<Folder, std::string> made = std::unexpected(std::string());
  {
    auto store = get_state(app).lock();
    made = create_folder(*store, args.text("name"));
  }
  if (made) sync_::request_soon();
  return ipc::respond_folder(made);
}

CommandResult folder_rename(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  const std::string name = args.text("name");
  Folder renamed;
  {
    auto store = get_state(app).lock();
    if (text::trim(name).empty()) return fail("A folder needs a name.");
    std::string stored = folder_name(store->folders, name, id);
    Folder* folder = find_live_folder_mut(store->folders, id);
    if (!folder) return fail(kFolderGone);
    folder->name = std::move(stored);
    folder->updated_at = now();
    renamed = *folder;
    if (auto written = write_folders_json(*store); !written) return fail(written.error());
  }
  sync_::request_soon();
  return ipc::folder_json(renamed);
}

CommandResult folder_delete(App& app, const Invoke&, const Args& args) {
  const std::string id = args.text("id");
  if (auto ok = validate_note_id(id); !ok) return fail(ok.error());
  {
    auto store = get_state(app).lock();
    const sync_::Time at = now();
    Folder* folder = find_live_folder_mut(store->folders, id);
    if (!folder) return fail(kFolderGone);
    folder->deleted_at = at;
    folder->updated_at = at;
    const std::string folder_id = folder->id;
    if (auto written = write_folders_json(*store); !written) return fail(written.error());
    // Its notes stay live, out of any folder.
    Change out;
    out.folder = std::optional<std::string>();
    std::vector<std::string> members;
    for (const auto& n : store->notes)
      if (n.folder_id && text::iequals_ascii(*n.folder_id, folder_id)) members.push_back(n.id);
    for (const auto& note_id : members)
      if (auto changed = change_note(*store, note_id, out); !changed) return fail(changed.error());
  }
  sync_::request_soon();
  return Json(nullptr);
}

CommandResult notes_folder(App& app, const Invoke&, const Args&) {
  return Json(notes_root_text(app));
}

CommandResult note_open_link(App& app, const Invoke&, const Args& args) {
  if (auto opened = open_note_link(app, args.text("url")); !opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace

void register_commands(lib::Commands& commands) {
  commands.immediate("notes_all", notes_all);
  commands.immediate("note_content", note_content);
  commands.immediate("note_create", note_create);
  commands.immediate("note_copy_text", note_copy_text);
  commands.deferred("note_save", note_save);
  commands.immediate("note_save_part", note_save_part);
  commands.immediate("note_change", note_change);
  commands.immediate("note_delete", note_delete);
  commands.immediate("note_discard_if_empty", note_discard_if_empty);
  commands.immediate("note_duplicate", note_duplicate);
  commands.immediate("notes_empty_trash", notes_empty_trash);
  commands.immediate("folder_create", folder_create);
  commands.immediate("folder_rename", folder_rename);
  commands.immediate("folder_delete", folder_delete);
  commands.immediate("notes_folder", notes_folder);
  commands.immediate("note_open_link", note_open_link);
}

}  // namespace notes
