#pragma once
// The library of ready-made 3D models. Its catalogue is a text file of the front end,
// "engine/packs/catalog.txt", one model a line: "id (description): part, part, ...". Opening a
// model writes a short scene script that loads the model's pack and walks through its parts,
// plays it on the stage as a stored answer (nothing is asked of the model), and leaves a
// sentence in the explain state so that a question typed in the panel is about that model.
//
// The catalogue is read afresh on every call; nothing is cached.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/commands.hpp"
#include "framework/app.hpp"
#include "framework/json.hpp"

namespace library {

inline constexpr std::string_view kCatalogPath = "packs/catalog.txt";
inline constexpr std::string_view kNotInLibrary = "That model is not in the library.";
inline constexpr std::string_view kTurnSentence =
    "Drag to turn it, scroll to zoom. Use \u2192 to go through its parts.";
// At most this many parts get a step of their own.
inline constexpr std::size_t kMaxPartSteps = 9;

struct LibraryEntry {
  std::string id;
  std::string name;
  std::string detail;
  std::vector<std::string> parts;
  bool operator==(const LibraryEntry&) const = default;
};

// The front end's file "engine/" + path, as text; none when there is no such file.
std::optional<std::string> read_engine_asset(framework::App& app, std::string_view path);

// One catalogue line, or none for a line the library skips.
std::optional<LibraryEntry> parse_line(std::string_view line);
// Every line that parses, in order; lines end at line feeds, a carriage return before one
// is dropped.
std::vector<LibraryEntry> parse_catalog(std::string_view text);
// The entries of the embedded catalogue; empty when it is missing.
std::vector<LibraryEntry> library_list(framework::App& app);
// [{id, name, detail, parts}, ...] with the keys in that order.
framework::Json list_json(const std::vector<LibraryEntry>& entries);

// An id or a part name as shown: a leading "part_" dropped, "_" and "-" made spaces, the
// first character in upper case.
std::string display_name(std::string_view text);
// The first step's caption: the detail as a sentence, then how to turn and step.
std::string caption(const LibraryEntry& entry);
// The parts that get a step: in catalogue order, none ending in a digit, at most nine.
std::vector<std::string> chosen_parts(const LibraryEntry& entry);
// The scene script that loads the model and steps through its chosen parts.
std::string scene_script(const LibraryEntry& entry);
// What a question asked afterwards is about.
std::string model_sentence(const LibraryEntry& entry);
// The panel's question field's placeholder: "Ask about the heart", "Ask about the DNA".
std::string placeholder(const LibraryEntry& entry);

// Opens the model with exactly this id on the stage; for an id the catalogue does not have it
// fails with kNotInLibrary and changes nothing.
std::expected<void, std::string> open(framework::App& app, std::string_view id);

// "library_list" and "library_open".
void register_commands(lib::Commands& commands);

}  // namespace library
