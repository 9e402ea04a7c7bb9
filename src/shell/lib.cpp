/*
 * Puts the application together and steers it from start to exit. builder registers plugins,
 * commands, module state and the hooks through which modules reach each other, and hands setup
 * over as a callback; setup then picks the folders, loads the stores and builds the windows. In a
 * normal visible start, setup shows the main window and parks the remaining work in HeldBack,
 * which the invoke handler releases at the main page's first call, or a timer does. The functions
 * at the end answer run events, window events and second launches.
 */
#include "shell/lib.hpp"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/steady_timer.hpp>

#include "agent/notion.hpp"
#include "agent/open_request.hpp"
#include "agent/taskcard.hpp"
#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/panel.hpp"
#include "asking/quiz.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "framework/clipboard.hpp"
#include "framework/deep_link.hpp"
#include "framework/log.hpp"
#include "framework/memory.hpp"
#include "integration/classic_import.hpp"
#include "integration/permissions.hpp"
#include "integration/pill.hpp"
#include "integration/startup.hpp"
#include "integration/tour.hpp"
#include "integration/tray.hpp"
#include "integration/updater.hpp"
#include "library/diagrams.hpp"
#include "library/explanations.hpp"
#include "library/export.hpp"
#include "library/library.hpp"
#include "library/share.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "notes/backup.hpp"
#include "notes/links.hpp"
#include "notes/notes_list.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_notifier.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"
#include "selftest/selftest.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/plan.hpp"
#include "server/referrals.hpp"
#include "services/login.hpp"
#include "services/main_window.hpp"
#include "services/notice.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"
#include "shell/folders.hpp"
#include "store/changes.hpp"
#include "sync/explanations_play.hpp"
#include "sync/loop.hpp"

