#pragma once
// The system clipboard as the application provides it: managed state holding the text
// writer, so that modules copy without knowing the desktop. Tests manage a recorder.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace framework {

struct Clipboard {
  // Puts `text` on the clipboard as plain text; the error is a sentence the caller shows.
  std::function<std::expected<void, std::string>(std::string_view text)> write_text;
  // The clipboard's plain text; none when it holds no text (or cannot be read).
  std::function<std::optional<std::string>()> read_text = nullptr;
};

// Writes through the managed Clipboard; fails with "no clipboard" when the application
// manages none (or an empty one).
inline std::expected<void, std::string> write_clipboard_text(App& app, std::string_view text) {
  auto* clipboard = app.try_state<Clipboard>();
  if (!clipboard || !clipboard->write_text) return std::unexpected(std::string("no clipboard"));
  return clipboard->write_text(text);
}

}  // namespace framework
