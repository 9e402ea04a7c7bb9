/*
 * Turns configured key combinations into server-side key grabs and passes their presses and
 * releases to one listener. A combination goes from its code name to a keysym, then to the
 * keycodes of the current keyboard, and is grabbed on each root window with each mix of the lock
 * bits. The records of held grabs are then the means to turn an incoming key event back into its
 * combination. Events are read either by a private thread or by sources in a GLib context, and
 * both end in the same handling code. One mutex guards the records and the symbol table, and it is
 * released before the listener runs.
 */
#include "platform/linux/x11_hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/log.hpp"

namespace platform::x11 {
namespace {

constexpr const char* kTarget = "brisklet_desktop_lib::platform::hotkeys";
// The X protocol's BadAccess error code, which a key grab gets when another client already holds
// the same key and modifiers on that window.
constexpr std::uint8_t kBadAccess = 10;

struct Named {
  std::string_view code;
  std::uint32_t keysym;
};

// Names with a fixed keysym. Letters, digits, numpad digits and function keys are computed in
// keysym_for_code, which searches this table last.
constexpr Named kKeysyms[] = {
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"IntlBackslash", XK_less},
    {"CapsLock", XK_Caps_Lock},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"ContextMenu", XK_Menu},
    {"NumLock", XK_Num_Lock},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"NumpadEqual", XK_KP_Equal},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
    {"Help", XK_Help},
    {"Power", XF86XK_PowerOff},
};

// An empty view gives false, so a bare prefix never counts as a number.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which modifier bits of the X server carry Alt, Super and NumLock: read from the server's
// modifier map, since layouts differ; the usual Mod1, Mod4 and Mod2 when the map says
// nothing.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t super = XCB_MOD_MASK_4;
  std::uint16_t num_lock = XCB_MOD_MASK_2;
};

// Collects bits into masks that start at zero, so a default is used only for a modifier the
// server's map does not mention.
ModifierMasks read_modifier_masks(xcb_connection_t* c, xcb_key_symbols_t* syms) {
  ModifierMasks found{0, 0, 0};
  auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (reply) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    // The map has eight rows of `per` keycodes, in the order Shift, Lock, Control, Mod1 to Mod5,
    // so the row number is also the bit number. Alt_L found in row 3 gives 1 << 3 = 8, which is
    // XCB_MOD_MASK_1.
    for (int mod = 0; mod < 8; ++mod) {
      for (int i = 0; i < per; ++i) {
        xcb_keycode_t kc = codes[mod * per + i];
        // Rows are padded with zero where a modifier has fewer keys than the widest one.
        if (kc == 0) continue;
        // A modifier's symbol need not be in the first column: a key may carry Alt unshifted and
        // Meta shifted, so several columns are looked at.
        for (int col = 0; col < 4; ++col) {
          xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms, kc, col);
          const auto bit = static_cast<std::uint16_t>(1u << mod);
          if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R)
            found.alt |= bit;
          else if (sym == XK_Super_L || sym == XK_Super_R)
            found.super |= bit;
          else if (sym == XK_Num_Lock)
            found.num_lock |= bit;
        }
      }
    }
    std::free(reply);
  }
  ModifierMasks usual;
  // Alt and Super may share a bit on odd layouts; the grab then simply needs that bit.
  if (!found.alt) found.alt = usual.alt;
  if (!found.super) found.super = usual.super;
  if (!found.num_lock) found.num_lock = usual.num_lock;
  return found;
}

// Gives each keycode that produces `sym` once, so that callers do not send the same request twice.
// The list is empty when the keyboard has no such key; the array from the library ends with
// XCB_NO_SYMBOL and is freed here.
std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t* syms, xcb_keysym_t sym) {
  std::vector<xcb_keycode_t> out;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
  if (!codes) return out;
  for (xcb_keycode_t* p = codes; *p != XCB_NO_SYMBOL; ++p)
    if (std::find(out.begin(), out.end(), *p) == out.end()) out.push_back(*p);
  std::free(codes);
  return out;
}