namespace lib {
namespace {

constexpr const char* kTarget = "brisklet_desktop_lib";

}  // namespace

namespace {

// A failed uname gives "unknown" and does not stop the start, as the text only goes into the log
// line.
std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

// The kernel ends each argument in this file with a zero byte, so reading up to '\0' splits them
// even when they hold spaces or line breaks. The program's own name comes first. If the file
// cannot be opened the list is empty, so callers must not assume a first element.
std::vector<std::string> launch_args() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Compares whole arguments, so "--at-login=1" does not count.
bool has_at_login_arg(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--at-login") return true;
  return false;
}

// Returns the position of the flag, not of the sample name after it. For {"app", "--play-sample",
// "x"} it gives 1 and the name is at 2; the caller has to check that this next position exists.
std::optional<std::size_t> play_sample_arg(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--play-sample") return i;
  return std::nullopt;
}

// The two levels of optional tell three cases apart: the outer one is empty when the flag is
// absent, the inner one is empty when the flag has no folder after it, and otherwise the inner one
// holds the folder.
std::optional<std::optional<std::filesystem::path>> classic_import_check_folder(
    const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--classic-import-check") continue;
    // The next argument is taken as the folder whatever it looks like, even when it starts with
    // dashes. The first occurrence of the flag decides.
    if (i + 1 < args.size()) return std::optional(std::filesystem::path(args[i + 1]));
    // This gives a filled outer optional around an empty inner one. Returning std::nullopt instead
    // would read as "flag not given".
    return std::optional<std::filesystem::path>();
  }
  return std::nullopt;
}

namespace {

// Fits the functions of other modules to the signatures the tour expects. The lambdas look up
// their values when called, so a setting or shortcut changed later shows up the next time the tour
// asks.
tour::Hooks tour_hooks() {
  tour::Hooks h;
  h.spawn_marking = shortcut::spawn_marking;
  // The pill's strip at the top edge, already in points of the whole screen.
  h.notch_geometry = [](framework::App& app) -> std::optional<tour::NotchGeometry> {
    const auto g = pill::notch_geometry(app);
    // Without strip geometry the tour gets no value at all, rather than a rectangle of zeros.
    if (!g) return std::nullopt;
    return tour::NotchGeometry{{g->screen_x, g->screen_top, g->screen_width, g->screen_height},
                               {g->notch_x, g->notch_top, g->notch_width, g->notch_height},
                               1.0, g->kind == pill::NotchKind::Real};
  };
  h.request_permission = [](framework::App& app, std::string_view what) {
    // Any text other than "screen" asks for the accessibility permission, a misspelt or empty one
    // included.
    permissions::request(app, what == "screen" ? permissions::PermissionKind::Screen
                                               : permissions::PermissionKind::Accessibility);
  };
  h.restart_for_permission = permissions::restart_for_permission;
  h.start_helper_follower = permissions::start_helper_follower;
  h.permissions_status = permissions::status_json;
  h.drag_enabled = [](framework::App&) { return gesture::ON.load(); };
  h.pill_on = [](framework::App& app) { return settings::load(app).pillOn; };
  h.keys = [](framework::App&) {
    using shortcut::ShortcutSlot;
    auto text = [](ShortcutSlot slot) { return shortcut::display_text(shortcut::current(slot)); };
    // The page knows the Ask slot under the key "explain", so the names on the two sides differ
    // for this entry.
    return framework::Json{{"explain", text(ShortcutSlot::Ask)},
                           {"newNote", text(ShortcutSlot::NewNote)},
                           {"reminder", text(ShortcutSlot::Reminder)}};
  };
  h.copy_text = [](framework::App& app, std::string_view text) -> std::expected<void, std::string> {
    // A self-test run reports success without touching the clipboard, so the user's copied text
    // survives the run.
    if (selftest::active()) return {};
    return framework::write_clipboard_text(app, text);
  };
  return h;
}

}  // namespace

namespace {

// Start-up work held back until the main page has made its first call (or a few seconds have
// passed), run once on the main thread.
struct HeldBack {
  // Tells whether a job is waiting. Whoever switches it from true to false has claimed the job and
  // must post it.
  std::atomic<bool> pending{false};
  // Guards job only; pending is atomic and is read without the lock.
  std::mutex mutex;
  std::function<void()> job;
};

// The upper limit on the wait, for a main page that is slow or makes no call at all.
constexpr std::chrono::seconds kHoldAtMost{4};

void run_held_back(framework::App& app) {
  auto* held = app.try_state<HeldBack>();
  // The page's first call and the timer can both get here. exchange lets just one of them see
  // true, so the job is posted once; the other returns.
  if (!held || !held->pending.exchange(false)) return;
  std::function<void()> job;
  {
    std::lock_guard lock(held->mutex);
    // Moves the job out and leaves an empty function behind, so the state does not keep the job's
    // captures alive after it ran.
    job = std::exchange(held->job, {});
  }
  // Posted and not called here, so it runs outside the lock and not in the middle of the page's
  // call or the timer's handler.
  if (job) app.post(std::move(job));
}

// Runs for every call of the main page. Before a job is stored and after it was claimed, this is
// only a state lookup and a flag read.
void main_page_called(framework::App& app) {
  if (auto* held = app.try_state<HeldBack>(); held && held->pending.load()) run_held_back(app);
}

// Holds a single job: a second call while one is waiting would replace the first.
void defer_until_main_calls(framework::App& app, std::function<void()> job) {
  auto& held = app.manage<HeldBack>();
  {
    std::lock_guard lock(held.mutex);
    held.job = std::move(job);
  }
  // Set only after the job is stored. The other way round, a call arriving in between could claim
  // the flag, find no job and leave the real one with nobody to run it.
  held.pending = true;
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), kHoldAtMost);
  // The handler holds a shared_ptr to its own timer. Without it the timer would be destroyed when
  // this function returns, which cancels the wait.
  timer->async_wait([timer, &app](const asio::error_code& error) {
    // The wait ends with an error when it is cancelled, and then the job is not released from
    // here.
    if (!error) run_held_back(app);
  });
}

