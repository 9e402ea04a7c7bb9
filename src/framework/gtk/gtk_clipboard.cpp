// The system clipboard through GTK. GTK's clipboard lives on the main thread; calls from
// other threads wait for it there.
#include <gtk/gtk.h>

#include <future>

#include "framework/gtk/gtk_backend.hpp"

namespace framework::gtk {
namespace {

void set_text(const std::string& text) {
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The length is passed along, so GTK does not look for a terminating zero; it keeps its own copy
  // of the text.
  gtk_clipboard_set_text(board, text.data(), static_cast<gint>(text.size()));
}

std::optional<std::string> get_text() {
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Runs the main loop while it waits for the clipboard's owner, so other events may be handled
  // before it returns.
  gchar* text = gtk_clipboard_wait_for_text(board);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

// Both functions hold `app` by reference, so it must outlive the Clipboard.
Clipboard make_clipboard(App& app) {
  return Clipboard{[&app](std::string_view text) -> std::expected<void, std::string> {
                     std::string copy(text);
                     auto done = app.on_main([copy] { set_text(copy); });
                     if (!done) return std::unexpected(std::string("The clipboard is not available."));
                     return {};
                   },
                   [&app]() -> std::optional<std::string> {
                     auto read = app.on_main([] { return get_text(); });
                     // Two cases become nullopt here: the call did not run, or the clipboard held
                     // no text.
                     return read ? *read : std::nullopt;
                   }};
}

}  // namespace framework::gtk
