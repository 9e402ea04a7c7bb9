/*
 * Keeps the record of what has been synced, one JSON file per person, along with the run, status
 * and start-time values that the sync code shares. load_state finds the file and read_state checks
 * it while reading, with an empty state as the fallback; save_state writes through state_json only
 * when a fingerprint differs from the last saved one or when told to. The large id maps carry
 * stamps, which the fingerprint uses in place of their contents and the writer uses to find text
 * it has already made. The shared values each have their own mutex.
 */
#include "sync/state.hpp"

#include <sys/stat.h>

#include <charconv>

#include "framework/json.hpp"
#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include <set>
#include "store/files.hpp"
#include "sync/hasher.hpp"

namespace sync_ {
namespace {

using framework::Json;
constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";
// The file's keys in the order it writes them; an array holds the values in this order.
const std::initializer_list<std::string_view> kKeys = {
    "user_id", "cursors", "seen", "html", "html_wanted", "synced_at", "diagrams", "note_links",
    "links_scanned"};

// The slot for the loaded account and its mutex. It is reached through lock_run, so whoever sees
// loaded also holds the lock.
struct Run {
  std::mutex mutex;
  std::optional<LoadedState> loaded;
};
Run& run() {
  static Run r;
  return r;
}

// Separate from the run mutex, so the status can be read while a pass holds the run lock.
std::mutex status_mutex;
SyncStatus status_value;
std::mutex last_start_mutex;
std::optional<Instant> last_start;

// mkdir makes one level only, so parents come first by recursion: for a/b/c with a present, b is
// made and then c. Comparing with the parent ends the recursion at a root, which is its own
// parent. Failures are not reported here; save_state notices them when its write fails.
void make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) make_folder(folder.parent_path());
  ::mkdir(folder.c_str(), 0777);
}

// Reads an object into a map of texts or whole numbers, depending on the map's value type. Null
// counts as an empty map. On false, out may already hold earlier entries, so the caller has to
// give up the whole state.
template <class Map>
bool read_map(const nlohmann::json& v, Map& out) {
  using T = typename Map::mapped_type;
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (!it->is_string()) return false;
      out[it.key()] = it->get<std::string>();
    } else {
      // A number written as 1.0 is a floating-point value to the parser and is refused.
      if (!it->is_number_integer()) return false;
      out[it.key()] = it->get<std::int64_t>();
    }
  }
  return true;
}

// False means a value of the wrong type; null is accepted and leaves out as it was.
bool read_opt_text(const nlohmann::json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

}  // namespace

// Makes an empty map for a kind not present yet, so callers can search it without a check. Even a
// mere lookup can therefore add a kind to the state.
SeenMap& seen_of_kind(State& state, const std::string& kind) { return state.seen[kind]; }

// Keeps ASCII letters, digits and the hyphen, so no slash or dot from the person's text reaches
// the file name: "a.b/c" becomes "a_b_c.json".
std::string state_file_name(std::string_view person) {
  std::string out;
  for (std::size_t i = 0; i < person.size();) {
    const unsigned char c = static_cast<unsigned char>(person[i]);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? static_cast<char>(c) : '_';
    // One underscore per character, whatever its length in bytes.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short at the end is limited to the bytes that remain, so i cannot run past
    // the text.
    i += std::min(len, person.size() - i);
  }
  return out + ".json";
}

namespace {

using Sorted = nlohmann::json;

// Bytes that are not valid UTF-8 are replaced in the output instead of making the dump throw.
std::string dumped(const Sorted& v) { return v.dump(-1, ' ', false, Sorted::error_handler_t::replace); }

// A text as the JSON dump writes it: printable ASCII other than the quote and the backslash
// goes as it is, anything else through the dump itself.
void append_text(std::string& out, const std::string& text) {
  // The whole text is checked before anything is added, so it goes out entirely one way or the
  // other. Bytes from 0x80 up fail the test on every platform: they are negative where char is
  // signed and above 0x7E where it is not.
  for (const char c : text)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      out += dumped(Sorted(text));
      return;
    }
  out += '"';
  out += text;
  out += '"';
}

// A map of many ids written straight from its sorted order, which is the order the dump of a
// sorted object writes its keys in: the text is the dump's, without the object built first.
template <class Map, class Write>
void append_map(std::string& out, const Map& map, Write write) {
  // write has to add exactly one JSON value per call, as the commas and colons are placed around
  // it here.
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    append_text(out, key);
    out += ':';
    write(value);
  }
  out += '}';
}

