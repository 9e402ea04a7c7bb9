#pragma once
// The global-shortcut facility: registers system-wide key combinations with the desktop's
// hot-key service and hands their presses and releases to one handler on the main thread.
// A combination is a set of modifiers (Control, Alt, Shift, Super) and one key named by
// its W3C UI Events `code` value.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"
#include "platform/hotkeys.hpp"

namespace framework {

using Shortcut = platform::HotKey;
using ShortcutState = platform::KeyState;

// Reads "Alt+Shift+KeyE" and friends: modifiers and one key joined by plus signs, the key
// last. Modifier words are taken in any case, with their common other names ("Ctrl",
// "Option", "Cmd", "Command", "Meta", "CmdOrCtrl" for Control); the key is a `code` name in
// any case, or a single letter or digit, or "Up"/"Down"/"Left"/"Right", "Esc", "Return".
std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);
// The canonical text: "Control", "Alt", "Shift", "Super" for the modifiers held, in that
// order, then the key's `code`, joined by "+" ("Alt+Super+KeyN"). parse_shortcut reads it
// back to the same combination.
std::string shortcut_text(const Shortcut& shortcut);
// Whether `code` is one of the key names the facility knows (exact spelling).
bool is_key_code(std::string_view code);

class GlobalShortcutPlugin final : public Plugin {
 public:
  using Handler = std::function<void(App&, const Shortcut&, ShortcutState)>;

  // `service` opens the desktop's hot-key service when the application is built; when it
  // is empty or fails, every registration fails with the reason. `handler` gets every press
  // and release of a registered combination, on the main thread.
  GlobalShortcutPlugin(platform::HotKeysFactory service, Handler handler);
  ~GlobalShortcutPlugin() override;

  std::string_view name() const override { return "global-shortcut"; }
  void on_build(App& app) override;

  // Both run on the main thread; a caller on another thread waits for the answer.
  // Registering a combination this process holds already succeeds without a second grab.
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut);
  std::expected<void, std::string> unregister_shortcut(const Shortcut& shortcut);
  // From the facility's own record of what this process registered. Any thread.
  bool is_registered(const Shortcut& shortcut) const;

 private:
  std::expected<void, std::string> grab(const Shortcut& shortcut);
  std::expected<void, std::string> ungrab(const Shortcut& shortcut);
  void deliver(const Shortcut& shortcut, ShortcutState state);

  platform::HotKeysFactory factory_;
  Handler handler_;
  App* app_ = nullptr;
  std::string unavailable_;  // why there is no service, when there is none
  mutable std::mutex mutex_;
  std::vector<Shortcut> registered_;
  // Last member: its thread stops before the rest goes away.
  std::unique_ptr<platform::HotKeys> service_;
};

}  // namespace framework
