/*
 * Loads, changes and saves one settings record as JSON on disk, and runs the side effects its
 * setters have on windows, tray and taskbar. A table ties each JSON key to a record field, and
 * both reading and writing go through it. The first access fills an in-memory cache from the file;
 * later reads copy the cache. A change takes the writer lock, edits a copy, puts it in the cache
 * and then replaces the file, so a failed write leaves the new values in force for this run.
 * Commands parse their arguments and call these operations.
 */
#include "services/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "services/login.hpp"
#include "services/settings_replies.hpp"
#include "store/files.hpp"

namespace settings {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::settings";

using framework::App;
using framework::Json;

// ---- Keys ---------------------------------------------------------------------------------

using Field = std::variant<bool Settings::*, std::optional<std::string> Settings::*,
                           std::uint32_t Settings::*, std::string Settings::*, double Settings::*>;

// The member's type picks the branch in assign and value_of, so a new field of a type already in
// the variant needs a row in the table and no other reading or writing code.
struct Key {
  std::string_view name;
  Field field;
};

// The file's keys in the order they are written.
const Key kKeys[] = {
    {"markWithDrag", &Settings::markWithDrag},
    {"askedAccessibility", &Settings::askedAccessibility},
    {"askShortcut", &Settings::askShortcut},
    {"newNoteShortcut", &Settings::newNoteShortcut},
    {"notchShortcut", &Settings::notchShortcut},
    {"reminderShortcut", &Settings::reminderShortcut},
    {"shortcutsOn", &Settings::shortcutsOn},
    {"loginItemSet", &Settings::loginItemSet},
    {"reminderMinutes", &Settings::reminderMinutes},
    {"snoozeMinutes", &Settings::snoozeMinutes},
    {"syncPerson", &Settings::syncPerson},
    {"pillOn", &Settings::pillOn},
    {"notchSize", &Settings::notchSize},
    {"notchOpen", &Settings::notchOpen},
    {"notchClose", &Settings::notchClose},
    {"notchRemember", &Settings::notchRemember},
    {"notchRoute", &Settings::notchRoute},
    {"notchDot", &Settings::notchDot},
    {"noteSort", &Settings::noteSort},
    {"tourShown", &Settings::tourShown},
    {"autoUpdate", &Settings::autoUpdate},
    {"agentTasksOn", &Settings::agentTasksOn},
    {"notionPageId", &Settings::notionPageId},
    {"notionPageName", &Settings::notionPageName},
    {"autoBackup", &Settings::autoBackup},
    {"backupsToKeep", &Settings::backupsToKeep},
    {"showMenuBarIcon", &Settings::showMenuBarIcon},
    {"dockIcon", &Settings::dockIcon},
    {"reminderBadge", &Settings::reminderBadge},
    {"editorFont", &Settings::editorFont},
    {"editorFontSize", &Settings::editorFontSize},
    {"permResume", &Settings::permResume},
    {"permsCheckedVersion", &Settings::permsCheckedVersion},
    {"explainLevel", &Settings::explainLevel},
    {"askMode", &Settings::askMode},
};
// Must change along with the table. A Settings field without a row is neither written by
// write_json nor read by read_json, so it would be back at its default after a restart.
static_assert(std::size(kKeys) == 35);

// Exact, case-sensitive search. Null means the key is unknown, which read_json skips instead of
// refusing the file.
const Key* find_key(std::string_view name) {
  for (const auto& k : kKeys)
    if (k.name == name) return &k;
  return nullptr;
}

// Stores `v` into the key's field when its JSON type fits; false otherwise.
bool assign(Settings& s, const Key& key, const Json& v) {
  // The visitor is compiled once for each member type in the variant, and each instance keeps just
  // the branch that matches its T.
  return std::visit(
      [&](auto member) -> bool {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, bool>) {
          // JSON types are not converted into one another: 1 or "true" is refused for a boolean
          // key.
          if (!v.is_boolean()) return false;
          s.*member = v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          // Null is legal for the optional texts only. value_of writes it for an empty one, so an
          // unset shortcut survives a save and a load.
          if (v.is_null())
            s.*member = std::nullopt;
          else if (v.is_string())
            s.*member = v.get<std::string>();
          else
            return false;
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (!v.is_string()) return false;
          s.*member = v.get<std::string>();
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          // Only an integer literal: "5.0" and "-1" are refused like "x".
          if (v.is_number_unsigned()) {
            // The unsigned test comes first because is_number_integer holds for unsigned numbers
            // too, and the largest of them do not fit std::int64_t. 4294967295 is stored;
            // 4294967296 is refused instead of wrapping to 0.
            auto n = v.get<std::uint64_t>();
            if (n > std::numeric_limits<std::uint32_t>::max()) return false;
            s.*member = static_cast<std::uint32_t>(n);
          } else if (v.is_number_integer()) {
            // Both bounds are tested before the cast, since -1 would otherwise turn into
            // 4294967295.
            auto n = v.get<std::int64_t>();
            if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return false;
            s.*member = static_cast<std::uint32_t>(n);
          } else {
            return false;
          }
        } else {
          // Stops the build when a new type joins Field without a branch of its own.
          static_assert(std::is_same_v<T, double>);
          // Whole numbers are welcome here: 14 and 14.0 both store 14.0.
          if (!v.is_number()) return false;
          double d = v.get<double>();
          // A number that is not finite would be dumped as null, which the line above refuses at
          // the next read, and one refused value refuses the whole file.
          if (!std::isfinite(d)) return false;
          s.*member = d;
        }
        return true;
      },
      key.field);
}

