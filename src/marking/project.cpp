/*
 * Turns the front window's title, document path and selection into a description of the code
 * project behind them. describe drives the run: it settles the document path, climbs to the
 * project root, cuts a numbered excerpt, looks up definitions of the names in use and ends with a
 * summary of README and manifests. Results go straight into the MarkContext, so a run that stops
 * early for lack of a file or root keeps what it has written. Trees are read through walk and file
 * contents through read_text, which hold the rules on folders, size and encoding. The constants at
 * the top bound the time, files and characters spent.
 */
#include "marking/project.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "framework/json.hpp"
#include "framework/utf8.hpp"
#include "platform/clock.hpp"

namespace project {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Paths relative to the home folder. Both spellings of a name are listed because a case-sensitive
// file system tells them apart.
constexpr std::array<std::string_view, 12> kSearchFolders = {
    "Desktop", "Documents", "Developer", "Projects", "projects", "code",
    "Code",    "src",       "work",      "repos",    "GitHub",   "source/repos"};

// Exact folder names that walk passes over below its starting folder. The starting folder itself
// is not tested, so a project called "build" can still be walked.
constexpr std::array<std::string_view, 20> kNeverEntered = {
    "node_modules", ".git",        "build", "dist",        "target", ".build",  "venv",
    ".venv",        "__pycache__", "Pods",  "DerivedData", ".next",  ".gradle", "vendor",
    "out",          "coverage",    ".idea", ".vscode",     "bin",    "obj"};

// One of these entries is enough to make a folder a possible root in find_root; only its presence
// counts, not its content.
constexpr std::array<std::string_view, 14> kProjectMarkers = {
    "package.json", "Cargo.toml",       "Package.swift", "go.mod",       "pyproject.toml",
    "setup.py",     "requirements.txt", "pom.xml",       "build.gradle", "build.gradle.kts",
    "Gemfile",      "composer.json",    "pubspec.yaml",  "mix.exs"};

// Lower case and without the dot, the form extension_of returns.
constexpr std::array<std::string_view, 32> kSourceExtensions = {
    "swift", "ts",   "tsx", "js",     "jsx", "mjs", "py",  "rs",  "go",  "java", "kt",
    "kts",   "rb",   "php", "c",      "h",   "cc",  "cpp", "hpp", "m",   "mm",   "cs",
    "scala", "dart", "vue", "svelte", "sql", "sh",  "lua", "ex",  "exs", "zig"};

// Compared in lower case by names_in, so "String" and "Self" are dropped along with "string" and
// "self".
constexpr std::array<std::string_view, 52> kCommonWords = {
    "self",  "this",   "true",    "false",  "null",     "none",   "return", "import",   "from",
    "const", "let",    "var",     "func",   "function", "class",  "struct", "enum",     "async",
    "await", "public", "private", "static", "void",     "string", "number", "else",     "while",
    "for",   "print",  "range",   "super",  "case",     "switch", "break",  "continue", "where",
    "guard", "data",   "value",   "type",   "list",     "dict",   "int",    "float",    "bool",
    "with",  "yield",  "lambda",  "pass",   "raise",    "except", "string"};

// Words that defines skips in front of the keyword: "export default class Foo" is read from
// "class" on.
constexpr std::array<std::string_view, 11> kModifiers = {
    "export", "public", "private",  "internal", "open",   "final",
    "async",  "static", "abstract", "data",     "default"};

// The word right after one of these is taken as the name being defined.
constexpr std::array<std::string_view, 23> kDefinitionKeywords = {
    "class", "struct", "enum",   "protocol", "extension", "interface", "type", "trait",
    "impl",  "func",   "fn",     "def",      "function",  "const",     "let",  "var",
    "val",   "actor",  "object", "record",   "typealias", "module",    "mod"};

// In order of preference; summary uses the first one it can read.
constexpr std::array<std::string_view, 4> kReadmes = {"README.md", "readme.md", "README",
                                                      "README.rst"};

// How much of a manifest the summary quotes: the text is cut to `lines` first and to `chars` after
// that.
struct Manifest {
  std::string_view name;
  std::size_t lines;
  std::size_t chars;
};
constexpr std::array<Manifest, 4> kManifests = {{{"Cargo.toml", 24, 800},
                                                 {"Package.swift", 40, 600},
                                                 {"go.mod", 20, 500},
                                                 {"pyproject.toml", 30, 700}}};

// The spaces are part of each separator, so a hyphen inside a name such as "my-app" does not cut
// the title.
constexpr std::string_view kSeparators[] = {" \u2014 ", " \u2013 ", " - "};

constexpr std::size_t kMaxFileBytes = 512'000;
constexpr std::size_t kMaxFilesPerCandidate = 20'000;
constexpr std::size_t kMaxCandidates = 4;
constexpr int kMaxFoldersUp = 14;
constexpr std::size_t kMaxSourceFiles = 3000;
// Both times run from the same start in find_definitions. A gathering that uses its full 500 ms
// leaves about 500 ms of the second for reading files.
constexpr auto kGatherTime = 500ms;
constexpr auto kSearchTime = 1s;
constexpr std::size_t kMaxDefinitions = 4;
constexpr std::size_t kMaxNames = 12;
// In characters, shared by excerpt and snippets. A full excerpt of 4500 leaves 2500; a snippet of
// 1600 then leaves 900, still above kMinBudget, so another file may be opened. That one can push
// the rest below zero, which is why the type is signed.
constexpr std::int64_t kBudget = 7000;
constexpr std::int64_t kMinBudget = 800;
constexpr std::size_t kExcerptChars = 4500;
constexpr std::size_t kExcerptLineChars = 220;
constexpr std::size_t kContextLines = 30;
constexpr std::size_t kSnippetLines = 22;
constexpr std::size_t kSnippetLineChars = 200;
constexpr std::size_t kSnippetChars = 1600;
constexpr std::size_t kReadmeLines = 28;
constexpr std::size_t kReadmeChars = 1200;
constexpr std::size_t kMaxDependencies = 12;
constexpr std::size_t kSummaryChars = 2000;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that start a character, so "é" in two bytes is one. first_chars uses the same
// measure, which keeps limits and budgets in step.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(c); }));
}