// Owns the connection it is given and disconnects it at the end. With a context, the GLib sources
// do the reading and `thread_` and `wake_` stay unused; without one it is the other way round.
class X11HotKeys final : public HotKeys {
 public:
  // Reads on a thread of its own, or with `context` in that GLib context's loop: a press
  // then reaches a listener on that loop's thread without waking another thread first.
  X11HotKeys(xcb_connection_t* c, Listener listener, GMainContext* context)
      : conn_(c), listener_(std::move(listener)), syms_(xcb_key_symbols_alloc(c)) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
      roots_.push_back(it.data->root);
    masks_ = read_modifier_masks(conn_, syms_);
    if (context) {
      context_ = g_main_context_ref(context);
      // The reference from creating the source is kept besides the one the context takes on
      // attaching, so `watch_` stays valid for the destructor even after the source has removed
      // itself.
      watch_ = g_unix_fd_source_new(xcb_get_file_descriptor(conn_), G_IO_IN);
      GUnixFDSourceFunc ready = +[](int, GIOCondition, void* self) -> gboolean {
        return static_cast<X11HotKeys*>(self)->read_ready();
      };
      g_source_set_callback(watch_, G_SOURCE_FUNC(ready), this, nullptr);
      g_source_set_priority(watch_, G_PRIORITY_HIGH);
      g_source_attach(watch_, context_);
      return;
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, since the thread uses the symbol table, the wake descriptor and the listener
    // at once.
    thread_ = std::thread([this] { read_events(); });
  }

