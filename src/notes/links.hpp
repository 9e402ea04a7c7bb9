#pragma once
// Links in a note's formatted text: links to saved explanations, to files attached to a
// note ("bl-file:<note id>/<name>") and web or mail links. Anything else is refused.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace notes {

// What opening a link hands work to, managed by the builder. Each answers ok or the
// facility's own message for the user.
struct LinkOpeners {
  // A file to the system's default application for its kind.
  std::function<std::expected<void, std::string>(const std::filesystem::path& file)> open_file;
  // Plays the saved explanation with this id (as the link wrote it). While it is empty, explanation
  // links are refused like any other link that is not a web or mail link.
  std::function<std::expected<void, std::string>(framework::App&, const std::string& id)>
      play_explanation;
};

// The explanation id of "brisklet://explanation/<uuid>" as the link writes it (prefix in
// any letter case, trailing slashes allowed, white space around the link ignored), else none.
std::optional<std::string> explanation_link_id(std::string_view link);

// The attached file a "bl-file:" link names, when the link is well formed, the name is a
// plain file name and the path is a regular file (or a link to one); else none.
std::optional<std::filesystem::path> note_file_link_path(const std::filesystem::path& notes_root,
                                                         std::string_view link);

// Opens what the link names; the error is a sentence for the user.
std::expected<void, std::string> open_note_link(framework::App& app, std::string_view link);

}  // namespace notes
