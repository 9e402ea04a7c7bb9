#include "platform/global_shortcut.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/log.hpp"

namespace framework {
namespace {

constexpr const char* kTarget = "framework::global_shortcut";

// Every key name the facility accepts, beyond the generated KeyA…KeyZ, Digit0…9, F1…F24
// and Numpad0…9.
constexpr std::string_view kNamedKeys[] = {
    "Space",         "Enter",          "Tab",          "Escape",         "Backspace",
    "Delete",        "Insert",         "Home",         "End",            "PageUp",
    "PageDown",      "ArrowUp",        "ArrowDown",    "ArrowLeft",      "ArrowRight",
    "Minus",         "Equal",          "BracketLeft",  "BracketRight",   "Backslash",
    "Semicolon",     "Quote",          "Backquote",    "Comma",          "Period",
    "Slash",         "IntlBackslash",  "CapsLock",     "PrintScreen",    "ScrollLock",
    "Pause",         "ContextMenu",    "NumLock",      "NumpadAdd",      "NumpadSubtract",
    "NumpadMultiply", "NumpadDivide",  "NumpadDecimal", "NumpadEnter",   "NumpadEqual",
    "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute", "MediaPlayPause", "MediaStop",
    "MediaTrackNext", "MediaTrackPrevious", "Help",    "Power",
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The exact spelling of a key name given in any case, or empty.
std::string canonical_code(std::string_view name) {
  const std::string l = lower(name);
  if (l.size() == 4 && l.starts_with("key") && l[3] >= 'a' && l[3] <= 'z')
    return std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(l[3])));
  if (l.size() == 6 && l.starts_with("digit") && all_digits(l.substr(5)))
    return "Digit" + l.substr(5);
  if (l.size() == 7 && l.starts_with("numpad") && all_digits(l.substr(6)))
    return "Numpad" + l.substr(6);
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' && all_digits(l.substr(1))) {
    int n = std::stoi(l.substr(1));
    if (n >= 1 && n <= 24 && l[1] != '0') return "F" + std::to_string(n);
    return {};
  }
  for (auto named : kNamedKeys)
    if (lower(named) == l) return std::string(named);
  return {};
}

// A key given in one of the short forms, or empty.
std::string short_code(std::string_view name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return std::string("Key") + static_cast<char>(std::toupper(c));
    if (std::isdigit(c)) return std::string("Digit") + static_cast<char>(c);
    return {};
  }
  const std::string l = lower(name);
  if (l == "up") return "ArrowUp";
  if (l == "down") return "ArrowDown";
  if (l == "left") return "ArrowLeft";
  if (l == "right") return "ArrowRight";
  if (l == "esc") return "Escape";
  if (l == "return") return "Enter";
  return {};
}

std::optional<std::uint8_t> modifier_bit(std::string_view word) {
  using namespace platform::modifier;
  const std::string l = lower(word);
  if (l == "control" || l == "ctrl" || l == "cmdorctrl" || l == "commandorcontrol") return kControl;
  if (l == "alt" || l == "option") return kAlt;
  if (l == "shift") return kShift;
  if (l == "super" || l == "cmd" || l == "command" || l == "meta") return kSuper;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_key_code(std::string_view code) {
  auto c = canonical_code(code);
  return !c.empty() && c == code;
}

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? text.npos
                                                                           : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = parts[i];
    if (part.empty()) return std::unexpected(fmt::format("an empty part in \"{}\"", text));
    const bool last = i + 1 == parts.size();
    if (auto bit = modifier_bit(part)) {
      if (last) return std::unexpected(fmt::format("no key in \"{}\"", text));
      out.modifiers |= *bit;
      continue;
    }
    if (!last) return std::unexpected(fmt::format("\"{}\" is not a modifier", part));
    out.code = canonical_code(part);
    if (out.code.empty()) out.code = short_code(part);
    if (out.code.empty()) return std::unexpected(fmt::format("unknown key \"{}\"", part));
  }
  return out;
}

std::string shortcut_text(const Shortcut& shortcut) {
  using namespace platform::modifier;
  std::string out;
  if (shortcut.modifiers & kControl) out += "Control+";
  if (shortcut.modifiers & kAlt) out += "Alt+";
  if (shortcut.modifiers & kShift) out += "Shift+";
  if (shortcut.modifiers & kSuper) out += "Super+";
  return out + shortcut.code;
}

GlobalShortcutPlugin::GlobalShortcutPlugin(platform::HotKeysFactory service, Handler handler)
    : factory_(std::move(service)), handler_(std::move(handler)) {}

GlobalShortcutPlugin::~GlobalShortcutPlugin() { service_.reset(); }

void GlobalShortcutPlugin::on_build(App& app) {
  app_ = &app;
  if (!factory_) {
    unavailable_ = "this desktop has no global shortcuts";
    return;
  }
  auto opened = factory_([this](const Shortcut& s, ShortcutState state) { deliver(s, state); });
  if (opened) {
    service_ = std::move(*opened);
  } else {
    unavailable_ = opened.error();
    log::warn(kTarget, "global shortcuts: not available: {}", unavailable_);
  }
}

void GlobalShortcutPlugin::deliver(const Shortcut& shortcut, ShortcutState state) {
  if (!app_ || !handler_) return;
  App* app = app_;
  app->post([this, app, shortcut, state] {
    // A press that was under way while the combination went away is not delivered.
    if (is_registered(shortcut)) handler_(*app, shortcut, state);
  });
}

std::expected<void, std::string> GlobalShortcutPlugin::grab(const Shortcut& shortcut) {
  if (!service_) return std::unexpected(unavailable_.empty() ? "not started" : unavailable_);
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end())
      return {};
  }
  if (auto done = service_->grab(shortcut); !done) return done;
  std::lock_guard lock(mutex_);
  registered_.push_back(shortcut);
  return {};
}

std::expected<void, std::string> GlobalShortcutPlugin::ungrab(const Shortcut& shortcut) {
  if (!service_) return std::unexpected(unavailable_.empty() ? "not started" : unavailable_);
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(registered_.begin(), registered_.end(), shortcut);
    if (it == registered_.end())
      return std::unexpected(fmt::format("{} is not registered", shortcut_text(shortcut)));
    registered_.erase(it);
  }
  return service_->ungrab(shortcut);
}

std::expected<void, std::string> GlobalShortcutPlugin::register_shortcut(const Shortcut& shortcut) {
  if (!app_) return std::unexpected("not started");
  auto done = app_->on_main([&] { return grab(shortcut); });
  if (!done) return std::unexpected("the event loop is not running");
  return *done;
}

std::expected<void, std::string> GlobalShortcutPlugin::unregister_shortcut(
    const Shortcut& shortcut) {
  if (!app_) return std::unexpected("not started");
  auto done = app_->on_main([&] { return ungrab(shortcut); });
  if (!done) return std::unexpected("the event loop is not running");
  return *done;
}

bool GlobalShortcutPlugin::is_registered(const Shortcut& shortcut) const {
  std::lock_guard lock(mutex_);
  return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
}

}  // namespace framework