// The first `n` characters.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_continuation(s[i])) continue;
    // The cut falls where the next character starts, so the last kept one has all its bytes: for
    // "héy" and n = 2 it is at byte 3, after both bytes of "é".
    if (seen == n) return s.substr(0, i);
    ++seen;
  }
  return s;
}

// Strict check: besides broken sequences it refuses overlong forms, surrogates and code points
// above 0x10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // The bound is tested before the byte is read, so a sequence cut off at the end of the text
      // is refused without reading past it.
      if (i + k >= s.size() || !is_continuation(s[i + k])) return false;
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Indexed by the number of continuation bytes: the smallest code point that needs that length.
    // The bytes C0 80 decode to 0, which is below 0x80, and are refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the argument, so the text behind it must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only; the bytes of other characters pass through, so UTF-8 stays intact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Returns at least one line, and "a\n" gives "a" and an empty one. The lines are views into
// `text`, and a carriage return stays at the end of its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      return lines;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

std::string_view drop_carriage_returns(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string first_lines(std::string_view text, std::size_t count) {
  const auto lines = split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < count; ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// One less than the number of lines split_lines returns for the same text.
std::size_t line_feeds(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// An entry by this name exists, whatever it is (a dangling link counts).
bool has_entry(const fs::path& folder, std::string_view name) {
  // symlink_status does not follow the link, which lets a dangling one count. A lookup that fails
  // yields a status that does not exist, so the answer is false.
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder / name, ec));
}

// Works on the path's text without touching the disk: "/a/b/../c/" becomes "/a/c". The trailing
// slash has to go because parent_path would otherwise return the same folder instead of the one
// above. Links are not resolved.
fs::path plain(const fs::path& p) {
  fs::path out = p.lexically_normal();
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) { return plain(a) == plain(b); }

// "Main.CPP" gives "cpp", "a.d.ts" gives "ts", and a name without an extension, ".gitignore"
// included, gives "".
std::string extension_of(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return lower(ext);
}

// ---- D2: the file from the title --------------------------------------------------------

std::optional<fs::path> find_by_name(const std::string& file_name, const std::string& title,
                                     const std::vector<fs::path>& folders) {
  // The second piece of the title is taken as the project's folder name, compared in lower case:
  // "main.rs — MyApp — Editor" looks for "myapp". A title with a single piece gives nothing to
  // search for.
  const auto pieces = split_title(title);
  if (pieces.size() < 2) return std::nullopt;
  const std::string project = lower(trim(pieces[1]));
  if (project.empty()) return std::nullopt;

  std::vector<fs::path> candidates;  // the last one found first
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      // A match directly under a search folder is not looked into for further matches, since walk
      // will go through all of it later.
      if (lower(it->path().filename().string()) == project) {
        candidates.insert(candidates.begin(), it->path());
        continue;
      }
      // The inner listing has its own error code, so an unreadable subfolder is skipped without
      // ending the outer loop.
      std::error_code inner_ec;
      fs::directory_iterator inner(it->path(), inner_ec);
      if (inner_ec) continue;
      for (; inner != end; inner.increment(inner_ec)) {
        if (inner_ec) break;
        if (lower(inner->path().filename().string()) == project) {
          candidates.insert(candidates.begin(), inner->path());
          // At most one match is taken from each middle folder, then the outer loop moves on.
          break;
        }
      }
    }
  }

  for (std::size_t i = 0; i < candidates.size() && i < kMaxCandidates; ++i) {
    std::optional<fs::path> found;
    std::size_t count = 0;
    // The result of walk is not used: false can mean the file was found or the limit was reached,
    // and `found` tells which. The count starts again for each candidate.
    walk(candidates[i], [&](const fs::path& file) {
      ++count;
      if (file.filename().string() == file_name) {
        found = file;
        return false;
      }
      return count < kMaxFilesPerCandidate;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// ---- D4: the project root ---------------------------------------------------------------

bool holds_xcodeproj(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    if (it->path().filename().string().ends_with(".xcodeproj")) return true;
  }
  return false;
}

// Climbs from the document's folder. A ".git" entry settles the root at once; otherwise the
// outermost marked folder wins, as long as no two unmarked folders in a row lie in between. With
// package.json in repo and in repo/packages/app, a file under app/src first makes app the
// candidate, passes packages with a gap of 1 and ends on repo.
std::optional<fs::path> find_root(const fs::path& document, const std::optional<fs::path>& home) {
  fs::path folder = plain(document).parent_path();
  if (folder.empty()) return std::nullopt;
  std::optional<fs::path> candidate;
  int gap = 0;
  for (int counted = 0; counted < kMaxFoldersUp;) {
    // Tested before ".git", so a repository kept in the home folder itself is not taken as the
    // root. At the top of the file system a folder is its own parent, which ends the climb there.
    if ((home && same_path(folder, *home)) || plain(folder).parent_path() == plain(folder))
      return candidate;
    if (has_entry(folder, ".git")) return folder;
    ++counted;
    const bool marked =
        std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(),
                    [&](std::string_view name) { return has_entry(folder, name); }) ||
        holds_xcodeproj(folder);
    if (marked) {
      // Replaces a nearer candidate and restarts the count of unmarked folders.
      candidate = folder;
      gap = 0;
    } else if (candidate && ++gap == 2) {
      return candidate;
    }
    folder = plain(folder).parent_path();
  }
  return candidate;
}

// ---- D5: the excerpt --------------------------------------------------------------------

std::string make_excerpt(std::string_view text, std::string_view selection) {
  // The selection comes without a position, so its first non-blank line is searched for in the
  // text and the first line containing it becomes the hit. Without a match the excerpt starts at
  // the top of the file.
  const auto lines = split_lines(text);
  std::string anchor;
  for (auto line : split_lines(selection)) {
    const auto t = trim(line);
    if (!t.empty()) {
      anchor = std::string(t);
      break;
    }
  }
  std::size_t hit = 0;
  // Shorter anchors such as "}" would match almost anywhere, and an empty one would match the
  // first line.
  if (char_count(anchor) >= 4) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(anchor) != std::string_view::npos) {
        hit = i;
        break;
      }
  }
  const std::size_t n = line_feeds(selection) + 1;
  // The comparison comes first because the subtraction is unsigned and would wrap near the top of
  // the file.
  const std::size_t from = hit > kContextLines ? hit - kContextLines : 0;
  const std::size_t to = std::min(hit + n + kContextLines, lines.size());
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = from; i < to; ++i) {
    const std::string formed = fmt::format(
        "{}  {}\n", i + 1, first_chars(drop_carriage_returns(lines[i]), kExcerptLineChars));
    const std::size_t formed_chars = char_count(formed);
    // Only whole numbered lines go in; the first that would pass the limit ends the excerpt.
    if (chars + formed_chars > kExcerptChars) break;
    out += formed;
    chars += formed_chars;
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

// ---- D6: definitions --------------------------------------------------------------------

std::vector<std::string> names_in(std::string_view source) {
  // Distinct names in order of first appearance. A name needs four characters and a capital or an
  // underscore: "userName", "Config" and "max_size" pass, while "config" does not.
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < source.size() && names.size() < kMaxNames) {
    const char c = source[i];
    // A name may not start in the middle of a word: in "0xFFAA" the "x" follows a digit, so
    // nothing is taken from it.
    const bool starts = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') &&
                        (i == 0 || !ascii_word_char(source[i - 1]));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < source.size() && ascii_word_char(source[end])) ++end;
    const std::string name(source.substr(i, end - i));
    // Moves past the word before the filters below, so their `continue` cannot test the same word
    // again.
    i = end;
    if (name.size() < 4 || listed(kCommonWords, lower(name))) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const bool upper_first = name[0] >= 'A' && name[0] <= 'Z';
    const bool upper_later =
        std::any_of(name.begin() + 1, name.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    if (upper_first || upper_later || name.find('_') != std::string::npos) names.push_back(name);
  }
  return names;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// After the modifiers comes a keyword, then a word that begins with `name` and goes on with
// something other than a word character. In "pub(crate) fn load_all(path: &str)" the name
// "load_all" matches, but "load" does not, since "_" follows it.
bool defines(std::string_view line, std::string_view name) {
  const auto words = words_of(line);
  std::size_t i = 0;
  while (i < words.size() &&
         (listed(kModifiers, words[i]) || words[i] == "pub" || words[i].starts_with("pub(")))
    ++i;
  // The name is read from the word after the keyword, so a line that ends with the keyword is
  // refused here.
  if (i + 1 >= words.size() || !listed(kDefinitionKeywords, words[i])) return false;
  const std::string_view defined = words[i + 1];
  return defined.starts_with(name) &&
         (defined.size() == name.size() || !ascii_word_char(defined[name.size()]));
}

// A file outside the root, or without a path relative to it, keeps its full path.
std::string relative_file(const fs::path& file, const fs::path& root) {
  const fs::path relative = plain(file).lexically_relative(plain(root));
  std::string out =
      (relative.empty() || *relative.begin() == "..") ? file.string() : relative.generic_string();
  std::replace(out.begin(), out.end(), '\\', '/');
  // File names are bytes; the name goes into the description's text.
  return framework::utf8::repair(out);
}

// Gathers source files under the root, orders them by closeness to the document and reads them
// until a limit is met. `budget` is a copy, so the caller's value does not change.
std::vector<Definition> find_definitions(std::string_view source, const fs::path& root,
                                         const fs::path& document, std::int64_t budget) {
  auto names = names_in(source);
  std::vector<Definition> found;
  if (names.empty()) return found;
  auto& clock = platform::clock();
  const auto started = clock.mono();
  const std::string doc_ext = extension_of(document);
  const fs::path doc_folder = plain(document).parent_path();

  std::vector<fs::path> files;
  // The document is left out, so a definition in it yields no entry. Reaching the file or time
  // limit only stops the gathering; the files found so far are still searched.
  walk(root, [&](const fs::path& file) {
    if (listed(kSourceExtensions, extension_of(file)) && !same_path(file, document))
      files.push_back(file);
    return files.size() < kMaxSourceFiles && clock.mono() - started < kGatherTime;
  });
  // Ranks 0 to 3: same folder and extension, same folder, same extension, the rest. The folder
  // weighs more than the extension.
  auto closeness = [&](const fs::path& file) {
    const bool here = same_path(file.parent_path(), doc_folder);
    const bool kind = extension_of(file) == doc_ext;
    return here ? (kind ? 0 : 1) : (kind ? 2 : 3);
  };
  // Stable, so files of equal rank keep the name order walk delivered them in.
  std::stable_sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
    return closeness(a) < closeness(b);
  });

  for (const auto& file : files) {
    // Tested between files: once a file is opened, each wanted name is tried in it unless
    // kMaxDefinitions is reached first.
    if (names.empty() || found.size() >= kMaxDefinitions || budget < kMinBudget ||
        clock.mono() - started > kSearchTime)
      break;
    const auto text = read_text(file);
    if (!text) continue;
    const auto lines = split_lines(*text);
    // A copy, because a find erases from `names`, which would invalidate a loop running over it.
    const auto names_now = names;
    for (const auto& name : names_now) {
      // A plain search of the whole text spares the line-by-line parse for files that do not
      // mention the name.
      if (text->find(name) == std::string::npos) continue;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!defines(lines[i], name)) continue;
        std::string snippet;
        // Takes a fixed run of lines from the definition on; where its body ends is not looked at.
        for (std::size_t k = i; k < lines.size() && k < i + kSnippetLines; ++k) {
          if (k > i) snippet += '\n';
          snippet += first_chars(drop_carriage_returns(lines[k]), kSnippetLineChars);
        }
        snippet = truncate_chars(snippet, kSnippetChars);
        // Counted after the truncation and before the move below, which leaves `snippet` without a
        // dependable value.
        budget -= static_cast<std::int64_t>(char_count(snippet));
        found.push_back({relative_file(file, root), std::move(snippet), i + 1});
        // The first definition found settles a name, so files further away are no longer searched
        // for it.
        std::erase(names, name);
        break;
      }
      if (found.size() >= kMaxDefinitions) return found;
    }
  }
  return found;
}