void append_number(std::string& out, std::int64_t n) {
  // The longest 64-bit value is the lowest negative one, with 20 characters, so the buffer always
  // suffices and ec needs no check.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// The text of a stamped map: taken from `kept` when it holds the map's stamp, else made with
// `write` and kept; either way it moves to `made`.
template <class V, class Write>
void append_stamped(std::string& out, const StampedMap<V>& map, std::map<std::uint64_t, std::string>& kept,
                    std::map<std::uint64_t, std::string>& made, Write write) {
  // Found by stamp alone, without comparing contents, so a stamp must stand for one content only.
  auto known = kept.find(map.stamp());
  if (known == kept.end()) {
    std::string text;
    text.reserve(80 * map.size() + 2);
    append_map(text, map, [&](const V& value) { write(text, value); });
    known = kept.emplace(map.stamp(), std::move(text)).first;
  }
  out += known->second;
  // Moves the entry over without copying its text, after out has received it. Should a second map
  // bear the same stamp, its text is made anew and the insert keeps the first.
  made.insert(kept.extract(known));
}

}  // namespace

// The maps of thousands of ids are written from their own order (they are sorted maps);
// the top level keeps its fixed order, written by hand.
std::string state_json(const State& s) {
  // With nothing carried over, the maps are written out in full; the text is the same as with kept
  // texts.
  std::map<std::uint64_t, std::string> none;
  return state_json(s, none);
}

std::string state_json(const State& s, std::map<std::uint64_t, std::string>& kept) {
  auto text = [](const Sorted& v) { return dumped(v); };
  auto optional_text = [&](const std::optional<std::string>& v) { return v ? text(*v) : std::string("null"); };
  Sorted links = Sorted::object();
  for (const auto& [k, v] : s.note_links)
    links[k] = Sorted{{"explanation", v.explanation}, {"thumb", v.thumb ? Sorted(*v.thumb) : Sorted(nullptr)}};
  std::size_t entries = s.html.size() + s.html_wanted.size();
  for (const auto& [kind, map] : s.seen) entries += map.size();
  std::string out;
  out.reserve(1024 + 80 * entries);  // about one entry's length each: the text is made once
  out += "{\"user_id\":" + optional_text(s.user_id);
  out += ",\"cursors\":" + text(Sorted(s.cursors));
  out += ",\"seen\":";
  std::map<std::uint64_t, std::string> made;
  append_map(out, s.seen, [&](const SeenMap& map) {
    // Both members are written for each entry, because read_state refuses the file if one is
    // missing.
    append_stamped(out, map, kept, made, [](std::string& text, const Seen& e) {
      text += "{\"ms\":";
      append_number(text, e.ms);
      text += ",\"print\":";
      append_text(text, e.print);
      text += '}';
    });
  });
  auto times = [](std::string& text, std::int64_t ms) { append_number(text, ms); };
  out += ",\"html\":";
  append_stamped(out, s.html, kept, made, times);
  out += ",\"html_wanted\":";
  append_stamped(out, s.html_wanted, kept, made, times);
  // Only the texts used this time are carried on. Those of outdated stamps are dropped with the
  // old map, so the store does not grow from save to save.
  kept = std::move(made);
  out += ",\"synced_at\":" + (s.synced_at ? std::to_string(*s.synced_at) : std::string("null"));
  out += ",\"diagrams\":{\"cursor\":" + optional_text(s.diagrams.cursor) +
         ",\"server\":" + text(Sorted(s.diagrams.server)) + ",\"pictures\":" + text(Sorted(s.diagrams.pictures)) + "}";
  out += ",\"note_links\":" + text(links);
  out += std::string(",\"links_scanned\":") + (s.links_scanned ? "true" : "false") + "}";
  return out;
}