Json value_of(const Settings& s, const Key& key) {
  return std::visit(
      [&](auto member) -> Json {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          const auto& o = s.*member;
          // An empty optional becomes an explicit null, not a missing key, so the written file
          // holds every key of the table.
          return o ? Json(*o) : Json(nullptr);
        } else {
          return Json(s.*member);
        }
      },
      key.field);
}

// Changes only the letters A to Z, whatever the locale is: " Kid\n" becomes "kid", and bytes
// outside ASCII pass through as they are.
std::string trimmed_lower(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Exact match with no trimming or case folding: "Large" is not found in {"compact", "large"}. The
// list's length is deduced from the array.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// ---- The store ------------------------------------------------------------------------------

struct Store {
  // Guards only the copies in and out (and the first read of the file).
  std::mutex cache_mutex;
  // Empty until the first load or save, and again after reset_cache.
  std::optional<Settings> cache;
  // What the first read found, kept for the writes: whether settings.json was a link whose
  // target read as a settings record (only then is a write taken through the link), and,
  // when a file that did not read could not be set aside, why the file must not be written.
  bool link_read = false;
  std::optional<std::string> keep_off;
  // Held by a writer across its load, change and save, and across the file write, so that
  // two setters never lose each other's change and the file follows the cache in order.
  std::mutex writer_mutex;
};

// A function-local static is built on the first call, and the language makes that thread-safe, so
// the locks exist before any thread can use them.
Store& store() {
  static Store s;
  return s;
}

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             platform::clock().wall().time_since_epoch())
      .count();
}