// ---- D7: the summary --------------------------------------------------------------------

std::string summary(const fs::path& root) {
  // README, package.json and the other manifests follow in this order, and the final cut shortens
  // the end, so the later parts are lost first.
  std::vector<std::string> parts;
  for (auto name : kReadmes) {
    // A README that read_text refuses for its size or encoding is passed over, and the next
    // spelling gets its turn.
    if (auto text = read_text(root / name)) {
      parts.push_back(truncate_chars(first_lines(*text, kReadmeLines), kReadmeChars));
      break;
    }
  }
  if (auto text = read_text(root / "package.json")) {
    // Text that does not parse becomes a discarded value, and the part is left out.
    const auto json =
        framework::json::parse<nlohmann::json>(*text).value_or(nlohmann::json::value_t::discarded);
    if (!json.is_discarded()) {
      std::string part = "package.json: ";
      if (json.is_object()) {
        // The type is checked first because get throws when the value is not a string.
        if (auto it = json.find("name"); it != json.end() && it->is_string())
          part += it->get<std::string>();
        if (auto it = json.find("description"); it != json.end() && it->is_string())
          part += " \u2014 " + it->get<std::string>();
        if (auto it = json.find("dependencies"); it != json.end() && it->is_object()) {
          std::vector<std::string> keys;
          for (const auto& [key, value] : it->items()) keys.push_back(key);
          // Sorting comes before the cut, so the twelve kept are the first by name.
          std::sort(keys.begin(), keys.end());
          if (keys.size() > kMaxDependencies) keys.resize(kMaxDependencies);
          part += "; uses ";
          for (std::size_t i = 0; i < keys.size(); ++i) part += (i ? ", " : "") + keys[i];
        }
      }
      parts.push_back(std::move(part));
    }
  }
  for (const auto& manifest : kManifests)
    if (auto text = read_text(root / manifest.name))
      parts.push_back(
          fmt::format("{}:\n{}", manifest.name,
                      truncate_chars(first_lines(*text, manifest.lines), manifest.chars)));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "\n\n";
    out += parts[i];
  }
  return truncate_chars(out, kSummaryChars);
}

}  // namespace

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return fs::path(home);
}