  ~X11HotKeys() override {
    // Set before the write below, so that the thread finds it true when the wake-up ends its poll.
    stop_ = true;
    if (watch_) {
      g_source_destroy(watch_);
      g_source_unref(watch_);
      if (drain_) {
        g_source_destroy(drain_);
        g_source_unref(drain_);
      }
      g_main_context_unref(context_);
    }
    std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    // The thread must be gone before the descriptor, the symbol table and the connection it uses
    // are released. Disconnecting also makes the server drop the grabs still held, so they are not
    // undone one by one.
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) close(wake_);
    xcb_key_symbols_free(syms_);
    xcb_disconnect(conn_);
  }

  // All or nothing: either each request succeeds and a record is added, or those that succeeded
  // are undone and the first error is reported.
  std::expected<void, std::string> grab(const HotKey& key) override {
    auto sym = keysym_for_code(key.code);
    if (!sym) return std::unexpected(fmt::format("the key {} is not known", key.code));
    // Held across the replies until the record is stored. A press that the reading thread picks up
    // as soon as the server has the grab then waits in match() instead of finding no record.
    std::lock_guard lock(mutex_);
    auto codes = keycodes_of(syms_, *sym);
    if (codes.empty())
      return std::unexpected(fmt::format("the key {} is not on this keyboard", key.code));
    const std::uint16_t mods = x_modifiers(key.modifiers);

    // All requests go out before the first reply is awaited, which saves a round trip for each.
    // One root and one keycode make four requests. For Control+Shift (4 | 1 = 5), with NumLock on
    // Mod2 (16) and CapsLock at 2, the modifiers are 5, 21, 7 and 23.
    std::vector<std::pair<xcb_void_cookie_t, Grab>> sent;
    for (auto root : roots_)
      for (auto kc : codes)
        for (auto locks : lock_variants()) {
          Grab g{root, kc, static_cast<std::uint16_t>(mods | locks)};
          sent.push_back({xcb_grab_key_checked(conn_, 1, root, g.modifiers, kc,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                          g});
        }
    std::vector<Grab> taken;
    std::optional<std::uint8_t> failure;
    for (auto& [cookie, g] : sent) {
      if (auto* err = xcb_request_check(conn_, cookie)) {
        if (!failure) failure = err->error_code;
        std::free(err);
      } else {
        taken.push_back(g);
      }
    }
    // Comes before the failure branch because the checks above may have queued events whichever
    // way they went.
    drain_later();
    if (failure) {
      for (const auto& g : taken) xcb_ungrab_key(conn_, g.keycode, g.root, g.modifiers);
      xcb_flush(conn_);
      if (*failure == kBadAccess)
        return std::unexpected("another application has taken this combination");
      return std::unexpected(fmt::format("the X server refused the grab (error {})", *failure));
    }
    xcb_flush(conn_);
    records_.push_back({key, codes, mods});
    return {};
  }

  // Fails when no record equals `key`. It releases the keycodes stored at grab time and does not
  // look them up again, because the keyboard mapping may have changed since.
  std::expected<void, std::string> ungrab(const HotKey& key) override {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const Record& r) { return r.key == key; });
    if (it == records_.end()) return std::unexpected("not grabbed");
    for (auto root : roots_)
      for (auto kc : it->keycodes)
        for (auto locks : lock_variants())
          xcb_ungrab_key(conn_, kc, root, static_cast<std::uint16_t>(it->modifiers | locks));
    // The requests are only buffered until this flush sends them.
    xcb_flush(conn_);
    records_.erase(it);
    drain_later();
    return {};
  }

 private:
  // One request's worth of a grab, kept so that a partly failed combination can be undone.
  struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    std::uint16_t modifiers;
  };
  struct Record {
    HotKey key;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers;  // X modifier bits, without the lock bits
  };

  std::uint16_t x_modifiers(std::uint8_t m) const {
    std::uint16_t out = 0;
    if (m & modifier::kControl) out |= XCB_MOD_MASK_CONTROL;
    if (m & modifier::kAlt) out |= masks_.alt;
    if (m & modifier::kShift) out |= XCB_MOD_MASK_SHIFT;
    if (m & modifier::kSuper) out |= masks_.super;
    return out;
  }

  // A grab names exact modifier bits, so NumLock and CapsLock being on would hide the
  // combination: each is grabbed with every mix of the two lock bits.
  std::vector<std::uint16_t> lock_variants() const {
    const std::uint16_t num = masks_.num_lock, caps = XCB_MOD_MASK_LOCK;
    return {0, num, caps, static_cast<std::uint16_t>(num | caps)};
  }

  // Finds the combination for an event and returns a copy, so the result outlives the lock. Lock
  // bits and mouse button bits are masked out: with Alt on Mod1 and Super on Mod4 `relevant` is
  // 77, so Control+Shift with NumLock on, state 21, gives 21 & 77 = 5 and matches the record.
  std::optional<HotKey> match(xcb_keycode_t keycode, std::uint16_t state) {
    const std::uint16_t relevant = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | masks_.alt |
                                   masks_.super;
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
      if ((state & relevant) == r.modifiers &&
          std::find(r.keycodes.begin(), r.keycodes.end(), keycode) != r.keycodes.end())
        return r.key;
    return std::nullopt;
  }

  void handle(xcb_generic_event_t* ev) {
    // The top bit only marks events made by another client's SendEvent, so it is removed before
    // comparing types.
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
      // grab() looks keycodes up in this table, possibly on another thread.
      std::lock_guard lock(mutex_);
      xcb_refresh_keyboard_mapping(syms_, reinterpret_cast<xcb_mapping_notify_event_t*>(ev));
      return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (type == XCB_KEY_RELEASE) {
      // Auto-repeat shows as a release and a press with the same time stamp: a held
      // combination counts as one press.
      if (xcb_generic_event_t* next = xcb_poll_for_queued_event(conn_)) {
        auto* np = reinterpret_cast<xcb_key_press_event_t*>(next);
        if ((next->response_type & 0x7f) == XCB_KEY_PRESS && np->detail == key->detail &&
            np->time == key->time) {
          std::free(next);
          return;
        }
        deliver(key, KeyState::Released);
        // The event taken from the queue to look ahead cannot be put back, so it is handled here,
        // after the release that came before it.
        handle(next);
        std::free(next);
        return;
      }
      deliver(key, KeyState::Released);
      return;
    }
    deliver(key, KeyState::Pressed);
  }

  // Called without the mutex, which match() takes and gives back, so the listener may itself call
  // grab() or ungrab(). Events that match no record are dropped.
  void deliver(xcb_key_press_event_t* key, KeyState state) {
    if (auto hit = match(key->detail, key->state)) listener_(*hit, state);
  }

  // The loop's watch: the socket has something to read.
  gboolean read_ready() {
    read_queued();
    if (xcb_connection_has_error(conn_)) {
      framework::log::warn(kTarget, "hotkeys: the display connection was lost");
      // A lost connection can keep its descriptor readable, so leaving the source attached would
      // make the loop spin.
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  void read_queued() {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      handle(ev);
      std::free(ev);
    }
  }

  // Waiting for a grab's reply reads the socket, and events that came with it are left in
  // the connection's queue, where the watch on the socket does not see them: the loop
  // reads them on its next turn. Called with the mutex held.
  void drain_later() {
    // One pending drain is enough, as it empties the whole queue. In thread mode there is no watch
    // and nothing is scheduled.
    if (!watch_ || drain_) return;
    drain_ = g_idle_source_new();
    // Idle sources run at low priority by default; this puts the drain level with the watch.
    g_source_set_priority(drain_, G_PRIORITY_HIGH);
    g_source_set_callback(drain_, +[](void* self) -> gboolean {
                            auto* me = static_cast<X11HotKeys*>(self);
                            {
                              std::lock_guard lock(me->mutex_);
                              g_source_unref(me->drain_);
                              // Cleared before reading, so that a listener calling grab() from
                              // read_queued() can schedule a new drain. The context holds its own
                              // reference while the callback runs, and the mutex is released first
                              // because match() takes it.
                              me->drain_ = nullptr;
                            }
                            me->read_queued();
                            return G_SOURCE_REMOVE;
                          },
                          this, nullptr);
    g_source_attach(drain_, context_);
  }

  void read_events() {
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stop_) {
      // Done before each poll, since events already in the connection's queue do not make the
      // socket readable.
      read_queued();
      if (xcb_connection_has_error(conn_)) {
        framework::log::warn(kTarget, "hotkeys: the display connection was lost");
        return;
      }
      // Waits without a timeout; the destructor's write to `wake_` ends the wait. An interrupted
      // poll goes round again, another error ends the thread.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    }
  }

  xcb_connection_t* conn_;
  Listener listener_;
  xcb_key_symbols_t* syms_;
  std::vector<xcb_window_t> roots_;
  ModifierMasks masks_;
  std::mutex mutex_;  // the records and the key symbol table
  std::vector<Record> records_;
  // Eventfd of the thread mode, -1 when a context does the reading.
  int wake_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GSource* watch_ = nullptr;
  GSource* drain_ = nullptr;  // under the mutex
};

}  // namespace

