// The task card's desktop facilities as the program has them: the front window's context
// (accessibility text, else the recognised text of the window's picture) and the Gmail
// reply's work: bringing the browser's window forward through the window manager, the
// button press and focus test over AT-SPI, and the paste keys sent as made-up input.
#include "agent/taskcard.hpp"
#include "platform/ocr.hpp"

namespace taskcard {

Hooks desktop_hooks() {
  Hooks hooks;
  hooks.front_context = [](framework::App& app) {
    // The window's picture is read on the runtime's pool, which is drained at the end: a
    // read that outlasts the wait never outlives the program.
    return platform::accessibility::front_window_context(
        [](const platform::Picture& picture) { return platform::recognize_text(picture); },
        [&app](std::function<void()> job) {
          if (app.runtime().stopping()) return false;
          app.runtime().post_blocking(std::move(job));
          return true;
        });
  };
  hooks.may_press = [] { return platform::desktop_access()->accessibility_enabled(); };
  hooks.activate_app = [](std::int32_t pid) {
    return pid > 0 && platform::desktop_access()->activate_application(static_cast<std::uint32_t>(pid));
  };
  hooks.paste = [](std::int32_t pid) {
    return pid > 0 && platform::desktop_access()->paste_into(static_cast<std::uint32_t>(pid));
  };
  hooks.press_button = [](std::int32_t pid, const std::vector<std::string>& labels) {
    if (pid <= 0 || labels.size() < 2) return false;
    return platform::accessibility::press_button(static_cast<std::uint32_t>(pid), labels[0], labels[1]);
  };
  hooks.focus_is_text_box = [](std::int32_t pid) {
    return pid > 0 && platform::accessibility::focused_is_message_body(static_cast<std::uint32_t>(pid));
  };
  return hooks;
}

}  // namespace taskcard