// The folders are not checked for existence here; find_by_name skips the ones it cannot list.
std::vector<fs::path> search_folders(const std::optional<fs::path>& home) {
  std::vector<fs::path> out;
  if (!home) return out;
  for (auto name : kSearchFolders) out.push_back(*home / name);
  return out;
}

void describe(mark::MarkContext& context, const std::vector<fs::path>& folders) {
  describe(context, folders, home_folder());
}

void describe(mark::MarkContext& context, const std::vector<fs::path>& folders,
              const std::optional<fs::path>& home) {
  // The window's document path comes first; the title is used only when that path is empty.
  std::string path = context.document;
  if (path.empty()) path = file_from_title(context.title);
  if (path.empty()) return;
  // A name that is not absolute has to be found under the search folders. If it is not, the
  // context stays as it was.
  if (!path.starts_with('/')) {
    auto found = find_by_name(path, context.title, folders);
    if (!found) return;
    path = found->string();
  }
  // Stored before the root is looked for, so the document is known even when no root is found.
  context.document = path;

  const fs::path document(path);
  const auto root = find_root(document, home);
  if (!root) return;
  context.project_root = root->string();

  std::int64_t budget = kBudget;
  // An excerpt that is already there is kept, and its length counts against the budget just the
  // same.
  if (context.file_excerpt.empty()) {
    if (auto text = read_text(document)) {
      context.file_excerpt = make_excerpt(*text, context.selection);
      budget -= static_cast<std::int64_t>(char_count(context.file_excerpt));
    }
  } else {
    budget -= static_cast<std::int64_t>(char_count(context.file_excerpt));
  }

  // Without a selection the names come from the excerpt. Its line numbers do no harm, since a name
  // cannot start with a digit. The view points into the context, which must not change these
  // fields while it is in use.
  const std::string_view source =
      context.selection.empty() ? std::string_view(context.file_excerpt) : context.selection;
  if (!names_in(source).empty())
    context.definitions = find_definitions(source, *root, document, budget);

  context.project = summary(*root);
}

