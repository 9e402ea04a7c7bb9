#pragma once
// The hot-key service on X11: passive key grabs on the root windows, one grab per
// configured combination (with the variants for NumLock and CapsLock), read with a
// connection of its own, on a thread of its own or in the program's main loop.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hotkeys.hpp"

namespace platform::x11 {

// Connects to the display named by $DISPLAY and starts the reading thread.
std::expected<std::unique_ptr<HotKeys>, std::string> open_hotkeys(HotKeys::Listener listener);

// The same, read in the default GLib main context's loop: the listener is called on the
// thread that runs that loop (the program's main thread), so a press reaches the main
// thread without a hop through another thread. Created and destroyed on that thread.
std::expected<std::unique_ptr<HotKeys>, std::string> open_hotkeys_on_main_loop(
    HotKeys::Listener listener);

// The X keysym of a key `code`, none for a name this layer does not know.
std::optional<std::uint32_t> keysym_for_code(std::string_view code);

// Presses and releases `key` (its modifiers first) through the XTEST extension and waits
// until the server has taken the events. For tests and demonstrations.
std::expected<void, std::string> send_hotkey(const HotKey& key);

}  // namespace platform::x11