// The file's bytes, or why it does not read: nothing there at all (ENOENT) gives an empty
// error. Whatever kind of thing is at the path, reading it neither blocks nor throws: a
// folder, a pipe or a device (also behind a link) is reported as not a file.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  // O_NONBLOCK lets the opening of a pipe without a writer return at once, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A link whose target is missing ends here as well; first_read tells the two cases apart with
    // its own link check.
    if (errno == ENOENT) return std::unexpected(std::string());
    return std::unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very thing that is read below,
  // with links already followed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a file"));
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal arrived before any data did, so the read is repeated. Any other error drops the
    // text gathered so far, and a partial file is never returned.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is taken before close, which may change errno.
      std::string err = std::strerror(errno);
      ::close(fd);
      return std::unexpected(err);
    }
    // Zero bytes mean the end of the file. An empty file is therefore a success with empty text,
    // which read_json refuses, so it is set aside as a bad record and not treated as absent.
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The first read of settings.json, under the cache lock. A file that does not read as a
// record counts as absent (the defaults), but it is what the user had: it goes aside as
// "settings.json.bad-<unix seconds>" before any write, so that the next save cannot destroy
// it. Also removes "settings.json.tmp", what a killed write leaves behind.
Settings first_read(App& app) {
  auto& st = store();
  // Both notes start afresh because reset_cache clears only the cache, and this function may then
  // run again.
  st.link_read = false;
  st.keep_off.reset();
  auto path = settings_path(app);
  // Without a path the settings live in memory only, starting from the defaults.
  if (!path) return Settings{};
  namespace fs = std::filesystem;
  {
    const fs::path temp = path->string() + ".tmp";
    std::error_code ec;
    // symlink_status does not follow links, so only a regular file of this name is removed, never
    // a link or a folder. A failed removal is ignored and does not stop the read.
    const auto kind = fs::symlink_status(temp, ec);
    if (!ec && fs::is_regular_file(kind) && fs::remove(temp, ec))
      framework::log::info(kTarget, "settings: removed {} left by a stopped write",
                           temp.filename().string());
  }
  std::error_code ec;
  // Has to be asked separately, because read_file follows links and its result does not show
  // whether there was one.
  const bool is_link = fs::is_symlink(fs::symlink_status(*path, ec));
  auto text = read_file(*path);
  if (!text && text.error().empty() && !is_link) return Settings{};  // no file yet
  std::string why;
  if (text) {
    if (auto parsed = read_json(*text)) {
      // The only place where writing through a link gets allowed: the target has just proved to be
      // a settings record.
      st.link_read = is_link;
      return std::move(*parsed);
    }
    why = "not a settings record";
  } else {
    // An empty error can only belong to a link here, since the plain missing file has already
    // returned above.
    why = text.error().empty() ? "a link to nothing" : text.error();
  }
  framework::log::warn(kTarget, "settings: settings.json could not be read ({}); using the defaults",
                       why);
  if (auto aside = sync_::set_aside(*path, unix_seconds())) {
    framework::log::warn(kTarget, "settings: the unreadable settings.json is kept as {}",
                         aside->filename().string());
  } else {
    framework::log::warn(kTarget, "settings: could not keep settings.json aside ({})",
                         aside.error());
    // Stays set for as long as this cache does, so each save_locked refuses to write over the file
    // still at the path.
    st.keep_off = fmt::format("{} could not be read and could not be set aside", path->string());
  }
  return Settings{};
}

// Fills the cache from the file the first time; the cache lock is held.
const Settings& cached(App& app) {
  auto& st = store();
  // The defaults that follow a failed read are cached too, so a bad file is handled once and not
  // at each load. The returned reference may be used only while the cache lock is held.
  if (!st.cache) st.cache = first_read(app);
  return *st.cache;
}

// The file the record is written to: settings.json itself or, when it is a symbolic link
// whose target read as the settings record, the file the link leads to, so that the link
// stays (a settings file kept elsewhere and linked in keeps working). Any other link is
// replaced by the file itself: a link to a file that was not ours is never written through.
// A file that is not writable is left alone: the user made it read-only, and replacing it
// would undo that. The error says which it was.
std::expected<std::filesystem::path, std::string> write_target(const std::filesystem::path& path,
                                                               bool through_links) {
  namespace fs = std::filesystem;
  fs::path target = path;
  // With through_links false the loop does not run at all: target stays the path of the link
  // itself, and the write then replaces the link.
  for (int hops = 0; through_links; ++hops) {
    std::error_code ec;
    const auto st = fs::symlink_status(target, ec);
    if (ec || !fs::is_symlink(st)) break;
    // Ends a circle such as a to b to a. Up to 40 links are followed; if the path reached then is
    // still a link, the write is refused.
    if (hops == 40) return std::unexpected(fmt::format("{} links to itself", path.string()));
    auto next = fs::read_symlink(target, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", target.string(), ec.message()));
    // A relative link counts from the folder that holds it, not from the working directory:
    // /a/settings.json leading to ../b/s.json gives /a/../b/s.json.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  std::error_code ec;
  const auto st = fs::symlink_status(target, ec);
  // Nothing at the target passes, since the write will create the file. A link still standing here
  // passes too, because it is meant to be replaced.
  if (!ec && fs::exists(st) && !fs::is_symlink(st)) {
    if (!fs::is_regular_file(st))
      return std::unexpected(fmt::format("{} is not a file", target.string()));
    // The mode counts even where the user could write anyway (root).
    const bool writable = (st.permissions() & fs::perms::owner_write) != fs::perms::none &&
                          ::access(target.c_str(), W_OK) == 0;
    if (!writable) return std::unexpected(fmt::format("{} is read-only", target.string()));
  }
  return target;
}

// True when the file holds the record afterwards (or there is no file to write).
bool save_locked(App& app, const Settings& s) {
  // The caller must hold writer_mutex and must not hold cache_mutex, which is locked below and is
  // not recursive.
  bool through_links = false;
  std::optional<std::string> keep_off;
  {
    // This lock covers only the block, so load() on another thread does not wait for the folder,
    // the text or the file write that follow.
    std::lock_guard lock(store().cache_mutex);
    (void)cached(app);  // the file is looked at (and set aside when bad) before it is written
    // Set before any step that can fail, so the new record is in force even when one of the
    // returns below reports false.
    store().cache = s;
    through_links = store().link_read;
    keep_off = store().keep_off;
  }
  auto path = settings_path(app);
  if (!path) return true;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) {
    framework::log::warn(kTarget, "settings: not saved: {}", ec.message());
    return false;
  }
  std::string text;
  // The full text is built before the file is touched, so a record that cannot be turned into JSON
  // leaves the old file as it was.
  if (auto written = write_json(s, text); !written) {
    framework::log::warn(kTarget, "settings: not saved: {}", written.error());
    return false;
  }
  // The file that could not be read is still in place, and writing now would destroy what the user
  // had.
  if (keep_off) {
    framework::log::warn(kTarget, "settings: not saved: {}", *keep_off);
    return false;
  }
  auto target = write_target(*path, through_links);
  if (!target) {
    framework::log::warn(kTarget, "settings: not saved: {}", target.error());
    return false;
  }
  if (auto replaced = sync_::write_atomically(*target, text); !replaced) {
    framework::log::warn(kTarget, "settings: not saved: {}", replaced.error());
    return false;
  }
  return true;
}

// Null when no Effects instance is registered. Callers test the pointer and then the function they
// need, because calling an empty std::function throws.
Effects* effects(App& app) { return app.try_state<Effects>(); }

// ---- Page records ---------------------------------------------------------------------------

// What the JSON reader names a value it did not expect.
std::string found_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      // Invalid UTF-8 is replaced, not thrown on as dump does by default, so that building an
      // error message cannot itself fail that way. The indent of -1 keeps the text on one line.
      return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// For the number 5 where a boolean is wanted this gives: invalid type: integer `5`, expected a
// boolean.
std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(v), expected);
}

