/*
 * Keeps saved explanations as JSON files with a map of them in memory, and turns answer scripts
 * into titled text blocks. load fills the map through read_record, and save writes the file
 * through write_record before it touches the map, so a failed write leaves the map as it was.
 * Functions that take a Store rely on the caller for locking, while is_missing locks for itself.
 * Note links live apart from the store, in a process-wide map with its own mutex that each publish
 * replaces whole.
 */
#include "library/explanations.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "asking/script.hpp"
#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace explanations {
namespace {

namespace fs = std::filesystem;
using framework::Json;

// Parses one JSON object; none when the text is no object or a key appears twice in any
// object of it.
std::optional<Json> parse_strict(std::string_view text) {
  auto value = framework::json::parse_unique_keys(text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

// A text member: the text when present and a string; `fallback` when missing; none (an
// error) for a null or any other kind.
std::optional<std::string> text_member(const Json& object, std::string_view key,
                                       std::optional<std::string> fallback) {
  auto it = object.find(key);
  // The fallback decides whether a member is required: read_record passes none for "id", so a
  // missing one fails, and "" for "title", so a missing one becomes empty. A null fails in both
  // cases.
  if (it == object.end()) return fallback;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing member, a value that is no string and an unreadable date all give none, which makes
// read_record refuse the record.
std::optional<sync_::Time> date_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return sync_::parse_date_precise(it->get_ref<const std::string&>());
}

// Missing and null both mean unset; any other kind that is not a string sets `bad`. The flag is
// never cleared here, so one flag can serve several calls and be checked once at the end.
std::optional<std::string> optional_member(const Json& object, std::string_view key, bool& bad) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::mutex& links_mutex() {
  static std::mutex m;
  return m;
}
// Callers hold links_mutex for as long as they use the returned reference.
std::map<std::string, NoteLink>& links_map() {
  static std::map<std::string, NoteLink> m;
  return m;
}

}  // namespace

ExplanationsState& get_state(framework::App& app) { return app.state<ExplanationsState>(); }
ExplanationsState* try_get_state(framework::App& app) { return app.try_state<ExplanationsState>(); }

bool is_valid_id(std::string_view id) { return notes::text::is_uuid(id); }

// All or nothing: one bad member refuses the whole record, so load never puts a half-read
// explanation into the map.
std::optional<SavedExplanation> read_record(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::nullopt;
  const Json& o = *parsed;
  SavedExplanation r;
  auto id = text_member(o, "id", std::nullopt);
  auto question = text_member(o, "question", std::nullopt);
  auto scene = text_member(o, "scene", std::nullopt);
  auto title = text_member(o, "title", "");
  auto source = text_member(o, "sourceApp", "");
  auto created = date_member(o, "createdAt");
  auto updated = date_member(o, "updatedAt");
  if (!id || !question || !scene || !title || !source || !created || !updated) return std::nullopt;
  r.id = std::move(*id);
  r.question = std::move(*question);
  r.scene = std::move(*scene);
  r.title = std::move(*title);
  r.source_app = std::move(*source);
  r.created_at = *created;
  r.updated_at = *updated;
  // A missing "steps" gives an empty list, but one malformed step refuses the record. A step needs
  // a title, while its caption may be missing.
  if (auto it = o.find("steps"); it != o.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& s : *it) {
      if (!s.is_object()) return std::nullopt;
      auto step_title = text_member(s, "title", std::nullopt);
      auto caption = text_member(s, "caption", "");
      if (!step_title || !caption) return std::nullopt;
      r.steps.push_back({std::move(*step_title), std::move(*caption)});
    }
  }
  bool bad = false;
  r.note_id = optional_member(o, "noteID", bad);
  r.uploaded_for = optional_member(o, "uploadedFor", bad);
  if (bad) return std::nullopt;
  return r;
}

// The unset noteID and uploadedFor are left out; read_record would read a null there as unset too.
std::string write_record(const SavedExplanation& r) {
  Json o = Json::object();
  o["id"] = r.id;
  o["question"] = r.question;
  o["title"] = r.title;
  Json steps = Json::array();
  for (const auto& s : r.steps) {
    Json step = Json::object();
    step["title"] = s.title;
    step["caption"] = s.caption;
    steps.push_back(std::move(step));
  }
  o["steps"] = std::move(steps);
  o["scene"] = r.scene;
  o["sourceApp"] = r.source_app;
  if (r.note_id) o["noteID"] = *r.note_id;
  o["createdAt"] = sync_::to_rfc3339(r.created_at);
  o["updatedAt"] = sync_::to_rfc3339(r.updated_at);
  if (r.uploaded_for) o["uploadedFor"] = *r.uploaded_for;
  // Bytes that are not valid UTF-8 are written as the replacement character; the library's default
  // handler would throw here.
  return o.dump(2, ' ', false, Json::error_handler_t::replace);
}

Store load(const fs::path& folder) {
  Store store;
  // Set before the folder is opened, so a store whose folder does not exist yet comes back empty
  // and save can still create the folder later.
  store.folder = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return store;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while stepping ends the scan and keeps the records read so far.
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = notes::read_whole_file(path);
    auto record = bytes ? read_record(*bytes) : std::nullopt;
    // The id names the record's file on every later write, so only a UUID that is the very
    // name the record was found under is taken.
    if (!record || !is_valid_id(record->id) || record->id != path.stem().string()) {
      framework::log::warn(kLogTarget, "explanations: skipping unreadable {}", path.string());
      continue;
    }
    // The key is copied out first because the record is moved into the map in the next call.
    std::string id = record->id;
    store.saved.insert_or_assign(std::move(id), std::move(*record));
  }
  return store;
}

