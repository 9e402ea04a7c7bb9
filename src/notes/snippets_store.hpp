#pragma once
// The snippets store: every snippet in memory, loaded once at start and written through
// to one JSON file per snippet in "<notes root>/snippets". The operations taking a Store
// expect the caller to hold the state's mutex for the whole operation, file write
// included; the ones taking the application lock it themselves, and ask for a sync pass
// after the lock is released. None of them sends a change event.
#include "notes/locked_state.hpp"
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "notes/snippets.hpp"

namespace lib {
class Commands;
}

namespace snippets {

inline constexpr std::size_t kMaxCodeBytes = 524'288;
inline constexpr std::size_t kMaxTitleChars = 500;
inline constexpr std::size_t kMaxSourceChars = 2'000;
inline constexpr std::size_t kMaxLanguageBytes = 30;

// A page's change to a snippet; a missing field (or null) leaves the value as it is.
struct Edit {
  std::optional<std::string> title;
  std::optional<std::string> code;
  std::optional<std::string> language;
  std::optional<bool> language_is_manual;
  std::optional<std::string> source;
  std::optional<bool> pinned;  // "pinned", not "isPinned"
  bool operator==(const Edit&) const = default;
};

// An object with the keys above (unknown ones ignored) or an array of the six values in
// that order. The error is the reader's message.
std::expected<Edit, std::string> read_edit(const framework::Json& value);

struct Store {
  std::filesystem::path folder;  // "<notes root>/snippets"
  std::vector<Snippet> list;     // listing order at start, new ones appended; never sorted
};

class SnippetsState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;
};

SnippetsState& get_state(framework::App& app);
SnippetsState* try_get_state(framework::App& app);

std::filesystem::path snippets_folder(const std::filesystem::path& notes_root);
// The folder joined with "<id>.json".
std::filesystem::path snippet_file_path(const std::filesystem::path& folder, std::string_view id);

// Reads the folder: files named "<UUID>.json" whose record's id is that same UUID (letter
// case aside), in listing order. Every other ".json" file is skipped with the warning
// "snippets: skipping unreadable {}"; files of other kinds are passed over. A folder that
// cannot be listed gives none. Logs "snippets: {}" with the count.
std::vector<Snippet> load_list(const std::filesystem::path& folder);
// Start-up: loads "<notes root>/snippets" and manages the SnippetsState.
SnippetsState& load(framework::App& app, const std::filesystem::path& notes_root);

// Makes the folder, then replaces the file through a temporary file. Errors: the folder's
// I/O error text, or "The snippet could not be saved ({})." Refuses a record whose id is not
// a UUID, so that no other path can be written.
std::expected<void, std::string> write_snippet_file(const std::filesystem::path& folder,
                                                    const Snippet& snippet);

// Title and code both empty once Unicode white space is trimmed.
bool is_blank(const Snippet& snippet);
// The first snippet whose id equals `id` without regard to ASCII case.
std::expected<std::size_t, std::string> find_snippet(const std::vector<Snippet>& list,
                                                     std::string_view id);
std::expected<void, std::string> validate_snippet_id(std::string_view id);
// Applies the Edit's rules to `snippet`; on error `snippet` is as it was.
std::expected<void, std::string> check_edit(Snippet& snippet, const Edit& edit);

// On a locked store.
std::expected<Snippet, std::string> add_snippet(Store& store, const Edit& edit);
std::expected<Snippet, std::string> edit_snippet(Store& store, std::string_view id,
                                                 const Edit& edit);
std::expected<Snippet, std::string> remove_snippet(Store& store, std::string_view id);

// Lock the store themselves.
std::vector<Snippet> all_snippets(framework::App& app);
std::expected<Snippet, std::string> create_snippet(framework::App& app,
                                                   const std::optional<Edit>& edit);
std::expected<Snippet, std::string> update_snippet(framework::App& app, std::string_view id,
                                                   const Edit& edit);
std::optional<std::string> find_code(framework::App& app, std::string_view id);
// Puts the code on the clipboard (framework::Clipboard), then counts the copy.
std::expected<Snippet, std::string> copy_snippet(framework::App& app, std::string_view id);
std::expected<Snippet, std::string> duplicate_snippet(framework::App& app, std::string_view id);
// Also records the deletion for sync.
std::expected<Snippet, std::string> delete_snippet(framework::App& app, std::string_view id);
std::expected<Snippet, std::string> restore_snippet(framework::App& app, const Snippet& snippet);
bool discard_if_empty(framework::App& app, std::string_view id);
// Writes the code into the Downloads folder under a free name made from `name`; the path.
std::expected<std::filesystem::path, std::string> save_to_file(framework::App& app,
                                                               std::string_view id,
                                                               std::string_view name);

// The file name part of the save: the stem and the extension made from `name` ("txt" when
// it has none worth keeping).
struct SaveName {
  std::string stem;
  std::string extension;
};
SaveName save_name(std::string_view name);
// A path in `folder` that does not exist yet: the cleaned stem (80 characters at most,
// "brisklet explanation" when empty or a reserved device name), then " 2", " 3", … up to
// " 999" before the extension while the name is taken.
std::filesystem::path free_file_name(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view suffix, std::string_view extension);

// snippets_all, snippet_create, snippet_edit, snippet_copy, snippet_duplicate,
// snippet_delete, snippet_restore, snippet_save_file, snippet_discard_if_empty.
void register_commands(lib::Commands& commands);

}  // namespace snippets
