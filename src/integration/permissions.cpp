/*
 * Runs a permission request from the first question to its end and keeps the pages told of the
 * state. A command calls request, which records a pending prompt, opens the settings program and
 * builds a hidden helper card; the follower thread then polls the desktop, shows, moves or hides
 * the card and calls finish_prompt once the permission is on or the settings window stays away.
 * Messages from the card's page arrive through helper_event and can end or repeat the same prompt.
 * The pending prompt is the shared record between threads, so code that read it must look again
 * under its lock before changing it.
 */
#include "integration/permissions.hpp"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "platform/desktop_entry.hpp"
#include "services/main_window.hpp"
#include "services/settings.hpp"

namespace permissions {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::permissions";
constexpr const char* kHelper = "perm-helper";

// The window finish_prompt brings back once a request has ended.
enum class ShowAgain { Tour = 0, Main = 1, Nothing = 2 };

// One pending request. request fills it by position, so the order of the fields matters.
// missing_since runs while no settings window is found and is cleared when one appears; seen stays
// true from the first sighting and decides which time limit applies; granted_since marks the pass
// that first found the permission on.
struct Prompt {
  Clock::time_point started;
  std::optional<Clock::time_point> missing_since;
  std::optional<Clock::time_point> granted_since;
  PermissionKind kind = PermissionKind::Screen;
  bool seen = false;
  ShowAgain show_again = ShowAgain::Nothing;
};

// The corner the card was last moved to; without placed, a card that belongs at 0, 0 would look as
// if it were already there.
struct Placement {
  bool placed = false;
  double x = 0, y = 0;
};

// Process-wide state, each part behind its own lock; no two are held at once.
std::mutex asked_mutex;
// Raised by request, even when the permission turns out to be on already, and lowered only by
// reset_state.
bool asked_screen = false, asked_ax = false;

std::mutex published_mutex;
// Empty until the first publication, so that one goes out even when both values are false.
std::optional<std::pair<bool, bool>> published;  // (screen, ax)

std::mutex prompt_mutex;
std::optional<Prompt> prompt;

std::mutex size_mutex;
// The last size the card's page asked for. It outlives the card, so the next one is built at that
// size.
framework::Size size{444, 132};

std::mutex placement_mutex;
Placement placement;

// The claim to be the one follower: whoever exchanges it from false to true may run.
std::atomic<bool> follower_running{false};
std::atomic<int> follower_threads{0};  // alive, whatever the flag says

// Null when the application registered no hooks; callers check this pointer and then the single
// entry they need.
Hooks* hooks(framework::App& app) { return app.try_state<Hooks>(); }

bool tour_open(framework::App& app) {
  auto* h = hooks(app);
  return h && h->tour_open && h->tour_open();
}

// Makes the next place_helper call move the card, whatever corner was stored.
void clear_placement() {
  std::lock_guard lock(placement_mutex);
  placement = {};
}

Json helper_setup(framework::App& app, PermissionKind kind) {
  Json setup = Json::object();
  setup["app"] = app.context().config.product_name;
  setup["kind"] = kind_id(kind);
  setup["list"] = list_name(kind);
  return setup;
}

// Calls a function of the card's page by name: the end of a request sends {"args": [], "fn":
// "done"}.
void emit_helper(framework::App& app, std::string_view fn, Json args) {
  Json message = Json::object();
  message["args"] = std::move(args);
  message["fn"] = fn;
  app.emit_to(kHelper, "perm-helper", message);
}

// The card starts hidden and without focus: the follower shows it after placing it, and the
// settings window keeps the keyboard. Its page asks for its content with "ready". A failed build
// is only logged, and the request goes on without a card.
void build_helper(framework::App& app) {
  clear_placement();
  framework::WindowOptions o;
  o.label = kHelper;
  o.url = "permhelper.html";
  o.title = "brisklet";
  o.size = helper_size();
  o.visible = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.resizable = false;
  o.focus = false;
  o.skip_taskbar = true;
  if (auto built = app.build_window(o); !built)
    framework::log::warn(kTarget, "permissions: no helper card: {}", built.error());
}

std::optional<std::filesystem::path> on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view dirs(path);
  // Each turn takes the part before the next colon; without a colon, substr takes the whole rest
  // and the loop ends after it. Empty entries are skipped, and the error code keeps an unreadable
  // directory from throwing.
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    auto dir = dirs.substr(0, colon);
    std::error_code ec;
    auto candidate = std::filesystem::path(dir) / program;
    if (!dir.empty() && std::filesystem::is_regular_file(candidate, ec) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// True when one whole entry equals the name, ignoring case: "kde" matches "KDE", "KDE-x" does not.
bool desktop_is(std::string_view name) {
  // A colon-separated list such as "KDE" or "ubuntu:GNOME".
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  if (!value) return false;
  std::string_view list(value);
  while (!list.empty()) {
    // The entry's data runs on into the rest of the variable, which ends in a null character, so
    // comparing name.size() characters stays inside it. The size check then refuses an entry that
    // merely begins with the name.
    auto colon = list.find(':');
    if (strncasecmp(list.substr(0, colon).data(), name.data(), name.size()) == 0 &&
        list.substr(0, colon).size() == name.size())
      return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

// Called on each pass with a settings window in front, so it leaves the card alone while the
// corner is unchanged. The exact comparison works because helper_position rounds its results.
void place_helper(const framework::Window& helper, const platform::ScreenRect& frame) {
  const auto s = helper_size();
  const auto at = helper_position(frame, s);
  {
    std::lock_guard lock(placement_mutex);
    if (placement.placed && placement.x == at.x && placement.y == at.y) return;
    placement = {true, at.x, at.y};
  }
  helper.set_frame({at.x, at.y, s.width, s.height});
}

// One pass every 250 ms, working on a copy of the prompt so that no lock is held during desktop
// calls, publishing or finish_prompt, which takes the prompt's lock itself.
void follow(framework::App& app) {
  auto access = platform::desktop_access();
  while (true) {
    if (!app.runtime().pause(250ms)) {
      follower_running.store(false);
      return;
    }
    std::optional<Prompt> p;
    {
      std::lock_guard lock(prompt_mutex);
      p = prompt;
    }
    if (!p) {
      // With no request pending, an open tour still keeps the thread alive, so a switch flipped by
      // hand reaches its page.
      if (tour_open(app)) {
        publish(app, false);
        continue;
      }
      // The flag goes down before the second look. A request arriving later starts its own
      // follower, one that arrived earlier is found below, and the exchange lets only one of the
      // two carry on.
      follower_running.store(false);
      // A request or the tour may have arrived just now and seen this follower running.
      if ((pending_prompt() || tour_open(app)) && !follower_running.exchange(true)) continue;
      return;
    }
    publish(app, false);
    const auto now = Clock::now();
    if (is_granted(p->kind)) {
      bool first = false;
      std::optional<Clock::time_point> since;
      {
        std::lock_guard lock(prompt_mutex);
        // The prompt may have been finished or replaced since the copy was taken, so it is tested
        // again under the lock.
        if (prompt && !prompt->granted_since) {
          prompt->granted_since = now;
          first = true;
        } else if (prompt) {
          since = prompt->granted_since;
        }
      }
      // The first pass that finds the permission on tells the card; a later one ends the prompt
      // once more than 1.4 s have gone by, about the sixth pass at 250 ms each. Until then the
      // card stays up with its "done" state.
      if (first) {
        framework::log::info(kTarget, "permissions: {} is on", kind_id(p->kind));
        emit_helper(app, "done", Json::array());
      } else if (since && now - *since > 1400ms) {
        finish_prompt(app, true);
      }
      continue;
    }
    auto helper = app.window(kHelper);
    if (auto settings = access->settings_window()) {
      {
        // Recorded before the check for a card, so that closing the settings is noticed even when
        // no card could be built.
        std::lock_guard lock(prompt_mutex);
        if (prompt) {
          prompt->seen = true;
          prompt->missing_since.reset();
        }
      }
      if (!helper) continue;
      const auto front = access->active_window_pid();
      // The card is always on top, so it shows only while the settings or this program is in
      // front; counting this program keeps a click on the card from hiding it. An unknown active
      // window counts as neither.
      const bool ours_in_front =
          front && (*front == static_cast<std::uint32_t>(getpid()) || front == settings->pid);
      if (ours_in_front) {
        // Placed before it is shown, so it does not appear at an old spot first.
        place_helper(*helper, settings->bounds);
        if (!helper->is_visible()) helper->show();
      } else if (helper->is_visible()) {
        helper->hide();
      }
      continue;
    }
    bool end = false;
    {
      std::lock_guard lock(prompt_mutex);
      if (prompt) {
        if (!prompt->missing_since) prompt->missing_since = now;
        // A window that was seen gets 2 s of absence; one that never came gets 20 s from the
        // request. Settings found missing 10 s after the start end the prompt just after 12 s,
        // unless the window returns in between and clears missing_since.
        end = prompt->seen ? now - *prompt->missing_since > 2s : now - prompt->started > 20s;
      }
    }
    if (helper && helper->is_visible()) helper->hide();
    if (end) {
      framework::log::info(kTarget, "permissions: System Settings closed with {} still off",
                           kind_id(p->kind));
      finish_prompt(app, false);
    }
  }
}

// An absent or null field gives no value and leaves error alone; a wrong type gives no value and
// sets error. The caller has to look at error to tell the two apart.
std::optional<double> number_field(const Json& msg, const char* key, std::string& error) {
  auto it = msg.find(key);
  if (it == msg.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) {
    error = std::string("invalid type for `") + key + "`, expected a number";
    return std::nullopt;
  }
  return it->get<double>();
}

}  // namespace

// ---- Kinds and checks --------------------------------------------------------------------

std::string_view kind_id(PermissionKind kind) {
  return kind == PermissionKind::Screen ? "screen" : "ax";
}

std::string_view list_name(PermissionKind kind) {
  return kind == PermissionKind::Screen ? "Screen capture" : "Accessibility";
}

// Gives the program's full path and then its page. The desktop only sets the order of the search:
// a KDE session without either KDE program still falls back to GNOME's if that is on PATH.
std::optional<std::vector<std::string>> settings_command(PermissionKind kind) {
  // Reading the screen is always allowed on X11: there is nothing to switch.
  if (kind == PermissionKind::Screen) return std::nullopt;
  struct Program {
    const char* name;
    const char* page;
  };
  const Program gnome{"gnome-control-center", "universal-access"};
  const Program kde{"systemsettings", "kcm_access"};
  const Program kde5{"systemsettings5", "kcm_access"};
  std::vector<Program> order;
  if (desktop_is("KDE"))
    order = {kde, kde5, gnome};
  else
    order = {gnome, kde, kde5};
  for (const auto& p : order)
    if (auto found = on_path(p.name)) return std::vector<std::string>{found->string(), p.page};
  return std::nullopt;
}

bool is_granted(PermissionKind kind) {
  auto access = platform::desktop_access();
  return kind == PermissionKind::Screen ? access->screen_capture_allowed()
                                        : access->accessibility_enabled();
}

void trigger_system_prompt(PermissionKind kind) {
  if (kind != PermissionKind::Accessibility) return;
  if (auto on = platform::desktop_access()->enable_accessibility(); !on)
    framework::log::warn(kTarget, "permissions: the accessibility service did not switch on: {}",
                         on.error());
}

// The asked flags are copied under their lock, and the live checks, which reach out to the
// desktop, run after it is released.
Json status_json() {
  bool screen, ax;
  {
    std::lock_guard lock(asked_mutex);
    screen = asked_screen;
    ax = asked_ax;
  }
  Json asked = Json::object();
  asked["ax"] = ax;
  asked["screen"] = screen;
  Json out = Json::object();
  out["asked"] = std::move(asked);
  out["ax"] = is_granted(PermissionKind::Accessibility);
  out["screen"] = is_granted(PermissionKind::Screen);
  return out;
}

// ---- Publication, request and finish -----------------------------------------------------

void publish(framework::App& app, bool force) {
  const bool screen = is_granted(PermissionKind::Screen);
  const bool ax = is_granted(PermissionKind::Accessibility);
  {
    std::lock_guard lock(published_mutex);
    if (!force && published && *published == std::pair(screen, ax)) return;
    published = std::pair(screen, ax);
  }
  auto* h = hooks(app);
  // The tour gets the asked flags as well; the main window gets only the two values.
  if (h && h->tour_open && h->tour_ready && h->tour_send && h->tour_open() && h->tour_ready()) {
    Json status = status_json();
    status["ax"] = ax;  // the values this publication is about
    status["screen"] = screen;
    h->tour_send(app, "perms", Json::array({status}));
  }
  Json payload = Json::object();
  payload["ax"] = ax;
  payload["screen"] = screen;
  app.emit_to("main", "permissions-changed", payload);
  if (h && h->request_menu_rebuild) h->request_menu_rebuild();
  // The flow has nothing left to resume once both permissions are on. The callback returns false
  // when the flag was already clear.
  if (screen && ax)
    settings::update_if(app, [](settings::Settings& s) {
      if (!s.permResume) return false;
      s.permResume = false;
      return true;
    });
}

// Raises the asked flag, then either reports a permission that is already on or starts a prompt.
// In self-test mode it does nothing at all, not even raise the flag.
void request(framework::App& app, PermissionKind kind) {
  if (selftest::active()) return;
  {
    std::lock_guard lock(asked_mutex);
    (kind == PermissionKind::Screen ? asked_screen : asked_ax) = true;
  }
  if (is_granted(kind)) {
    framework::log::info(kTarget, "permissions: {} is already allowed", kind_id(kind));
    // Forced, because the values may equal the last publication and the asking page still needs
    // its answer.
    publish(app, true);
    return;
  }
  framework::log::info(kTarget, "permissions: asking for {}", kind_id(kind));
  trigger_system_prompt(kind);

  ShowAgain show_again = ShowAgain::Nothing;
  // An open tour is hidden and noted; otherwise a visible main window is just noted.
  if (tour_open(app)) {
    if (auto tour = app.window("tour")) tour->hide();
    show_again = ShowAgain::Tour;
  } else if (auto main = app.window("main"); main && main->is_visible()) {
    show_again = ShowAgain::Main;
  }
  {
    std::lock_guard lock(prompt_mutex);
    // A second request restarts the clocks but keeps the window the first one noted, since this
    // flow may have hidden it by now.
    if (prompt) show_again = prompt->show_again;
    prompt = Prompt{Clock::now(), std::nullopt, std::nullopt, kind, false, show_again};
  }
  // Nothing to wait for when no settings window comes: what was hidden comes back at once.
  if (auto opened = open_settings_pane(kind); !opened) {
    framework::log::warn(kTarget, "permissions: no settings to open for {}: {}", kind_id(kind),
                         opened.error());
    finish_prompt(app, false);
    return;
  }
  if (kind == PermissionKind::Screen)
    settings::update(app, [](settings::Settings& s) { s.permResume = true; });
  // A card left from an earlier request gets the new content at once; a newly built one asks for
  // it with "ready".
  if (app.window(kHelper))
    emit_helper(app, "setup", Json::array({helper_setup(app, kind)}));
  else
    build_helper(app);
  // Forced because the asked flag is new even if both values are not. The prompt is already stored
  // here, so the follower finds it on its first pass.
  publish(app, true);
  start_helper_follower(app);
}

// The card's "close", the follower and a failed request can all end a prompt. The first caller
// takes it out under the lock; a later one finds none and returns without publishing. The caller
// must not hold the prompt's lock.
void finish_prompt(framework::App& app, bool activate) {
  ShowAgain show_again;
  {
    std::lock_guard lock(prompt_mutex);
    if (!prompt) return;
    show_again = prompt->show_again;
    prompt.reset();
  }
  if (auto helper = app.window(kHelper)) helper->destroy();
  clear_placement();
  switch (show_again) {
    case ShowAgain::Tour:
      if (auto* h = hooks(app); h && h->tour_show) h->tour_show(app);
      break;
    case ShowAgain::Main: lib::show_main_window(app); break;
    case ShowAgain::Nothing: break;
  }
  // Bringing the window back above focuses it, which is all "coming to the front" means
  // for this app on X11.
  (void)activate;
  publish(app, true);
}

std::expected<void, std::string> open_settings_pane(PermissionKind kind) {
  auto command = settings_command(kind);
  if (!command)
    return std::unexpected(kind == PermissionKind::Screen
                               ? std::string("reading the screen has no switch on this desktop")
                               : std::string("no settings program for it was found"));
  // The settings program is nobody's child: nothing here waits to reap it, and it stays
  // open when brisklet ends or restarts.
  if (auto started = platform::spawn_detached((*command)[0], *command); !started)
    return std::unexpected(fmt::format("{} did not start: {}", (*command)[0], started.error()));
  framework::log::info(kTarget, "permissions: opened {} {}", (*command)[0], (*command)[1]);
  return {};
}

// permResume is stored before anything restarts, since the next run learns from it that the flow
// goes on. A restart hook takes the place of the app's own restart.
void restart_for_permission(framework::App& app) {
  settings::update(app, [](settings::Settings& s) { s.permResume = true; });
  framework::log::info(kTarget, "permissions: restarting so macOS counts the switch");
  if (auto* h = hooks(app); h && h->restart) {
    h->restart(app);
    return;
  }
  // The program itself starts again: the loop ends in order, then the same executable
  // runs again with the same arguments and picks the flow up from permResume.
  if (auto restarted = app.restart(); !restarted)
    framework::log::warn(kTarget, "permissions: could not restart: {}", restarted.error());
}

void prompt_at_start(framework::App& app) {
  (void)app.post([&app] {
    if (auto* h = hooks(app); h && h->open_tour_at_permissions) h->open_tour_at_permissions(app);
  });
}

// ---- The helper card ---------------------------------------------------------------------

void start_helper_follower(framework::App& app) {
  if (selftest::active()) return;
  if (follower_running.exchange(true)) return;
  ++follower_threads;
  app.runtime().post_blocking([&app] {
    follow(app);
    --follower_threads;
  });
}

// The limits are whole numbers, so rounding up after clamping cannot pass them: 444.2 by 50
// becomes 445 by 60.
framework::Size helper_size_for(double w, double h) {
  return {std::ceil(std::clamp(w, 200.0, 700.0)), std::ceil(std::clamp(h, 60.0, 400.0))};
}

framework::Point helper_position(const platform::ScreenRect& f, framework::Size helper) {
  // The sidebar is taken as 30% of the width, within 180 to 260. For a 444 wide card, a window
  // 1000 wide leaves 740 beside a 260 sidebar, and the card starts 260 + 148 = 408 from the left
  // edge. A window 600 wide leaves 420, less than the 460 needed, so the card is centred on the
  // whole window, 78 in.
  const double sidebar = std::clamp(f.width * 0.3, 180.0, 260.0);
  double left = f.x + sidebar, width = f.width - sidebar;
  if (f.width - sidebar < helper.width + 16) {
    left = f.x;
    width = f.width;
  }
  const double x = std::round(left + (width - helper.width) * 0.5);
  // For a 132 high card the limit is 392: a window 700 high holds the card at 560 from its top,
  // while one 380 high has it 8 below the bottom edge, at 388.
  const double y = f.height < helper.height + 260 ? std::round(f.y + f.height + 8)
                                                  : std::round(f.y + f.height - helper.height - 8);
  return {x, y};
}

framework::Size helper_size() {
  std::lock_guard lock(size_mutex);
  return size;
}

// Every known field is checked before the type is acted on, so even a "close" with a text `w` is
// refused. An unknown type succeeds and does nothing.
std::expected<void, std::string> helper_event(framework::App& app, const Json& msg) {
  if (!msg.is_object()) return std::unexpected("invalid type, expected an object");
  auto type_it = msg.find("type");
  if (type_it == msg.end() || !type_it->is_string())
    return std::unexpected("missing field `type`");
  std::string error;
  const auto w = number_field(msg, "w", error);
  const auto h = number_field(msg, "h", error);
  std::optional<platform::ScreenRect> icon;
  if (auto it = msg.find("icon"); it != msg.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected("invalid type for `icon`, expected a record");
    platform::ScreenRect r;
    for (auto [key, out] : {std::pair{"x", &r.x}, {"y", &r.y}, {"w", &r.width}, {"h", &r.height}}) {
      auto v = it->find(key);
      if (v == it->end() || !v->is_number())
        return std::unexpected(std::string("missing or invalid field `") + key + "` of `icon`");
      *out = v->get<double>();
    }
    icon = r;
  }
  // number_field's complaints are reported here, after those about `icon`; if both `w` and `h` are
  // wrong, the one about `h` remains.
  if (!error.empty()) return std::unexpected(error);

  const std::string type = type_it->get<std::string>();
  std::optional<PermissionKind> pending = pending_prompt();
  if (type == "ready") {
    if (pending) emit_helper(app, "setup", Json::array({helper_setup(app, *pending)}));
  } else if (type == "close") {
    finish_prompt(app, false);
  } else if (type == "reset") {
    if (!pending) return {};
    // This desktop keeps no per-app list to take a row out of: the service is asked to
    // switch on again and its settings come up again.
    framework::log::info(kTarget, "permissions: asking for {} again", kind_id(*pending));
    trigger_system_prompt(*pending);
    // A failure is only logged: unlike in request, the prompt stays pending and the follower's
    // time limits keep running from where they were.
    if (auto opened = open_settings_pane(*pending); !opened)
      framework::log::warn(kTarget, "permissions: no settings to open for {}: {}",
                           kind_id(*pending), opened.error());
  } else if (type == "restart") {
    restart_for_permission(app);
  } else if (type == "size") {
    // A size with either part absent is ignored without an error.
    if (!w || !h) return {};
    const auto next = helper_size_for(*w, *h);
    bool changed;
    {
      std::lock_guard lock(size_mutex);
      changed = size != next;
      size = next;
    }
    auto helper = app.window(kHelper);
    if (changed && helper) {
      const auto frame = helper->frame();
      // The card grows or shrinks from its present corner. Forgetting the placement lets the
      // follower centre it again for the new size.
      helper->set_frame({frame.x, frame.y, next.width, next.height});
      clear_placement();
    }
    // The card's icon spot has no native counterpart here: X11 desktops take no app
    // dragged into a permission list, so `icon` is read and left alone.
    (void)icon;
  }
  return {};
}

// ---- For tests -------------------------------------------------------------------------

void reset_state() {
  {
    std::lock_guard lock(asked_mutex);
    asked_screen = asked_ax = false;
  }
  {
    std::lock_guard lock(published_mutex);
    published.reset();
  }
  {
    std::lock_guard lock(prompt_mutex);
    prompt.reset();
  }
  {
    std::lock_guard lock(size_mutex);
    size = {444, 132};
  }
  clear_placement();
}

std::optional<PermissionKind> pending_prompt() {
  std::lock_guard lock(prompt_mutex);
  if (!prompt) return std::nullopt;
  return prompt->kind;
}

// Counts threads instead of reading the flag, which goes down before the follower has returned.
bool follower_active() { return follower_threads.load() > 0; }

// ---- Commands ----------------------------------------------------------------------------

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  // These commands answer null even when no settings could be opened; the outcome reaches the
  // pages through publish.
  commands.immediate("open_accessibility_settings",
                     [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
                       request(app, PermissionKind::Accessibility);
                       return Json();
                     });
  commands.immediate("open_screen_settings",
                     [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
                       // Not one of the windows finish_prompt brings back.
                       if (auto mark = app.window("mark")) mark->hide();
                       request(app, PermissionKind::Screen);
                       return Json();
                     });
  commands.immediate("perm_helper_event",
                     [](App& app, const Invoke&, const lib::Args& a) -> CommandResult {
                       // An unreadable message is reported to the page as an invalid `msg`
                       // argument.
                       if (auto done = helper_event(app, a.json("msg")); !done)
                         return std::unexpected(a.invalid("msg", done.error()));
                       return Json();
                     });
}

}  // namespace permissions