// All or nothing: missing or null top-level keys take their defaults, but a known key of the wrong
// type makes the whole text unreadable, and load_state then starts from an empty state.
std::optional<State> read_state(std::string_view text) {
  using Sorted = nlohmann::json;
  // A key twice at the top makes the file unreadable; nested maps keep their last value.
  bool duplicate = false;
  std::set<std::string> top;
  Sorted value =
      framework::json::parse<Sorted>(
          text,
          [&](int depth, Sorted::parse_event_t event, Sorted& parsed) {
            // Keys of the outermost object arrive at depth 1, and insert reports false for one
            // already there, so "cursors" given twice sets the flag. The callback returns true
            // throughout, as false would drop the value from the result.
            if (depth == 1 && event == Sorted::parse_event_t::key && !top.insert(parsed.get<std::string>()).second)
              duplicate = true;
            return true;
          })
          .value_or(Sorted::value_t::discarded);
  if (value.is_discarded() || duplicate) return std::nullopt;
  if (value.is_array()) {
    // A shorter array just leaves the later keys missing, so they take defaults; in a longer one
    // the extra values would have no key.
    if (value.size() > kKeys.size()) return std::nullopt;
    Sorted object = Sorted::object();
    std::size_t i = 0;
    for (auto key : kKeys) {
      if (i == value.size()) break;
      object[std::string(key)] = value[i++];
    }
    value = std::move(object);
  }
  if (!value.is_object()) return std::nullopt;
  const Sorted& o = value;
  // Missing and null take the same path from here on. The null is static because a reference to it
  // is returned.
  auto get = [&](std::string_view key) -> const Sorted& {
    static const Sorted null;
    auto it = o.find(key);
    return it == o.end() ? null : *it;
  };
  State s;
  if (!read_opt_text(get("user_id"), s.user_id) || !read_map(get("cursors"), s.cursors) ||
      !read_map(get("html"), s.html) || !read_map(get("html_wanted"), s.html_wanted))
    return std::nullopt;
  if (const auto& seen = get("seen"); !seen.is_null()) {
    if (!seen.is_object()) return std::nullopt;
    for (auto kind = seen.begin(); kind != seen.end(); ++kind) {
      if (!kind->is_object()) return std::nullopt;
      auto& map = s.seen[kind.key()];
      for (auto e = kind->begin(); e != kind->end(); ++e) {
        // contains is false for a value that is not an object, so an entry such as 5 turns into
        // null here and is refused below.
        const auto& ms = e->contains("ms") ? (*e)["ms"] : nlohmann::json();
        const auto& print = e->contains("print") ? (*e)["print"] : nlohmann::json();
        if (!ms.is_number_integer() || !print.is_string()) return std::nullopt;
        map[e.key()] = Seen{ms.get<std::int64_t>(), print.get<std::string>()};
      }
    }
  }
  if (const auto& at = get("synced_at"); !at.is_null()) {
    if (!at.is_number_integer()) return std::nullopt;
    s.synced_at = at.get<std::int64_t>();
  }
  if (const auto& d = get("diagrams"); !d.is_null()) {
    if (!d.is_object()) return std::nullopt;
    // contains is asked first, since operator[] on a const object must not be given a missing key.
    if (d.contains("cursor") && !read_opt_text(d["cursor"], s.diagrams.cursor)) return std::nullopt;
    if (d.contains("server") && !read_map(d["server"], s.diagrams.server)) return std::nullopt;
    if (d.contains("pictures")) {
      if (!d["pictures"].is_array()) return std::nullopt;
      for (const auto& p : d["pictures"]) {
        if (!p.is_string()) return std::nullopt;
        s.diagrams.pictures.push_back(p.get<std::string>());
      }
    }
  }
  if (const auto& links = get("note_links"); !links.is_null()) {
    if (!links.is_object()) return std::nullopt;
    for (auto it = links.begin(); it != links.end(); ++it) {
      if (!it->is_object()) return std::nullopt;
      NoteLink link;
      if (it->contains("explanation")) {
        if (!(*it)["explanation"].is_string()) return std::nullopt;
        link.explanation = (*it)["explanation"].get<std::string>();
      }
      if (it->contains("thumb") && !read_opt_text((*it)["thumb"], link.thumb)) return std::nullopt;
      s.note_links[it.key()] = std::move(link);
    }
  }
  if (const auto& scanned = get("links_scanned"); !scanned.is_null()) {
    if (!scanned.is_boolean()) return std::nullopt;
    s.links_scanned = scanned.get<bool>();
  }
  return s;
}

LoadedState load_state(const std::filesystem::path& folder, const std::string& person) {
  LoadedState loaded;
  loaded.person = person;
  // Person and path are set whatever the file holds, so a first sign-in without a file yields an
  // empty state that save_state can write.
  loaded.path = folder / state_file_name(person);
  if (auto bytes = notes::read_whole_file(loaded.path))
    if (auto state = read_state(*bytes)) loaded.state = std::move(*state);
  return loaded;
}