// Start-up allocates and frees a good deal (the pages' assets as they are served, the stores
// as they load, the replies of the pages' first calls), and glibc keeps the freed pages
// below memory still in use. Once the windows built at start have loaded their pages, those
// pages go back to the system; later work takes new ones as it needs them.
constexpr std::chrono::seconds kGiveBackAfterStart{3};

// The delay counts from this call, which setup makes after the remaining windows have been built.
void give_back_after_start(framework::App& app) {
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), kGiveBackAfterStart);
  timer->async_wait([timer](const asio::error_code& error) {
    if (error) return;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t given = framework::give_back_free_memory();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // The KB figure is rounded down: 5000 bytes are logged as 4 KB.
    framework::log::info(kTarget,
                         "brisklet: settled after start, {} KB of freed memory given back in {} µs",
                         given / 1024, took.count());
  });
}

tray::Hooks tray_hooks(const BuildOptions& options) {
  tray::Hooks h;
  h.make_icon = options.tray_icon;
  h.pill_command = pill::run_command;
  // The pill is opened and focused before the event goes out, so the command follows the window it
  // is meant for.
  h.pill_open_note = [](framework::App& app, const std::string& id) {
    pill::open(app);
    pill::focus_window(app);
    app.emit_to("pill", "pill-command", framework::Json{{"kind", "note"}, {"id", id}});
  };
  h.open_tour = tour::open_window;
  h.open_tour_at_permissions = tour::open_at_permissions;
  // Reads the status with care: a field that is missing or not a string leaves the default in
  // UpdateInfo, where a plain get would throw on the wrong type.
  h.update_status = [](framework::App& app) {
    const auto s = updater::status(app);
    tray::UpdateInfo u;
    if (s.contains("state") && s["state"].is_string()) u.state = s["state"].get<std::string>();
    if (s.contains("version") && s["version"].is_string()) u.version = s["version"].get<std::string>();
    return u;
  };
  h.check_for_updates = [](framework::App& app) { (void)updater::check_now(app); };
  h.install_update = updater::install;
  h.open_folder = options.open_file;
  // The callback is copied into the lambda, so it stays usable after options is gone; with none
  // given, the menu entry does nothing.
  h.show_about = [about = options.show_about](framework::App& app) {
    if (about) about("brisklet", app.package_info().version.to_string(), "\u00A9 2026 brisklet");
  };
  h.quit = [](framework::App& app) { exit_app(app, 0); };
  return h;
}

}  // namespace

