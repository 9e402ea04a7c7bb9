#pragma once
// The desktop's tray: one status icon with a picture, a tool-tip and a menu. The menu is
// handed over whole as data each time it changes; the desktop reports the id of a chosen
// item and that a menu is about to open. On Linux this is a StatusNotifierItem with its
// menu over com.canonical.dbusmenu (platform/linux/tray_sni.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::tray {

// A picture of the icon: width × height pixels, 4 bytes each, A R G B in that byte order
// (the order of the tray's wire format), rows top to bottom.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
  bool operator==(const Pixmap&) const = default;
};

struct MenuEntry {
  enum class Kind { Item, Info, Check, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  // Shown as written: no character of it marks a mnemonic.
  std::string label;
  bool checked = false;             // Check
  std::string accelerator;          // "Ctrl+,", "Ctrl+Q"; empty for none
  std::vector<std::uint8_t> png;    // a picture beside the label; empty for none
  std::vector<MenuEntry> children;  // Submenu
  bool operator==(const MenuEntry&) const = default;
};

using Menu = std::vector<MenuEntry>;

struct Callbacks {
  // The id of a chosen item; ids the menu does not hold are never reported.
  std::function<void(const std::string& id)> on_menu_event;
  // A menu (the top one or a submenu) is about to open.
  std::function<void()> on_about_to_show;
  // No tray host takes the icon (told once).
  std::function<void()> on_no_host;
};

// The icon. Its calls may come from any thread; the work happens on the thread that runs
// the desktop's event loop (the GLib default context).
class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
  virtual void set_menu(Menu menu) = 0;
  // Every size of the same picture, smallest first.
  virtual void set_icon(std::vector<Pixmap> sizes) = 0;
  virtual void set_tooltip(std::string text) = 0;
  virtual void set_visible(bool visible) = 0;
};

// Makes the icon with its id (also its title) and its handlers; none where the desktop
// offers no tray facility at all. The callbacks come on the event loop's thread.
using StatusIconFactory =
    std::function<std::unique_ptr<StatusIcon>(const std::string& id, Callbacks callbacks)>;

}  // namespace platform::tray
