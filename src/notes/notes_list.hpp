#pragma once
// The notes page's list: one page of a view's rows at a time, worked out off the main
// thread, and one note in full when it is opened.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "notes/notes_store.hpp"

namespace lib {
class Commands;
}

namespace notes {

// Which notes a view lists: "all" (live notes outside the archive), "archive", "trash", or
// the live notes of one folder.
struct ListView {
  enum class Kind { All, Archive, Trash, Folder } kind = Kind::All;
  std::string folder_id;
};
std::optional<ListView> read_list_view(std::string_view kind, const std::optional<std::string>& folder);

// The rows the view lists, pinned ones first, then the most recently changed (to the second),
// notes changed in the same second in store order. {"total": N, "offset": O, "rows": [...],
// "folders": [...]}: rows `offset` to `offset + limit` as notes whose body is cut to what the
// list shows of it (the title's length and 600 bytes more, at a character boundary), with
// "cut": true when it was cut; the live folders as notes_all sorts them.
framework::Json list_page(const Store& store, const ListView& view, std::size_t offset,
                          std::size_t limit);

// The most rows one call answers.
inline constexpr std::size_t kMaxListRows = 500;

// notes_list (a task command) and note_get (one note in full, or null).
void register_list_commands(lib::Commands& commands);

}  // namespace notes