// Letters map to the lower-case keysym: "KeyC" gives XK_a + 2, which is XK_c. "F12" gives XK_F1 +
// 11, while "F25" is refused at once. "F0" and "F05" fail the leading-zero test, fall through to
// the table and are not found there.
std::optional<std::uint32_t> keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return XK_a + static_cast<std::uint32_t>(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && digits(code.substr(5)))
    return XK_0 + static_cast<std::uint32_t>(code[5] - '0');
  if (code.size() == 7 && code.starts_with("Numpad") && digits(code.substr(6)))
    return XK_KP_0 + static_cast<std::uint32_t>(code[6] - '0');
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && digits(code.substr(1)) &&
      code[1] != '0') {
    int n = std::atoi(std::string(code.substr(1)).c_str());
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<std::uint32_t>(n - 1);
    return std::nullopt;
  }
  for (const auto& k : kKeysyms)
    if (k.code == code) return k.keysym;
  return std::nullopt;
}

namespace {
std::expected<std::unique_ptr<HotKeys>, std::string> open_with(HotKeys::Listener listener,
                                                             GMainContext* context) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (int err = xcb_connection_has_error(c)) {
    // xcb_connect returns a connection object even on failure, and that object has to be released
    // too.
    xcb_disconnect(c);
    return std::unexpected(fmt::format("no X display to take the keys from (error {})", err));
  }
  return std::make_unique<X11HotKeys>(c, std::move(listener), context);
}
}  // namespace

std::expected<std::unique_ptr<HotKeys>, std::string> open_hotkeys(HotKeys::Listener listener) {
  return open_with(std::move(listener), nullptr);
}

std::expected<std::unique_ptr<HotKeys>, std::string> open_hotkeys_on_main_loop(
    HotKeys::Listener listener) {
  return open_with(std::move(listener), g_main_context_default());
}

// Uses a short-lived connection of its own, so the events pass through the server and reach
// whichever client holds the grab.
std::expected<void, std::string> send_hotkey(const HotKey& key) {
  auto sym = keysym_for_code(key.code);
  if (!sym) return std::unexpected(fmt::format("the key {} is not known", key.code));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::unexpected("no X display");
  }
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  // Zero stands for a key that is missing; real X keycodes start at 8.
  auto first = [&](xcb_keysym_t s) -> xcb_keycode_t {
    auto codes = keycodes_of(syms, s);
    return codes.empty() ? 0 : codes.front();
  };
  std::vector<xcb_keycode_t> mods;
  if (key.modifiers & modifier::kControl) mods.push_back(first(XK_Control_L));
  if (key.modifiers & modifier::kAlt) mods.push_back(first(XK_Alt_L));
  if (key.modifiers & modifier::kShift) mods.push_back(first(XK_Shift_L));
  if (key.modifiers & modifier::kSuper) mods.push_back(first(XK_Super_L));
  const xcb_keycode_t main = first(*sym);
  std::expected<void, std::string> result;
  // All keycodes are settled before the first event is sent, so a missing key cannot leave a
  // modifier pressed down.
  if (main == 0 || std::find(mods.begin(), mods.end(), 0) != mods.end()) {
    result = std::unexpected("a key of the combination is not on this keyboard");
  } else {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto fake = [&](std::uint8_t type, xcb_keycode_t kc) {
      xcb_test_fake_input(c, type, kc, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    for (auto kc : mods) fake(XCB_KEY_PRESS, kc);
    fake(XCB_KEY_PRESS, main);
    fake(XCB_KEY_RELEASE, main);
    // Modifiers are released in reverse: Control+Shift+A presses Control, Shift, A and releases A,
    // Shift, Control. The main key thus goes up while the modifiers are still down, and its
    // release carries the same modifier state as its press.
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    // A round trip: the server has handled every request sent before it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  xcb_key_symbols_free(syms);
  xcb_disconnect(c);
  return result;
}

}  // namespace platform::x11
