/*
 * Reads the catalogue of ready-made models and plays one of them on the stage. Catalogue text goes
 * through parse_catalog and parse_line into LibraryEntry values, which list_json hands to the page
 * and scene_script turns into a script of steps. open ties it together: it finds the entry, writes
 * the script, clears the screen, prepares the panel and then shows the script. The helpers at the
 * top work on UTF-8 text and on quoting it for the script.
 */
#include "library/library.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>

#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/panel.hpp"
#include "framework/utf8.hpp"
#include "marking/mark.hpp"

namespace library {
namespace {

using framework::Json;

constexpr std::size_t kMaxIdLength = 60;

// Only ASCII letters, digits, "-" and "_" pass, so an id holds no quote, space or bracket and can
// stand as it is between the quotes in model_sentence. The length limit counts bytes, which are
// characters here.
bool is_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// The white space trimmed from catalogue texts: ASCII and Unicode white space alike.
std::string trimmed(std::string_view text) { return std::string(framework::utf8::trim(text)); }

// The first code point of UTF-8 text and its length in bytes; none for empty text or text
// that does not start with a well-formed character.
struct First {
  UChar32 c;
  std::size_t bytes;
};
std::optional<First> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A UTF-8 character takes at most four bytes, so looking at eight never cuts the first one
  // short, and the cast to 32 bits cannot overflow on a long text.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 8));
  std::int32_t at = 0;
  UChar32 c = 0;
  // Moves at past the character read and leaves c negative when the bytes are ill-formed.
  U8_NEXT(text.data(), at, length, c);
  if (c < 0) return std::nullopt;
  return First{c, static_cast<std::size_t>(at)};
}

// The first character replaced by its full upper- or lower-case form ("ß" becomes "SS").
std::string map_first(std::string_view text, bool upper) {
  const auto first = first_char(text);
  if (!first) return std::string(text);
  // The root locale keeps the result the same whatever language the system runs in; under Turkish
  // rules "i" would get a dotted capital. The mapped form may differ in length from the original,
  // so the text is rebuilt instead of changed in place.
  icu::UnicodeString mapped(first->c);
  if (upper)
    mapped.toUpper(icu::Locale::getRoot());
  else
    mapped.toLower(icu::Locale::getRoot());
  std::string out;
  mapped.toUTF8String(out);
  out.append(text.substr(first->bytes));
  return out;
}

// A JavaScript string literal, written as JSON writes a string; "" when the text cannot be
// written (it is not UTF-8).
std::string literal(std::string_view text) {
  try {
    // The JSON escapes keep a quote or backslash in a catalogue text from ending the literal early
    // and spilling into the script.
    return Json(std::string(text)).dump();
  } catch (const Json::exception&) {
    return "\"\"";
  }
}

bool ends_in_digit(std::string_view text) { return !text.empty() && text.back() >= '0' && text.back() <= '9'; }

}  // namespace

std::optional<std::string> read_engine_asset(framework::App& app, std::string_view path) {
  const auto& assets = app.context().assets;
  if (!assets) return std::nullopt;
  return assets->get("engine/" + std::string(path));
}

// For example "heart (the human heart (four chambers), a small part): part_aorta, valve" gives the
// id "heart", the name "the human heart", the detail "four chambers" and the parts "part_aorta"
// and "valve".
std::optional<LibraryEntry> parse_line(std::string_view line) {
  const auto open = line.find(" (");
  if (open == std::string_view::npos) return std::nullopt;
  LibraryEntry entry;
  entry.id = std::string(line.substr(0, open));
  if (!is_id(entry.id)) return std::nullopt;
  // The colon and space belong to the match, so a bracket closed inside the description does not
  // end it. A line without them is skipped, even if its id is good.
  const auto close = line.find("): ", open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view description = line.substr(open + 2, close - open - 2);
  std::string_view rest = line.substr(close + 3);
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma this takes the whole rest, and the loop ends after it. Empty pieces
    // are dropped, so "a,, b" gives two parts.
    auto part = trimmed(rest.substr(0, comma));
    if (!part.empty()) entry.parts.push_back(std::move(part));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (const auto small = description.find(", a small part"); small != std::string_view::npos)
    description = description.substr(0, small);
  const std::string text = trimmed(description);
  if (const auto inner = text.find(" ("); inner != std::string::npos) {
    entry.name = trimmed(std::string_view(text).substr(0, inner));
    std::string_view detail = std::string_view(text).substr(inner + 2);
    if (detail.ends_with(')')) detail.remove_suffix(1);
    entry.detail = trimmed(detail);
  } else {
    entry.name = text;
  }
  // An empty description, as in "red_cell (): a", leaves no name, so the id supplies one: "Red
  // cell".
  if (entry.name.empty()) entry.name = display_name(entry.id);
  return entry;
}

std::vector<LibraryEntry> parse_catalog(std::string_view text) {
  std::vector<LibraryEntry> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = parse_line(line)) out.push_back(std::move(*entry));
    // A last line without a line feed has been parsed by now; there is nothing left to step over.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<LibraryEntry> library_list(framework::App& app) {
  const auto text = read_engine_asset(app, kCatalogPath);
  if (!text) return {};
  return parse_catalog(*text);
}

