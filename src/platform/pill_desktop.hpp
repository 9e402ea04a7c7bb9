#pragma once
// What the pill needs of the desktop beyond the framework's windows: keeping its windows
// above panels, taking files dragged onto them, and the front window it hands the focus
// back to. One installed implementation (the X11 one in the shipped program); without one
// the pill works as a plain floating window and takes no drops.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

enum class DropKind { Enter, Over, Drop, Leave };

struct DropEvent {
  DropKind kind = DropKind::Enter;
  // Local paths of the dragged items (Drop only; other kinds carry none).
  std::vector<std::filesystem::path> paths;
};
using DropHandler = std::function<void(const DropEvent&)>;

class PillDesktop {
 public:
  virtual ~PillDesktop() = default;
  // Main thread, before the window is first shown: kept above panels and normal windows on
  // every workspace; `focusable` false keeps the focus where it is when clicked.
  virtual void pin(std::string_view label, bool focusable) = 0;
  // Main thread: files dragged onto the window reach `handler` (on the main thread), and
  // the page's own drop handling is switched off for that window.
  virtual void accept_file_drops(std::string_view label, DropHandler handler) = 0;
  // The desktop's active window when it belongs to another process, else none.
  virtual std::optional<std::uint64_t> foreign_active_window() = 0;
  // Asks the window manager to activate that window; false when it could not be asked.
  virtual bool activate(std::uint64_t window) = 0;
};

void install_pill_desktop(std::shared_ptr<PillDesktop> desktop);
// The installed one, or nullptr.
std::shared_ptr<PillDesktop> pill_desktop();

}  // namespace platform
