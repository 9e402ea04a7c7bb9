#pragma once
// The preferences of the classic app, as a copy of its macOS user defaults file. On a Mac
// they live in "~/Library/Preferences/app.brisklet.mac.plist"; a user who moves to this
// computer brings that file along to the same place under the home folder, in either of the
// property-list forms (binary or XML).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::classic_macos {

enum class PrefKind { Bool, Integer, Double, Text, Data, Date };

struct PrefRow {
  std::string_view key;
  PrefKind kind;
};

// What was read: each key found, with its value as JSON (bool, signed integer, number or
// null when not finite, text, data as UTF-8 text with bad bytes replaced, a date as seconds
// since 1970), and why the file could not be read at all, when it could not.
struct ClassicDefaults {
  std::map<std::string, nlohmann::json> values;
  std::string problem;  // empty when the file was read or is not there
};

// "<home>/Library/Preferences/app.brisklet.mac.plist".
std::filesystem::path classic_defaults_file();

// Reads `file` for the keys of `table`. A missing file gives nothing and no problem; a file
// that is not a property list, or whose top is not a dictionary, or a symbolic link, gives
// nothing and the problem. Values of a kind that cannot be read as the row's kind are left
// out.
ClassicDefaults read_defaults_file(const std::filesystem::path& file,
                                   const std::vector<PrefRow>& table);

// The reading of read_defaults_file, from the file's bytes; `name` names the file in the
// problem. A property list nested deeper than a preferences file ever is (512 levels, or a
// binary one whose shared objects expand past a million nodes) gives nothing and the problem.
ClassicDefaults read_defaults_bytes(std::string_view bytes, std::string_view name,
                                    const std::vector<PrefRow>& table);

// read_defaults_file of classic_defaults_file().
ClassicDefaults read_classic_defaults(const std::vector<PrefRow>& table);

}  // namespace platform::classic_macos