Json list_json(const std::vector<LibraryEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) {
    Json parts = Json::array();
    for (const auto& p : e.parts) parts.push_back(p);
    out.push_back(Json{{"id", e.id}, {"name", e.name}, {"detail", e.detail}, {"parts", std::move(parts)}});
  }
  return out;
}

std::string display_name(std::string_view text) {
  // Only one prefix goes, and only at the front: "part_left_atrium" becomes "Left atrium".
  if (text.size() >= 5 && text.starts_with("part_")) text.remove_prefix(5);
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '_' || c == '-'; }, ' ');
  return map_first(spaced, true);
}

std::string caption(const LibraryEntry& entry) {
  if (entry.detail.empty()) return std::string(kTurnSentence);
  return map_first(entry.detail, true) + ". " + std::string(kTurnSentence);
}

std::vector<std::string> chosen_parts(const LibraryEntry& entry) {
  std::vector<std::string> out;
  for (const auto& part : entry.parts) {
    // Parts skipped for their final digit do not use up the limit, since it counts the parts taken
    // so far.
    if (out.size() == kMaxPartSteps) break;
    if (!ends_in_digit(part)) out.push_back(part);
  }
  return out;
}

std::string scene_script(const LibraryEntry& entry) {
  // Catalogue texts enter the script only as quoted literals. The id and the raw part names serve
  // as focus targets, while display_name shapes just the titles, so the targets still match the
  // catalogue's spelling.
  const std::string name = literal(entry.name), id = literal(entry.id);
  std::string out;
  out += "bl.title(" + name + ");\n";
  out += "bl.model(" + id + ", { label: " + name + " });\n";
  out += "bl.step({ title: " + name + ", caption: " + literal(caption(entry)) + ", focus: [" + id +
         "], view: 'iso' });\n";
  for (const auto& part : chosen_parts(entry)) {
    const std::string q = literal(part);
    out += "bl.step({ title: " + literal(display_name(part)) + ", caption: '', focus: [" + q +
           "], labels: [" + q + "] });\n";
  }
  return out;
}

std::string model_sentence(const LibraryEntry& entry) {
  return "The person has the ready-made 3D model \"" + entry.id + "\" (" + entry.name +
         ") open from the library and asks about it.";
}

std::string placeholder(const LibraryEntry& entry) {
  std::string name = entry.name;
  if (const auto first = first_char(name)) {
    const auto second = first_char(std::string_view(name).substr(first->bytes));
    // A lower-case second letter marks an ordinary word: "Heart" becomes "heart", but "DNA" keeps
    // its capital because "N" follows. A name of one character stays as it is.
    if (second && u_islower(second->c)) name = map_first(name, false);
  }
  return "Ask about the " + name;
}

std::expected<void, std::string> open(framework::App& app, std::string_view id) {
  std::optional<LibraryEntry> found;
  for (auto& e : library_list(app))
    if (e.id == id) {
      // The list is a fresh one made for this call, so the entry can be moved out of it.
      found = std::move(e);
      break;
    }
  if (!found) return std::unexpected(std::string(kNotInLibrary));
  // The lookup and the script come before the first change to the screen, so an unknown id leaves
  // everything as it was.
  const std::string script = scene_script(*found);

  // The stage takes the screen: nothing of an earlier ask stays in front of it.
  mark::hide_window(app, std::nullopt);
  card::reset(app);
  if (auto window = app.window("card")) window->hide();
  if (auto window = app.window("main")) window->minimize();

  explain::prepare_panel(app, "", std::nullopt, std::nullopt, std::nullopt, model_sentence(*found));
  const std::string hint = placeholder(*found);
  panel::update(app, [&](panel::PanelPayload& p) { p.placeholder = hint; });
  {
    // The lock covers just the flag and is released before show_asking runs.
    auto& st = explain::get_state(app);
    std::lock_guard lock(st.mutex);
    st.wants_3d = true;
  }
  explain::show_asking(app, script, true, explain::Source{}, std::nullopt, false, "library");
  return {};
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  commands.immediate("library_list", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    return list_json(library_list(app));
  });
  commands.immediate("library_open", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    // The failure text goes to the page unchanged; success answers null.
    if (auto opened = open(app, args.text("id")); !opened) return std::unexpected(opened.error());
    return Json(nullptr);
  });
}

}  // namespace library