// Sizes and has_value flags go in before the contents; without them, an entry at the end of one
// list could pass for one at the start of the next. A field added to State has to be added here
// too, or a change in it alone would not be saved.
std::uint64_t state_fingerprint(const State& s) {
  Hasher h;
  auto text = [&](const std::string& t) { h.add(std::string_view(t)); };
  auto count = [&](std::size_t n) { h.add(static_cast<std::uint64_t>(n)); };
  auto number = [&](std::int64_t n) { h.add(static_cast<std::uint64_t>(n)); };
  auto optional_text = [&](const std::optional<std::string>& t) {
    h.add(t.has_value());
    if (t) text(*t);
  };
  auto times = [&](const std::map<std::string, std::int64_t>& map) {
    count(map.size());
    for (const auto& [k, v] : map) {
      text(k);
      number(v);
    }
  };
  optional_text(s.user_id);
  count(s.cursors.size());
  for (const auto& [k, v] : s.cursors) {
    text(k);
    text(v);
  }
  count(s.seen.size());
  for (const auto& [kind, map] : s.seen) {
    text(kind);
    // Stands in for the map's entries, so the map needs a new stamp whenever it changes; otherwise
    // save_state would see no change.
    h.add(map.stamp());
  }
  h.add(s.html.stamp());
  h.add(s.html_wanted.stamp());
  h.add(s.synced_at.has_value());
  if (s.synced_at) number(*s.synced_at);
  optional_text(s.diagrams.cursor);
  times(s.diagrams.server);
  count(s.diagrams.pictures.size());
  for (const auto& p : s.diagrams.pictures) text(p);
  count(s.note_links.size());
  for (const auto& [k, v] : s.note_links) {
    text(k);
    text(v.explanation);
    optional_text(v.thumb);
  }
  h.add(s.links_scanned);
  return h.value();
}

void save_state(LoadedState& loaded, bool always) {
  const std::uint64_t now = state_fingerprint(loaded.state);
  if (!always && loaded.saved == now) return;
  make_folder(loaded.path.parent_path());
  if (auto written = write_atomically(loaded.path, state_json(loaded.state, loaded.seen_texts)); !written) {
    framework::log::warn(kTarget, "sync: state not saved: {}", written.error());
    // Forgets the fingerprint, so the next call writes again even if the state has gone back to
    // what was last saved.
    loaded.saved.reset();
    return;
  }
  // Set only after the write has worked, so saved describes what reached the disk.
  loaded.saved = now;
}

// Waits until the lock is free, then holds it for as long as the guard lives. The mutex is not
// recursive, so a thread that still has a guard must not ask for a second one.
RunGuard lock_run() {
  auto& r = run();
  return RunGuard(std::unique_lock(r.mutex), &r.loaded);
}

StatusGuard lock_status() { return StatusGuard(std::unique_lock(status_mutex), &status_value); }

SyncStatus status_snapshot() {
  if (!is_available()) return {};
  // The temporary guard lives until the end of this statement, so the copy is finished before the
  // lock is released.
  return *lock_status();
}

// An absent time or error is sent as null, not left out, so the receiver finds the same keys each
// time.
framework::Json status_json(const SyncStatus& s) {
  Json out = Json::object();
  out["on"] = s.on;
  out["running"] = s.running;
  out["first"] = s.first;
  out["notesTotal"] = s.notes_total;
  out["notesDone"] = s.notes_done;
  out["syncedAt"] = s.synced_at ? Json(*s.synced_at) : Json(nullptr);
  out["error"] = s.error ? Json(*s.error) : Json(nullptr);
  return out;
}

// Works on the status it is given and does not read status_value, so it needs no status lock of
// its own.
void emit_sync_changed(framework::App& app, const SyncStatus& status) {
  app.emit_to("main", "sync-changed", status_json(status));
}

// Empty until set_last_pass_start has been called once since the program started.
std::optional<Instant> last_pass_start() {
  std::lock_guard lock(last_start_mutex);
  return last_start;
}

void set_last_pass_start(Instant at) {
  std::lock_guard lock(last_start_mutex);
  last_start = at;
}

}  // namespace sync_