// Applies one separator after the other to all pieces so far: "a - b — c" becomes "a - b" and "c",
// then "a", "b" and "c". The result holds at least one piece, on which file_from_title relies.
std::vector<std::string> split_title(std::string_view title) {
  std::vector<std::string> pieces{std::string(title)};
  for (auto separator : kSeparators) {
    std::vector<std::string> next;
    for (const auto& piece : pieces) {
      std::size_t at = 0;
      while (true) {
        const std::size_t hit = piece.find(separator, at);
        if (hit == std::string::npos) {
          next.push_back(piece.substr(at));
          break;
        }
        next.push_back(piece.substr(at, hit - at));
        at = hit + separator.size();
      }
    }
    pieces = std::move(next);
  }
  return pieces;
}

std::string file_from_title(std::string_view title) {
  const auto pieces = split_title(title);
  std::string_view s = trim(pieces.front());
  // Bullets and spaces are peeled off both ends until a pass removes nothing, so they may come in
  // mixed order.
  static constexpr std::string_view kDots[] = {"\u25CF", "\u2022", " "};
  for (bool again = true; again;) {
    again = false;
    for (auto dot : kDots) {
      if (s.starts_with(dot)) {
        s.remove_prefix(dot.size());
        again = true;
      }
      if (s.ends_with(dot)) {
        s.remove_suffix(dot.size());
        again = true;
      }
    }
  }
  // Without a dot, with a space inside or with 80 characters or more, the piece is not taken as a
  // file name. A leading dot is refused too, so "Makefile" and ".bashrc" both give "".
  if (s.find('.') == std::string_view::npos || s.find(' ') != std::string_view::npos ||
      char_count(s) >= 80 || s.starts_with('.'))
    return "";
  return std::string(s);
}