// The pointer leads into `record` and is valid only while that object lives unchanged. The parse
// functions make sure that the value is an object before they come here.
std::expected<const Json*, std::string> field(const Json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return &*it;
}

std::expected<bool, std::string> bool_field(const Json& record, std::string_view key) {
  auto v = field(record, key);
  if (!v) return std::unexpected(v.error());
  // A key that is present with null gets this type error, not the missing-field one.
  if (!(*v)->is_boolean()) return std::unexpected(invalid_type(**v, "a boolean"));
  return (*v)->get<bool>();
}

std::expected<std::string, std::string> text_field(const Json& record, std::string_view key) {
  auto v = field(record, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(invalid_type(**v, "a string"));
  return (*v)->get<std::string>();
}

std::expected<double, std::string> number_field(const Json& record, std::string_view key) {
  auto v = field(record, key);
  if (!v) return std::unexpected(v.error());
  // Any JSON number will do, so a page may send 14 or 14.0. The range is left to
  // normalize_editor_font.
  if (!(*v)->is_number()) return std::unexpected(invalid_type(**v, "f64"));
  return (*v)->get<double>();
}

std::expected<std::uint32_t, std::string> whole_field(const Json& record, std::string_view key) {
  auto v = field(record, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  // 4294967295 passes. 4294967296 falls through to the invalid value message below, because
  // is_number_integer holds for unsigned numbers too.
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(j.get<std::uint64_t>());
  // A zero may be stored as a signed number, for example when parsed from -0, and would otherwise
  // be reported as out of range.
  if (j.is_number_integer() && j.get<std::int64_t>() == 0) return 0u;
  if (j.is_number_integer())
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", j.dump()));
  // Fractions and other types end here: 5.0 gives invalid type: floating point `5.0`, expected
  // u32.
  return std::unexpected(invalid_type(j, "u32"));
}

}  // namespace

// ---- Readers of text keys -------------------------------------------------------------------

ExplainLevel explain_level(const Settings& s) {
  // The cleaned text is used for matching only; the stored text keeps its spelling.
  auto t = trimmed_lower(s.explainLevel);
  if (t == "kid") return ExplainLevel::Kid;
  if (t == "expert") return ExplainLevel::Expert;
  return ExplainLevel::Normal;
}

AskMode ask_mode(const Settings& s) {
  auto t = trimmed_lower(s.askMode);
  if (t == "visual") return AskMode::Visual;
  if (t == "text") return AskMode::Text;
  return AskMode::Auto;
}

// The text that set_explain_level stores; explain_level reads each of the three back as the same
// level.
std::string_view explain_level_key(ExplainLevel level) {
  switch (level) {
    case ExplainLevel::Kid: return "kid";
    case ExplainLevel::Expert: return "expert";
    default: return "normal";
  }
}

std::string_view explain_level_name(ExplainLevel level) {
  switch (level) {
    case ExplainLevel::Kid: return "Kid";
    case ExplainLevel::Expert: return "Expert";
    default: return "Normal";
  }
}

// ---- The file's text ------------------------------------------------------------------------

std::expected<void, std::string> write_json(const Settings& s, std::string& out) {
  Json j = Json::object();
  for (const auto& k : kKeys) j[std::string(k.name)] = value_of(s, k);
  try {
    // dump throws when a text is not valid UTF-8. The exception ends here as an error value, and
    // `out` then keeps its former content.
    out = j.dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::optional<Settings> read_json(std::string_view text) {
  // The parser itself would keep the last of two equal keys; the whole file must be refused.
  bool duplicate = false;
  // Collects known and unknown names alike, so an unknown key given twice refuses the file as
  // well.
  std::set<std::string> seen;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means the keys of the outermost object. In {"pillOn":true,"pillOn":false} the second
    // insert fails and sets the flag; keys repeated inside a nested value are not looked at.
    if (event == Json::parse_event_t::key && depth == 1 &&
        !seen.insert(parsed.get<std::string>()).second)
      duplicate = true;
    // True keeps the element. The callback only watches and leaves the result of the parse alone.
    return true;
  };
  // A syntax error becomes a discarded value, so that the next line can refuse all the cases in
  // one test.
  Json j = framework::json::parse(text, watch).value_or(Json::value_t::discarded);
  if (j.is_discarded() || duplicate || !j.is_object()) return std::nullopt;
  // Starting from the defaults is what gives missing keys their value. One unfit value below gives
  // up the whole record, so a half-read one is never returned.
  Settings s;
  for (const auto& [name, value] : j.items()) {
    const Key* key = find_key(name);
    if (key && !assign(s, *key, value)) return std::nullopt;
  }
  return s;
}

// ---- The store ------------------------------------------------------------------------------

std::optional<std::filesystem::path> settings_path(App& app) {
  // None makes the store memory-only: first_read gives the defaults, and save_locked reports
  // success without writing.
  if (selftest::active()) return std::nullopt;
  const auto& identifier = app.context().config.identifier;
  if (identifier.empty()) return std::nullopt;
  return platform::paths::data_dir(identifier) / "settings.json";
}

Settings load(App& app) {
  auto& st = store();
  std::lock_guard lock(st.cache_mutex);
  // cached returns a reference into the shared record; the copy for the caller is made before the
  // lock is released.
  return cached(app);
}

void save(App& app, const Settings& s) {
  std::lock_guard writer(store().writer_mutex);
  // The result is dropped because save_locked has already logged the reason for a failure.
  save_locked(app, s);
}

Settings update(App& app, const std::function<void(Settings&)>& change) {
  // Held while `change` runs, and it is not recursive: `change` must not call save, update or
  // another setter, or the thread waits for itself. Calling load() there is fine and still shows
  // the old record.
  std::lock_guard writer(store().writer_mutex);
  Settings s = load(app);
  change(s);
  save_locked(app, s);
  // Returned whether or not the file was written; update_saved is the variant that tells.
  return s;
}

std::pair<Settings, bool> update_saved(App& app, const std::function<void(Settings&)>& change) {
  std::lock_guard writer(store().writer_mutex);
  Settings s = load(app);
  change(s);
  bool saved = save_locked(app, s);
  return {s, saved};
}

std::optional<Settings> update_if(App& app, const std::function<bool(Settings&)>& change) {
  std::lock_guard writer(store().writer_mutex);
  Settings s = load(app);
  // The edits were made on a local copy, so a false result discards them and leaves both cache and
  // file untouched.
  if (!change(s)) return std::nullopt;
  save_locked(app, s);
  return s;
}

void reset_cache() {
  // Takes both locks, so it waits for a writer at work and cannot clear the cache between that
  // writer's load and save.
  std::scoped_lock lock(store().writer_mutex, store().cache_mutex);
  store().cache.reset();
}

void set_explain_level(App& app, ExplainLevel level) {
  update_if(app, [level](Settings& s) {
    // Compares the level as read, not the text: a stored " KID " already counts as Kid and is not
    // rewritten.
    if (explain_level(s) == level) return false;
    s.explainLevel = std::string(explain_level_key(level));
    return true;
  });
}

void mark_login_item_set(App& app) {
  update(app, [](Settings& s) { s.loginItemSet = true; });
}

// ---- Presence, editor font, reminders, notch ----------------------------------------------

EditorFont normalize_editor_font(std::string_view style, double size) {
  EditorFont f;
  f.style = listed(kEditorFontStyles, style) ? std::string(style) : "system";
  // The range is tested before rounding: 31.5 becomes 32, but 8.6 becomes 14 and not 9, and 32.4
  // becomes 14 as well.
  f.size = (std::isfinite(size) && size >= 9 && size <= 32) ? std::round(size) : 14.0;
  return f;
}

Json prefs_json(const Prefs& p) {
  Json j = Json::object();
  // The pages' name for this value differs from the file's key, which is showMenuBarIcon.
  j["menuBarIcon"] = p.menuBarIcon;
  j["dockIcon"] = p.dockIcon;
  j["reminderBadge"] = p.reminderBadge;
  return j;
}

Json editor_font_json(const EditorFont& f) {
  Json j = Json::object();
  j["style"] = f.style;
  j["size"] = std::isfinite(f.size) ? Json(f.size) : Json(nullptr);
  return j;
}

Json reminder_prefs_json(const ReminderPrefs& p) {
  Json j = Json::object();
  j["defaultMinutes"] = p.defaultMinutes;
  j["snoozeMinutes"] = p.snoozeMinutes;
  return j;
}

// Filled by position, so the order must follow the declaration of Prefs.
Prefs prefs_of(const Settings& s) { return {s.showMenuBarIcon, s.dockIcon, s.reminderBadge}; }

// Both members have the same type, so swapping them here would compile without a complaint.
ReminderPrefs reminder_prefs_of(const Settings& s) { return {s.reminderMinutes, s.snoozeMinutes}; }

std::expected<Prefs, std::string> parse_prefs(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Prefs"));
  // Fields are read in a fixed order and the first failure is returned, so the page hears of one
  // problem at a time. The dock text is taken as it is; set_presence_prefs checks it against the
  // list.
  auto menu = bool_field(value, "menuBarIcon");
  if (!menu) return std::unexpected(menu.error());
  auto dock = text_field(value, "dockIcon");
  if (!dock) return std::unexpected(dock.error());
  auto badge = bool_field(value, "reminderBadge");
  if (!badge) return std::unexpected(badge.error());
  return Prefs{*menu, *dock, *badge};
}

std::expected<EditorFont, std::string> parse_editor_font(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct EditorFont"));
  auto style = text_field(value, "style");
  if (!style) return std::unexpected(style.error());
  auto size = number_field(value, "size");
  if (!size) return std::unexpected(size.error());
  return EditorFont{*style, *size};
}

std::expected<ReminderPrefs, std::string> parse_reminder_prefs(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Prefs"));
  // Accepts any 32-bit value; set_reminder_prefs brings it into range afterwards.
  auto def = whole_field(value, "defaultMinutes");
  if (!def) return std::unexpected(def.error());
  auto snooze = whole_field(value, "snoozeMinutes");
  if (!snooze) return std::unexpected(snooze.error());
  return ReminderPrefs{*def, *snooze};
}

void set_pill_on(App& app, bool on) {
  // The record is changed first, so a load() made by the window callback already sees the new
  // value.
  update(app, [on](Settings& s) { s.pillOn = on; });
  if (auto* fx = effects(app); fx && fx->pill_create_windows) fx->pill_create_windows(app);
}

void apply_notch_settings(App& app, const NotchChange& c) {
  update(app, [&c](Settings& s) {
    // A value outside its list is dropped without a word; the others still apply.
    if (c.size && listed(kNotchSizes, *c.size)) s.notchSize = *c.size;
    // An absent option leaves its setting as it was, so a page can send just the value that
    // changed.
    if (c.open && listed(kNotchOpens, *c.open)) s.notchOpen = *c.open;
    if (c.close && listed(kNotchCloses, *c.close)) s.notchClose = *c.close;
    if (c.remember) s.notchRemember = *c.remember;
    if (c.dot) s.notchDot = *c.dot;
    if (c.sort && listed(kNoteSorts, *c.sort)) s.noteSort = *c.sort;
  });
  // Reached after update has released the writer lock, so the callbacks below may use the setters
  // themselves.
  auto* fx = effects(app);
  if (!fx) return;
  // Without a pill_is_open callback the pill counts as closed and is laid out again.
  bool open = fx->pill_is_open && fx->pill_is_open(app);
  if (!open && fx->pill_layout_windows) fx->pill_layout_windows(app);
  // Sent whether the pill is open or closed, and also when every given value was dropped.
  if (fx->pill_setup_info) app.emit_to("pill", "pill-settings", fx->pill_setup_info(app));
}

void set_agent_tasks(App& app, bool on) {
  update(app, [on](Settings& s) { s.agentTasksOn = on; });
}

Json set_auto_update(App& app, bool on) {
  update(app, [on](Settings& s) { s.autoUpdate = on; });
  if (auto* fx = effects(app); fx && fx->updater_status) return fx->updater_status(app);
  // Becomes JSON null, the reply when there is no updater callback.
  return nullptr;
}

Prefs presence_prefs(App& app) { return prefs_of(load(app)); }

Prefs set_presence_prefs(App& app, const Prefs& prefs) {
  // An unknown policy falls back to "always", so a mistyped value cannot hide the entry.
  std::string dock = listed(kDockPolicies, prefs.dockIcon) ? prefs.dockIcon : "always";
  update(app, [&](Settings& s) {
    s.dockIcon = dock;
    s.showMenuBarIcon = prefs.menuBarIcon;
    s.reminderBadge = prefs.reminderBadge;
  });
  show_menu_bar_icon(app, prefs.menuBarIcon);
  auto* fx = effects(app);
  // One of the two paths always requests the dock policy, and both come after the update, since
  // apply_dock_policy reads the policy back through load().
  if (fx && fx->schedule_dock_policy)
    fx->schedule_dock_policy(app);
  else
    app.post([&app] { apply_dock_policy(app); });
  if (fx && fx->request_menu_rebuild) fx->request_menu_rebuild();
  // Read back from the cache, so the reply shows the corrected dock value and any change another
  // setter made in between.
  return prefs_of(load(app));
}

EditorFont editor_font(App& app) {
  auto s = load(app);
  // The file's values are checked only for their JSON type, so a size of 200 edited in by hand is
  // still cached and is turned into 14 here.
  return normalize_editor_font(s.editorFont, s.editorFontSize);
}

EditorFont set_editor_font(App& app, const EditorFont& font) {
  // The same cleaned values are stored, sent to the pages and returned, so these three cannot
  // differ.
  EditorFont f = normalize_editor_font(font.style, font.size);
  update(app, [&f](Settings& s) {
    s.editorFont = f.style;
    s.editorFontSize = f.size;
  });
  app.emit("editor-font", editor_font_json(f));
  return f;
}

std::expected<ReminderPrefs, std::string> set_reminder_prefs(App& app,
                                                             const ReminderPrefs& prefs) {
  auto [s, saved] = update_saved(app, [&prefs](Settings& s) {
    // Only an upper limit is needed for an unsigned value: 0 stays 0 and 2000 becomes 1439.
    s.reminderMinutes = std::min<std::uint32_t>(prefs.defaultMinutes, 1439);
    // Zero is raised to 1 and 5000 is lowered to 1440.
    s.snoozeMinutes = std::clamp<std::uint32_t>(prefs.snoozeMinutes, 1, 1440);
  });
  // The new values hold for this run either way; the page learns they will not last.
  if (!saved) return std::unexpected(std::string("The reminder settings could not be saved."));
  return reminder_prefs_of(s);
}

void show_menu_bar_icon(App& app, bool visible) {
  // Changes only what is on screen. Storing the choice is up to the caller, as set_presence_prefs
  // does before it calls this.
  if (auto* fx = effects(app); fx && fx->show_menu_bar_icon) fx->show_menu_bar_icon(app, visible);
}

// ---- Taskbar entry ------------------------------------------------------------------------

bool dock_icon_shown(std::string_view dock_icon, bool main_or_tour_open) {
  if (dock_icon == "whileOpen") return main_or_tour_open;
  // Any text other than "never" and "whileOpen" shows the entry, including one from a hand-edited
  // file. The match is exact, so "Never" shows it too.
  return dock_icon != "never";
}

void apply_dock_policy(App& app) {
  // Window state may be touched on the main thread only, so a call from elsewhere returns without
  // any effect.
  if (!app.is_main_thread()) return;
  auto s = load(app);
  static constexpr const char* kLabels[] = {"main", "tour"};
  bool open = false;
  for (const char* label : kLabels) {
    auto w = app.window(label);
    // A minimized window is still in use, and without its taskbar entry the user could lose the
    // way back to it. A label without a window is passed over.
    if (w && (w->is_visible() || w->is_minimized())) {
      open = true;
      break;
    }
  }
  // The decision is made once for both windows: with "whileOpen", an open tour window gives the
  // main window its entry as well.
  bool shown = dock_icon_shown(s.dockIcon, open);
  // The hint is cheap to repeat: the window system ignores a value already in force.
  for (const char* label : kLabels)
    if (auto w = app.window(label)) w->set_skip_taskbar(!shown);
}

// ---- Start-up job ---------------------------------------------------------------------------

void first_launch_tour(App& app, const std::function<void(App&)>& open_tour) {
  if (selftest::active()) return;
  // Saved before the tour opens, so a program that stops during the tour has already recorded it
  // as shown. The flag is set here but not tested.
  update(app, [](Settings& s) { s.tourShown = true; });
  if (open_tour) app.on_main([&] { open_tour(app); });
}

// ---- Commands -------------------------------------------------------------------------------

void register_commands(lib::Commands& commands) {
  using framework::CommandResult;
  using framework::Invoke;
  using lib::Args;

  commands.immediate("set_pill_on", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    set_pill_on(app, a.boolean("on"));
    return nullptr;
  });
  commands.immediate("set_notch", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    // Filled by position in the order of NotchChange: four texts, then two flags. Mixing up two of
    // the same type would still compile.
    apply_notch_settings(app, NotchChange{a.optional_text("size"), a.optional_text("open"),
                                          a.optional_text("close"), a.optional_text("sort"),
                                          a.optional_bool("remember"), a.optional_bool("dot")});
    return nullptr;
  });
  commands.immediate("set_agent_tasks",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       set_agent_tasks(app, a.boolean("on"));
                       return nullptr;
                     });
  commands.immediate("set_auto_update",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       // The status may be null here, when set_auto_update found no updater
                       // callback.
                       return ipc::respond_update_status(set_auto_update(app, a.boolean("on")));
                     });
  commands.immediate("presence_prefs", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return ipc::respond_presence_prefs(presence_prefs(app));
  });
  commands.immediate("set_presence_prefs",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       auto prefs = parse_prefs(a.json("prefs"));
                       // A record that does not parse is reported as an error of the "prefs"
                       // argument, before anything is stored or shown.
                       if (!prefs) return std::unexpected(a.invalid("prefs", prefs.error()));
                       return ipc::respond_presence_prefs(set_presence_prefs(app, *prefs));
                     });
  commands.immediate("editor_font", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return ipc::respond_editor_font(editor_font(app));
  });
  commands.immediate("set_editor_font",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       auto font = parse_editor_font(a.json("font"));
                       // Only a missing field or a wrong type fails here; an unknown style or a
                       // size out of range is corrected by set_editor_font.
                       if (!font) return std::unexpected(a.invalid("font", font.error()));
                       return ipc::respond_editor_font(set_editor_font(app, *font));
                     });
  commands.immediate("set_reminder_prefs",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       auto prefs = parse_reminder_prefs(a.json("prefs"));
                       if (!prefs) return std::unexpected(a.invalid("prefs", prefs.error()));
                       auto saved = set_reminder_prefs(app, *prefs);
                       // A failed save becomes the command's error, although the new minutes are
                       // already in the cache.
                       if (!saved) return std::unexpected(saved.error());
                       return ipc::respond_reminder_prefs(*saved);
                     });
  commands.immediate("login_item", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return Json(login::start_at_login_enabled(app));
  });
  commands.immediate("set_login_item",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       auto on = login::set_start_at_login(app, a.boolean("on"));
                       if (!on) return std::unexpected(on.error());
                       // Replies with the state that the login call returned, not with the one the
                       // page asked for.
                       return Json(*on);
                     });
}

}  // namespace settings
