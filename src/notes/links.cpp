#include "notes/links.hpp"

#include "base/encoding.hpp"
#include "notes/notes_store.hpp"
#include "platform/opener.hpp"
#include "store/text.hpp"

namespace notes {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExplanationPrefix = "brisklet://explanation/";
constexpr std::string_view kFilePrefix = "bl-file:";
const std::string kFileGone = "That file is not in the note any more.";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> explanation_link_id(std::string_view link) {
  std::string_view u = text::trim(link);
  if (u.size() < kExplanationPrefix.size() ||
      ascii_lower(u.substr(0, kExplanationPrefix.size())) != kExplanationPrefix)
    return std::nullopt;
  std::string_view rest = u.substr(kExplanationPrefix.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (!text::is_uuid(rest)) return std::nullopt;
  // As written: the explanations store matches ids exactly, and a saved explanation keeps
  // the id its link was made with, in whatever letter case that was.
  return std::string(rest);
}

std::optional<fs::path> note_file_link_path(const fs::path& notes_root, std::string_view link) {
  const std::string_view u = text::trim(link);
  if (!link.starts_with(kFilePrefix) || !u.starts_with(kFilePrefix)) return std::nullopt;
  const std::string_view rest = u.substr(kFilePrefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view id = rest.substr(0, slash);
  const std::string name = server::repair_utf8(server::percent_decode(rest.substr(slash + 1)));
  // The id must be a UUID and the name a plain name, so the path stays inside the note's
  // "files" folder whatever the link says.
  if (!validate_note_id(id)) return std::nullopt;
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::nullopt;
  fs::path path = notes_root / std::string(id) / "files" / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::expected<void, std::string> open_note_link(framework::App& app, std::string_view link) {
  auto* openers = app.try_state<LinkOpeners>();

  if (auto id = explanation_link_id(link); id && openers && openers->play_explanation)
    return openers->play_explanation(app, *id);

  if (link.starts_with(kFilePrefix) && text::trim(link).starts_with(kFilePrefix)) {
    // The lock is held only to read the root; the file is opened after it is released.
    const fs::path root = get_state(app).lock()->root;
    auto path = note_file_link_path(root, link);
    if (!path) return std::unexpected(kFileGone);
    if (!openers || !openers->open_file)
      return std::unexpected(std::string("No program is set up to open files."));
    return openers->open_file(*path);
  }

  const std::string u(text::trim(link));
  const std::string lower = ascii_lower(u);
  if (lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("mailto:"))
    return platform::open_url(u);
  return std::unexpected(std::string("Only web and mail links open from a note."));
}

}  // namespace notes
