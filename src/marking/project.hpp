#pragma once
// The code project behind a marking over an editor: finds the file the front window shows
// (from its document path, or by its name from the window title under the usual project
// folders), the project folder it belongs to, the numbered lines around the selection,
// the definitions of the names the selection uses, and a short summary of the project
// from its README and manifests. Nothing here fails: what cannot be read is left out.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace project {

// One definition of a name used in the selection.
struct Definition {
  std::string file;        // relative to the project root, "/" separators
  std::string snippet;     // its first lines
  std::uint64_t line = 0;  // 1-based
  bool operator==(const Definition&) const = default;
};

}  // namespace project

namespace mark {

// The screen context of the current mark. A start fills the first four fields, the
// project scan the next four, text recognition the last. Kept here, beside the describer
// that fills most of it, so that both the marking and the ask can use it.
struct MarkContext {
  std::string app;        // the front application's name
  std::string title;      // its focused window's title
  std::string document;   // the path of that window's document
  std::string selection;  // the selected text there
  std::string file_excerpt;
  std::vector<project::Definition> definitions;
  std::string project_root;
  std::string project;  // the project's summary
  std::string ocr_text;
  bool operator==(const MarkContext&) const = default;
};

// The one-line summary of a marking's screen context that the mark page shows: the
// application, the document's file name (or the window title), the selection's size and
// the project's folder name, joined with " · ".
std::string context_line(const MarkContext& context);

}  // namespace mark

namespace project {

// The folders under the home folder where projects are looked for, in search order; empty
// without a home folder.
std::vector<std::filesystem::path> search_folders(const std::optional<std::filesystem::path>& home);
// The home folder from $HOME, none when it is not set.
std::optional<std::filesystem::path> home_folder();

// Fills `document` (when found from the title), `project_root`, `file_excerpt` (when still
// empty), `definitions` and `project`. The walk upwards for the project root stops at
// `home`; the overload without it takes $HOME.
void describe(mark::MarkContext& context, const std::vector<std::filesystem::path>& folders);
void describe(mark::MarkContext& context, const std::vector<std::filesystem::path>& folders,
              const std::optional<std::filesystem::path>& home);

// The title cut at " — ", " – " and " - " (empty pieces kept).
std::vector<std::string> split_title(std::string_view title);
// The file name at the head of a window title ("● main.rs — app" gives "main.rs"), or "".
std::string file_from_title(std::string_view title);

// Shown every regular file of the tree; answers whether to go on.
using Visitor = std::function<bool(const std::filesystem::path& file)>;
// Depth first in byte order of the names. Links are never followed, folders whose name
// starts with "." and build, dependency and editor folders are not entered, and a folder
// that cannot be listed counts as done. True when the walk ran to the end.
bool walk(const std::filesystem::path& folder, const Visitor& visitor);

// The whole text of a regular file below 512,000 bytes in valid UTF-8; none otherwise.
std::optional<std::string> read_text(const std::filesystem::path& path);
// The text when it has at most `n` characters; else its first `n` followed by "\n…".
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace project
