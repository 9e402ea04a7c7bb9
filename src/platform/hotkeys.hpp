#pragma once
// System-wide hot keys: key combinations that reach this process whichever application has
// the keyboard. Keys are named by their W3C UI Events `code` value ("KeyE", "Digit1",
// "Space", "ArrowUp", "F5", …), so that a combination reads the same on every keyboard
// layout and in every text form.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Modifier bits of a hot key.
namespace modifier {
inline constexpr std::uint8_t kControl = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kShift = 4;
inline constexpr std::uint8_t kSuper = 8;
inline constexpr std::uint8_t kAll = kControl | kAlt | kShift | kSuper;
}  // namespace modifier

struct HotKey {
  std::uint8_t modifiers = 0;  // modifier:: bits
  std::string code;            // the key's `code` name
  bool operator==(const HotKey&) const = default;
};

enum class KeyState { Pressed, Released };

// The desktop's hot-key service. grab() and ungrab() may be called from any thread; the
// listener given at creation is called on the service's own thread (or the loop it was
// opened on) for every press and release of a grabbed combination.
class HotKeys {
 public:
  using Listener = std::function<void(const HotKey&, KeyState)>;
  virtual ~HotKeys() = default;
  // Fails with a sentence when the key does not exist on this keyboard or another client
  // holds the combination already.
  virtual std::expected<void, std::string> grab(const HotKey& key) = 0;
  virtual std::expected<void, std::string> ungrab(const HotKey& key) = 0;
};

using HotKeysFactory =
    std::function<std::expected<std::unique_ptr<HotKeys>, std::string>(HotKeys::Listener)>;

}  // namespace platform