// The id becomes part of a file name, so it is checked before any path is built. The caller's lock
// spans the file write and the map update, which keeps the two in step.
std::expected<void, std::string> save(Store& store, SavedExplanation record) {
  if (!is_valid_id(record.id))
    return std::unexpected(std::string("The explanation could not be saved (its id is not valid)."));
  std::error_code ec;
  fs::create_directories(store.folder, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path file = store.folder / (record.id + ".json");
  if (auto written = sync_::write_atomically(file, write_record(record)); !written)
    return std::unexpected(fmt::format("The explanation could not be saved ({}).", written.error()));
  std::string id = record.id;
  store.saved.insert_or_assign(std::move(id), std::move(record));
  return {};
}

// The pointer leads into the map, so it may be used only while the store stays locked; a save
// under the same id overwrites what it points to.
const SavedExplanation* find(const Store& store, std::string_view id) {
  auto it = store.saved.find(std::string(id));
  return it == store.saved.end() ? nullptr : &it->second;
}

// With no explanations state at all, each id counts as missing.
bool is_missing(framework::App& app, std::string_view id) {
  auto* st = try_get_state(app);
  if (!st) return true;
  auto locked = st->lock();
  return find(*locked, id) == nullptr;
}

// Does not take the store lock: last_note_id has its own mutex, so a save in progress does not
// hold this up.
std::optional<std::string> last_saved_note_id(framework::App& app) {
  auto* st = try_get_state(app);
  if (!st) return std::nullopt;
  return st->last_note_id();
}

// Only builds the path; the file itself may not exist.
std::optional<fs::path> thumbnail_path(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  return folder / (std::string(id) + ".jpg");
}

std::optional<std::string> read_thumbnail(const fs::path& folder, std::string_view id) {
  auto path = thumbnail_path(folder, id);
  if (!path) return std::nullopt;
  return notes::read_whole_file(*path);
}

// Can still be empty, when title and question are both blank.
std::string display_title(const SavedExplanation& record) {
  auto title = notes::text::trim(record.title);
  if (!title.empty()) return std::string(title);
  return std::string(notes::text::trim(record.question));
}

// ---- answer blocks ----

std::string first_text(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return {};
  for (auto key : keys) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    // An empty string is an answer too and ends the search: for the keys "title" and "h",
    // {"title":"","h":"Tides"} gives empty text. Only a missing or null member moves on to the
    // next key.
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
  }
  return {};
}

// A block goes only when both texts are blank; a title alone or a caption alone keeps it.
void drop_empty_blocks(std::vector<Step>& steps) {
  std::erase_if(steps, [](const Step& s) {
    return notes::text::trim(s.title).empty() && notes::text::trim(s.caption).empty();
  });
}