// The order inside matters little to the caller, but all of it has to be done before setup runs,
// since setup and the modules look up the state and hooks managed here. Callbacks that run later
// hold copies of what they need from options, because the reference may not outlive this call.
framework::Builder builder(const BuildOptions& options) {
  framework::Builder b;
  if (options.single_instance) {
    b.plugin(std::make_unique<framework::SingleInstancePlugin>(
        [](framework::App& app, std::vector<std::string> args, std::string cwd) {
          on_second_launch(app, args, cwd);
        }));
  }
  b.plugin(std::make_unique<framework::log::LogPlugin>(logger_config()));
  b.plugin(std::make_unique<framework::DeepLinkPlugin>(
      std::vector<std::string>{config::kDeepLinkScheme, config::kIdentifier}, options.args));
  b.plugin(std::make_unique<framework::GlobalShortcutPlugin>(options.hotkeys, shortcut::on_hotkey));
  b.plugin(std::make_unique<framework::NotificationsPlugin>(options.notifications));

  // The stage's scheme: its page, bridge, engine and model packs, all from the program.
  b.scheme(std::string(stage::kScheme),
           [](const framework::SchemeRequest& request, framework::SchemeResponder respond) {
             respond(stage::serve_hq_scheme(request.path, &config::AssetBundle::embedded()));
           });

  // Shared, because the invoke handler below keeps the table alive after this function returns.
  // Two modules that register the same name abort the program at start, as does a name the fixed
  // table does not hold.
  auto commands = std::make_shared<lib::Commands>();
  settings::register_commands(*commands);
  notice::register_commands(*commands);
  shortcut::register_commands(*commands);
  permissions::register_commands(*commands);
  notes::register_commands(*commands);
  notes::register_list_commands(*commands);
  snippets::register_commands(*commands);
  reminders::register_commands(*commands);
  backup::register_commands(*commands);
  account::register_commands(*commands);
  clerk::register_commands(*commands);
  plan::register_commands(*commands);
  referrals::register_commands(*commands);
  mark::register_commands(*commands);
  pointer::register_commands(*commands);
  gesture::register_commands(*commands);
  taskcard::register_commands(*commands);
  notion::register_commands(*commands);
  share::register_commands(*commands);
  sync_::register_commands(*commands);
  card::register_commands(*commands);
  overlay::register_commands(*commands);
  stage::register_commands(*commands);
  panel::register_commands(*commands);
  ask::register_commands(*commands);
  quiz::register_commands(*commands);
  history::register_commands(*commands);
  explanations::register_commands(*commands);
  diagrams::register_commands(*commands);
  library::register_commands(*commands);
  export_::register_commands(*commands);
  pill::register_commands(*commands);
  selftest::register_commands(*commands);
  tour::register_commands(*commands);
  updater::register_commands(*commands);
  register_commands(*commands);
  b.invoke_handler([commands, first = options.invoke_first](framework::App& app, framework::Invoke call,
                                                            framework::Reply reply) {
    // Comes before the dispatch, so even a call that turns out to be unknown releases the
    // held-back work.
    if (call.window_label == "main") main_page_called(app);
    // The optional first handler gets the call and reply before they are moved from. When it
    // returns true it has taken the call and the command table is not asked.
    if (first && first(app, call, reply)) return true;
    return commands->dispatch(app, std::move(call), std::move(reply));
  });

  // What the modules call of each other, for the parts that exist so far.
  settings::Effects effects;
  effects.schedule_dock_policy = schedule_dock_policy;
  effects.updater_status = updater::status;
  effects.pill_create_windows = pill::create_windows;
  // Wrappers like this one only drop the app argument, which the hook's signature has and the
  // function does not need.
  effects.pill_is_open = [](framework::App&) { return pill::is_open(); };
  effects.pill_layout_windows = pill::layout_windows;
  effects.pill_setup_info = pill::setup_info;
  effects.show_menu_bar_icon = tray::show_menu_bar_icon;
  effects.request_menu_rebuild = tray::request_rebuild;
  b.manage<settings::Effects>(std::move(effects));
  b.manage<tray::Hooks>(tray_hooks(options));
  b.manage<mark::MarkState>();
  b.manage<mark::Handoff>();
  b.manage<pointer::PointerState>();
  b.manage<card::CardState>();
  b.manage<overlay::OverlayState>();
  b.manage<stage::StageState>();
  b.manage<panel::PanelState>();
  b.manage<explain::ExplainState>();
  b.manage<ask::AskState>();
  card::Services card_services;
  // The file selected in the file manager where one answers, else the folder holding it.
  card_services.reveal = [open = options.open_file, reveal = options.reveal_file](
                             const std::filesystem::path& file, card::RevealDone done) {
    // With a reveal function, it also gets the opener and takes over calling done. Without one,
    // the file's parent folder is opened, so for /a/b.png that is /a. With neither, done receives
    // an error, so the caller hears back in that case too.
    if (reveal) return reveal(file, open, std::move(done));
    if (!open) return done(std::unexpected(std::string("no file opener")));
    done(open(file.parent_path()));
  };
  b.manage<export_::ExportState>();
  card_services.download = [](framework::App& app, card::DownloadRequest request) {
    export_::download_answer(app, request.format, request.index,
                             export_::ExportRequest{std::move(request.scene),
                                                    std::move(request.question),
                                                    std::move(request.title)});
  };
  card_services.last_export = export_::last_file;
  card_services.saved_note_for_scene = explanations::note_for_scene;
  card_services.set_last_note_id = [](framework::App& app, const std::string& note_id) {
    explanations::get_state(app).set_last_note_id(note_id);
  };
  card_services.last_note_id = explanations::last_saved_note_id;
  card_services.answer_steps = [](const std::string& scene) {
    std::vector<card::Step> steps;
    for (auto& s : explanations::answer_blocks(scene)) steps.push_back({s.title, s.caption});
    return steps;
  };
  card_services.save_to_notes = [](framework::App& app, card::SaveRequest request) {
    // The empty braces stand for the steps, which the loop below fills in one by one as the two
    // modules have different step types.
    explanations::SaveInput input{std::move(request.question), std::move(request.title), {},
                                  std::move(request.scene), std::move(request.app_name)};
    for (auto& s : request.steps) input.steps.push_back({std::move(s.title), std::move(s.caption)});
    // Saving runs on the pool for blocking work, so the card does not wait for it. The lambda is
    // mutable because the input is moved on out of it, and app is held by reference and has to
    // outlive the job.
    app.runtime().post_blocking([&app, input = std::move(input)]() mutable {
      explanations::save_to_notes(app, std::move(input));
    });
  };
  card_services.share = share::share_from_card;
  card_services.last_share_link = share::last_link;
  card_services.explain_3d = explain::take_card_handover;
  b.manage<card::Services>(std::move(card_services));
  b.manage<share::ShareState>();
  shortcut::Hooks shortcut_hooks;
  shortcut_hooks.begin_marking = mark::begin_marking;
  shortcut_hooks.tour_open = [] { return tour::TOUR_OPEN.load(); };
  shortcut_hooks.tour_send = tour::send;
  shortcut_hooks.pill_run_command = pill::run_command;
  shortcut_hooks.pill_create_windows = pill::create_windows;
  shortcut_hooks.request_menu_rebuild = tray::request_rebuild;
  shortcut_hooks.create_note = [](framework::App& app) -> std::expected<std::string, std::string> {
    auto created = notes::create_note_locked(app, std::nullopt, std::nullopt);
    // Passes the error text on; on success only the new note's id is returned, not the whole note.
    if (!created) return std::unexpected(created.error());
    return created->id;
  };
  b.manage<shortcut::Hooks>(std::move(shortcut_hooks));
  permissions::Hooks permission_hooks;
  permission_hooks.tour_open = [] { return tour::TOUR_OPEN.load(); };
  permission_hooks.tour_ready = [] { return tour::TOUR_READY.load(); };
  permission_hooks.tour_send = tour::send;
  permission_hooks.tour_show = tour::show_window;
  permission_hooks.open_tour_at_permissions = tour::open_at_permissions;
  permission_hooks.request_menu_rebuild = tray::request_rebuild;
  // A restart asked from a page waits until the other pages saved what is being typed.
  permission_hooks.restart = updater::restart_after_saving;
  b.manage<permissions::Hooks>(std::move(permission_hooks));
  b.manage<tour::Hooks>(tour_hooks());
  updater::Hooks update_hooks;
  update_hooks.tour_open = [] { return tour::TOUR_OPEN.load(); };
  b.manage<updater::Hooks>(std::move(update_hooks));
  sync_::Hooks sync_hooks;
  sync_hooks.request_menu_rebuild = [](framework::App&) { tray::request_rebuild(); };
  b.manage<sync_::Hooks>(std::move(sync_hooks));
  notes::LinkOpeners openers;
  openers.open_file = options.open_file;
  openers.play_explanation = explanations::play_link;
  b.manage<notes::LinkOpeners>(std::move(openers));
  b.manage<plan::PlanState>();
  b.manage<reminders::Hooks>(reminders::Hooks{show_main_window});
  b.manage<backup::Hooks>(backup::Hooks{options.open_file});
  b.manage<shortcut::Status>();
  // Saved answers are opened by the ask side.
  history::Hooks history_hooks;
  history_hooks.request_menu_rebuild = [](framework::App&) { tray::request_rebuild(); };
  history_hooks.open_saved_answer = ask::open_saved_answer;
  b.manage<history::Hooks>(std::move(history_hooks));
  b.manage<diagrams::Hooks>(diagrams::Hooks{[](framework::App& app) { pill::close(app, false); }});
  b.manage<taskcard::TaskState>();
  auto task_hooks = taskcard::desktop_hooks();
  task_hooks.ask = [](framework::App& app, const std::string& question, bool keep_mark) {
    // The mode is read when the question is asked, so a change made since the start applies.
    // keep_mark then decides whether the question goes out with the current mark or without it.
    const auto mode = askmode::current(app);
    if (keep_mark)
      ask::start(app, question, mode);
    else
      ask::start_without_mark(app, question, mode);
  };
  task_hooks.marked_text = [](framework::App& app) {
    return ask::build_context_text(mark::current_context(app));
  };
  b.manage<taskcard::Hooks>(std::move(task_hooks));
  b.manage<ask::TaskHook>(ask::TaskHook{taskcard::take_typed_request});
  b.manage<tasks::Openers>(tasks::Openers{options.open_file});

  // Captures options by value, since setup runs after this function has returned.
  b.setup([options](framework::App& app) { return setup(app, options); });
  b.on_window_event(on_window_event);
  return b;
}