// A false from the visitor is handed up through each level of the recursion, which ends the whole
// walk at once.
bool walk(const fs::path& folder, const Visitor& visitor) {
  struct Entry {
    std::string name;
    fs::file_type type;
  };
  // The listing is complete and its handle closed at the end of the inner block, before a
  // subfolder is entered, so depth does not add open handles.
  std::vector<Entry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // Answering true lets the parent go on with the next folder.
    if (ec) return true;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // The type of the entry itself, not of a link's target. A link is thus neither directory nor
      // regular file below, and a link back up the tree cannot cause a loop.
      entries.push_back({it->path().filename().string(), it->symlink_status(type_ec).type()});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    if (entry.type == fs::file_type::directory) {
      if (entry.name.starts_with('.') || listed(kNeverEntered, entry.name)) continue;
      if (!walk(folder / entry.name, visitor)) return false;
    } else if (entry.type == fs::file_type::regular) {
      if (!visitor(folder / entry.name)) return false;
    }
  }
  return true;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  // Unlike walk, this follows links, so a link to a regular file is read. The type is checked
  // before opening, because opening a pipe could block.
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size >= kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.reserve(size);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The size is checked again because the file may have grown since file_size was asked.
  if (in.bad() || text.size() >= kMaxFileBytes || !valid_utf8(text)) return std::nullopt;
  return text;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const std::string_view head = first_chars(text, n);
  if (head.size() == text.size()) return std::string(text);
  // The marker comes on top of the limit: a cut snippet of 1600 characters is 1602 long.
  return std::string(head) + "\n\u2026";
}

}  // namespace project

namespace mark {

std::string context_line(const MarkContext& context) {
  // Trailing separators are dropped first, so "/work/app/" gives "app"; "/" alone gives an empty
  // name, and no project part is added.
  auto last_component = [](std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
  };
  std::vector<std::string> parts;
  if (!context.app.empty()) parts.push_back(context.app);

  const std::string_view document = context.document;
  const std::size_t cut = document.find_last_of("/\\");
  std::string file(cut == std::string_view::npos ? document : document.substr(cut + 1));
  // The title stands in when the document gives no file name, unless it only repeats the
  // application's name.
  if (file.empty() && !context.title.empty() && context.title != context.app)
    file = std::string(project::first_chars(context.title, 40));
  if (!file.empty()) parts.push_back(std::move(file));

  if (!context.selection.empty()) {
    const std::size_t lines = project::line_feeds(context.selection) + 1;
    parts.push_back(lines > 1 ? fmt::format("{} lines selected", lines) : "selection");
  }
  if (!context.project_root.empty()) {
    const std::string_view name = last_component(context.project_root);
    if (!name.empty()) parts.push_back(fmt::format("project {}", name));
  }

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " \u00B7 ";
    out += parts[i];
  }
  return out;
}

}  // namespace mark