namespace {

// Changes only the letters A to Z, so the bytes of other UTF-8 characters stay intact.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The objects of the script's lines, in order: each line trimmed, one trailing comma
// removed, taken only when it starts with "{" and parses as an object.
std::vector<Json> line_objects(std::string_view script) {
  std::vector<Json> out;
  std::size_t pos = 0;
  // The last line needs no line feed. For "a\nb", of size 3, the first round ends at 1 and sets
  // pos to 2; the second finds no feed, ends at 3 and sets pos to 4, which stops the loop.
  while (pos <= script.size()) {
    auto end = script.find('\n', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = notes::text::trim(script.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line.ends_with(',')) line.remove_suffix(1);
    if (!line.starts_with('{')) continue;
    // The last argument turns exceptions off, so a broken line comes back as discarded and is
    // skipped without losing the others.
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) continue;
    out.push_back(std::move(value));
  }
  return out;
}

// "type" is consulted only when "t" is missing or null. Kinds are compared in lower case, and a
// value that is no string is taken as its JSON text, so {"t":3} has the kind "3".
std::string kind_of(const Json& o) {
  auto it = o.find("t");
  if (it == o.end() || it->is_null()) it = o.find("type");
  if (it == o.end() || it->is_null()) return {};
  if (it->is_string()) return ascii_lower(it->get<std::string>());
  return ascii_lower(it->dump());
}

// A "head" or "words" line makes no block; its title waits in `heading` for the next gist. A head
// titled "Tides" and then a gist "The moon pulls." give one block with both, and a second gist
// gets an empty title because the heading is used up.
std::vector<Step> words_blocks(const std::vector<Json>& objects) {
  std::vector<Step> steps;
  std::string heading;
  for (const auto& o : objects) {
    const std::string kind = kind_of(o);
    const std::string text = first_text(o, {"text", "body"});
    if (kind == "head") {
      heading = first_text(o, {"title", "h"});
    } else if (kind == "words") {
      heading = first_text(o, {"title"});
    } else if (kind == "gist") {
      steps.push_back({heading, text});
      heading.clear();
    } else if (kind == "item" || kind == "step" || kind == "point") {
      steps.push_back({first_text(o, {"title", "h"}), text});
    } else if (kind == "code") {
      steps.push_back({"Code", text});
    } else if (kind == "draft") {
      steps.push_back({"Draft", text});
    } else if (kind == "example") {
      std::string label = first_text(o, {"label"});
      steps.push_back({label.empty() ? "Example" : label, text});
    } else if (kind == "card" || kind == "page") {
    } else if (!text.empty()) {
      // A line of an unknown kind keeps its text as an untitled block, so its words are not lost.
      steps.push_back({"", text});
    }
  }
  // An answer with a heading but no blocks still yields that heading. Once there is any block, a
  // heading left over is dropped.
  if (steps.empty() && !heading.empty()) steps.push_back({heading, ""});
  drop_empty_blocks(steps);
  return steps;
}

// Spoken lines belong to the step opened last. Any line that is neither a step nor one of the
// skipped kinds opens an untitled step if none exists yet, so words spoken before the first step
// have a place to go.
std::vector<Step> drawn_blocks(const std::vector<Json>& objects) {
  std::vector<Step> steps;
  bool current = false;
  bool opened_empty = false;  // the only step so far was opened by a line before any "step"
  for (const auto& o : objects) {
    const std::string kind = kind_of(o);
    if (kind == "card" || kind == "page" || kind == "3d" || kind == "want3d" || kind == "scene")
      continue;
    if (kind == "step") {
      // The first real step takes the place of an opened step that is still empty. A shape line
      // and then the step "Sun" give one block; a say line "Look" and then "Sun" give two, the
      // first untitled with the caption "Look".
      Step step{first_text(o, {"title", "heading"}), first_text(o, {"say", "caption", "text"})};
      if (opened_empty && steps.size() == 1 && steps[0].title.empty() && steps[0].caption.empty())
        steps[0] = std::move(step);
      else
        steps.push_back(std::move(step));
      opened_empty = false;
      current = true;
      continue;
    }
    if (!current) {
      steps.push_back({});
      current = true;
      opened_empty = true;
    }
    if (kind == "say" || kind == "caption") {
      const std::string add = first_text(o, {"text", "say"});
      std::string& caption = steps.back().caption;
      // Several spoken lines of one step become one caption: "Look" and then "Up" give "Look Up".
      caption = caption.empty() ? add : caption + " " + add;
    }
  }
  // Also removes a step opened by a line that never brought any words.
  drop_empty_blocks(steps);
  return steps;
}

}  // namespace

// The whole script decides which reader is used, so one answer is never read partly as words and
// partly as a drawing.
std::vector<Step> answer_blocks(std::string_view script) {
  const auto objects = line_objects(script);
  return ask::is_words_answer(script) ? words_blocks(objects) : drawn_blocks(objects);
}

// ---- the note ----

std::string escape_html(std::string_view text) {
  // Each input character is looked at once, so the ampersand of an added entity is not escaped
  // again: "a<b" becomes "a&lt;b". Single quotes are kept, so an attribute holding the result
  // needs double quotes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- note links published by sync ----

void publish_note_links(std::optional<std::map<std::string, NoteLink>> links) {
  // Replaces the whole map: a note absent from the new links loses its old one, and passing none
  // clears them all.
  std::lock_guard lock(links_mutex());
  links_map() = links ? std::move(*links) : std::map<std::string, NoteLink>{};
}

// Returns a copy made under the lock, because the next publish may replace the map at any moment.
std::optional<NoteLink> note_link_for(std::string_view note_id) {
  std::lock_guard lock(links_mutex());
  auto it = links_map().find(std::string(note_id));
  if (it == links_map().end()) return std::nullopt;
  return it->second;
}

}  // namespace explanations