// An error returned from here means the app could not start. The order is folders, import, stores,
// background work, main window, then the rest, and later steps rely on the state that earlier ones
// manage.
std::expected<void, std::string> setup(framework::App& app, const BuildOptions& options) {
  const auto& args = options.args;
  framework::log::info(kTarget, "brisklet {} on {} {} starting",
                       app.package_info().version.to_string(), "Linux", machine_arch());
  const bool selftest_mode = selftest::active();
  if (options.clipboard) app.manage<framework::Clipboard>(options.clipboard(app));

  // Settled before anything is loaded, so a refused self-test folder ends the start with no store
  // opened.
  const auto folders = store_folders(selftest::output_dir_arg(args));
  if (!folders) return std::unexpected(folders.error());
  // The classic app's library comes over once, before the stores read their folders.
  if (!folders->fallback) {
    const auto hooks = classic_import::default_hooks();
    if (classic_import::should_run(folders->data, hooks))
      (void)classic_import::run_import(app, folders->data, hooks);
  }
  // One snapshot for the whole start: the lambdas below copy it, so a setting changed while they
  // wait is not seen by them.
  const auto prefs = settings::load(app);

  // The history has to be managed before the diagrams are loaded, because they get it through
  // try_state, which would find nothing if the two were swapped.
  app.manage<history::HistoryState>(history::load(folders->history));
  app.manage<notes::NotesState>(notes::load(folders->notes));
  app.manage<explanations::ExplanationsState>(explanations::load(folders->notes / "explanations"));
  app.manage<diagrams::DiagramsState>(
      diagrams::load(folders->notes / diagrams::kFolderName, app.try_state<history::HistoryState>()));
  diagrams::install_explain_hooks(app);
  snippets::load(app, folders->notes);
  reminders::load(app, folders->notes);
  // The plugin lookup can give null, in which case the reminder action is not registered and the
  // start goes on.
  if (auto* notifications = app.plugin<framework::NotificationsPlugin>()) {
    notifications->register_action_types({reminders::notification_action_type()});
    notifications->on_action(platform::on_notification_action);
  }
  if (options.background_threads)
    reminders::start_notifier(app);  // a notifier that cannot start leaves reminders silent
  // The shared sync object is created before the account hooks are installed and before the
  // scheduler starts.
  sync_::create_shared(folders->sync);
  account::Hooks account_hooks;
  account_hooks.request_menu_rebuild = tray::request_rebuild;
  account::set_hooks(std::move(account_hooks));
  sync_::install_account_hooks();
  // The scheduler needs both: sync not switched off by the environment, and background threads
  // allowed by the caller.
  if (!sync_::is_off_by_env() && options.background_threads) sync_::start_scheduler(app);

  const auto& windows = app.context().config.windows;
  // Only the entry labelled "main" is built from this list; the windows the main page does not
  // need are built by their own modules in rest.
  for (const auto& entry : windows) {
    if (entry.label != "main") continue;
    if (auto built = app.build_window(entry); !built) return std::unexpected(built.error());
  }
  // The first policy comes straight from the setting; "whileOpen" is refined as windows open
  // and close.
  if (auto main = app.window("main")) main->set_skip_taskbar(prefs.dockIcon == "never");

  shortcut::register_from_settings(app);
  // A self-test run neither watches the classic app's shortcut nor writes backups, whatever the
  // thread option says.
  if (!selftest_mode && options.background_threads) {
    shortcut::start_classic_watcher(app);
    backup::start_hourly(app);  // a backup thread that cannot start is skipped
  }

  // The windows and jobs the main page does not need. Their pages share its web process and
  // would load before it: while the main window comes up they wait for the main page's first
  // call, or a few seconds.
  const bool background_threads = options.background_threads;
  // Copied into locals so that rest captures values; it may run after setup has returned, when a
  // reference to options could dangle.
  auto install_app_menu = options.install_app_menu;
  // Builds everything besides the main window, and stops at the first window that fails. It runs
  // either directly from setup or later as the held-back job, so apart from app it captures by
  // value.
  auto rest = [&app, prefs, background_threads,
               install_app_menu]() -> std::expected<void, std::string> {
    if (auto built = card::ensure_window(app); !built) return std::unexpected(built.error());
    start_jobs(app, prefs, StartupJobs{tour::open_window, tour::open_at_permissions, true});
    if (auto built = mark::ensure_window(app); !built) return std::unexpected(built.error());
    mark::prepare_marking(app);
    if (auto built = pointer::ensure_window(app); !built) return std::unexpected(built.error());
    if (auto built = taskcard::ensure_window(app); !built) return std::unexpected(built.error());
    // A reloaded overlay page has lost what it was told: hold its calls until it is ready again.
    app.on_page_load([&app](const std::string& label) {
      if (label == overlay::kLabel) overlay::page_load_started(app);
    });
    // Built after the page-load handler is registered, so the overlay's very first load is
    // reported as well.
    if (auto built = overlay::ensure_window(app); !built) return std::unexpected(built.error());
    if (auto built = panel::ensure_window(app); !built) return std::unexpected(built.error());
    // Managed before the pill's windows are created, so the options are there from the first
    // window on.
    app.manage<pill::Options>(pill::Options{background_threads});
    pill::create_windows(app);
    tray::install(app, background_threads);
    if (install_app_menu) install_app_menu(app);

    // Links that open the app, now and later, go to the account's sign-in.
    account::listen_for_deep_links(app);
    return {};
  };
  // Follow-up work for a normal run; a self-test skips all of it, so it makes no client refresh
  // and applies no drag setting.
  auto after_shown = [&app, prefs, args, selftest_mode] {
    if (selftest_mode) return;
    app.runtime().post_blocking([&app] { clerk::refresh_client(app); });
    if (prefs.markWithDrag) gesture::apply_mark_with_drag(app, true, false);
    // A flag in last place is ignored: for {"app", "--play-sample"} the position is 1, and 1 + 1 <
    // 2 is false.
    if (auto at = play_sample_arg(args); at && *at + 1 < args.size())
      start_play_sample(app, args[*at + 1]);
  };

  // A start at login or a quiet relaunch keeps the main window hidden, though it has been built
  // and can be shown later.
  const bool show_main = !has_at_login_arg(args) && !was_quiet_relaunch();
  if (show_main && !selftest_mode && background_threads) {
    show_main_window(app);
    // A page call that comes before the job is stored releases nothing, but the next call or the
    // timer will.
    defer_until_main_calls(app, [&app, rest, after_shown] {
      // setup has already reported success by now, so a failure can no longer be returned; it is
      // logged and the app exits with code 1.
      if (auto built = rest(); !built) {
        framework::log::error(kTarget, "brisklet could not start: {}", built.error());
        exit_app(app, 1);
        return;
      }
      after_shown();
      give_back_after_start(app);
    });
  } else {
    // Hidden starts, self-tests and runs without background threads build everything at once, and
    // here a failure is still returned as setup's own error. With no main page to wait for, or a
    // test that needs every window, there is nothing to gain from holding back.
    if (auto built = rest(); !built) return built;
    if (show_main) show_main_window(app);
    after_shown();
    give_back_after_start(app);
  }
  // The self-test's run and watchdog hold the app until its loop ends (selftest::finish).
  if (selftest_mode && options.background_threads) selftest::start(app, *selftest::output_dir());
  return {};
}

// Moves the name into the job, which runs on the blocking pool after the caller's argument list
// may be gone.
void start_play_sample(framework::App& app, std::string name) {
  app.runtime().post_blocking([&app, name = std::move(name)] { card::play_sample_after_start(app, name); });
}

void on_run_event(framework::App& app, framework::RunEvent& event) {
  using Kind = framework::RunEvent::Kind;
  // Only a request without an exit code is stopped; one that carries a code goes through and ends
  // the app.
  if (event.kind == Kind::ExitRequested && !event.code) {
    // The framework's own request (the last window went away): the app lives on in the tray.
    event.prevent_exit();
  } else if (event.kind == Kind::Reopen) {
    show_main_window(app);
  }
}

// Works in two stages: module reactions to any event first, then the handling of a close request,
// which turns it into a hide and lets the module tidy up.
void on_window_event(framework::App& app, const std::string& label,
                     framework::WindowEvent& event) {
  using Kind = framework::WindowEventKind;
  const bool main_or_tour = label == "main" || label == "tour";
  if (main_or_tour &&
      (event.kind() == Kind::Destroyed || event.kind() == Kind::Focused ||
       event.kind() == Kind::Unfocused))
    schedule_dock_policy(app);
  // Both actions run each time the main window gains focus, not just the first time.
  if (label == "main" && event.kind() == Kind::Focused) {
    sync_::on_main_focused(app);
    on_main_focused_for_updates(app);
  }
  if (label == "tour" && event.kind() == Kind::Destroyed) tour::window_gone();
  // The pill's module sees every event of its two windows, close requests included, before the
  // general close handling below.
  if (label == "pill" || label == "pill-zone") pill::on_window_event(app, label, event);
  if (event.kind() != Kind::CloseRequested) return;
  // Only the program destroys windows; the user's close hides.
  event.prevent_close();
  // The window may already be gone from the app's list, so the lookup is tested before hiding.
  if (auto w = app.window(label)) w->hide();
  // Needed again here: the check at the top covers destroyed and focus events but not a close
  // request, and the window has only just been hidden.
  if (main_or_tour) schedule_dock_policy(app);
  // A window closed from outside must leave its module as its own hide would: a mark left
  // holding its rectangle refuses every later Super-drag there, and a card closed while it
  // streams would go on taking the answer with the pointer still up.
  if (label == "card" && app.try_state<card::CardState>()) card::reset(app);
  if (label == "mark") mark::hide_window(app, std::nullopt);
  // A panel only hidden would leave its explanation running and the click-through overlay
  // over everything, with nothing left to close it by.
  if (label == "panel") panel::close(app);
  // A tour only hidden would keep holding back Super-drag and automatic installs.
  if (label == "tour") tour::close_window(app);
}

void on_second_launch(framework::App& app, const std::vector<std::string>& args,
                      const std::string&) {
  // A second launch's arguments count only as deep links; everything else is ignored.
  if (auto* links = app.plugin<framework::DeepLinkPlugin>()) {
    std::vector<std::string> rest;
    // Skips the program's own name, so {"app", "a", "b"} leaves {"a", "b"}. The test for an empty
    // list matters because begin() + 1 would then lie past the end.
    if (!args.empty()) rest.assign(args.begin() + 1, args.end());
    links->open_urls(links->links_in(rest));
  }
  // Runs with or without a link, so starting the app again brings up the main window.
  show_main_window(app);
}

}  // namespace lib
