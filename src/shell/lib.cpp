#include "shell/lib.hpp"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <asio/steady_timer.hpp>

#include "agent/notion.hpp"
#include "agent/open_request.hpp"
#include "agent/taskcard.hpp"
#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/quiz.hpp"
#include "config/context.hpp"
#include "framework/deep_link.hpp"
#include "framework/log.hpp"
#include "framework/single_instance.hpp"
#include "framework/global_shortcut.hpp"
#include "integration/login.hpp"
#include "integration/main_window.hpp"
#include "integration/permissions.hpp"
#include "library/export.hpp"
#include "library/history.hpp"
#include "integration/settings.hpp"
#include "integration/shortcut.hpp"
#include "notes/links.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "notes/backup.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/plan.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_notifier.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "sync/changes.hpp"
#include "sync/loop.hpp"
#include "base/commands.hpp"
#include "platform/paths.hpp"
#include "selftest/selftest.hpp"
#include "shell/folders.hpp"

namespace lib {
namespace {

constexpr const char* kTarget = "brisklet_desktop_lib";

}  // namespace

framework::log::Config logger_config() {
  using framework::log::Level;
  framework::log::Config c;
  c.level = Level::Info;
  // The window system, the web views and the HTTP client are chatty: only their warnings.
  c.targets = {{"framework::window", Level::Warn},
               {"framework::webview", Level::Warn},
               {"http::client", Level::Warn},
               {"http::connection", Level::Warn}};
  c.file = platform::paths::state_dir(config::kIdentifier) / "brisklet.log";
  c.to_stderr = true;
  c.max_file_bytes = 2'000'000;
  return c;
}

namespace {

std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

std::vector<std::string> launch_args() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

bool has_at_login_arg(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--at-login") return true;
  return false;
}

std::optional<std::size_t> play_sample_arg(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--play-sample") return i;
  return std::nullopt;
}

std::optional<std::filesystem::path> classic_import_check_folder(
    const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--classic-import-check") continue;
    if (i + 1 < args.size()) return std::filesystem::path(args[i + 1]);
    return std::filesystem::temp_directory_path() / "brisklet-classic-import-check";
  }
  return std::nullopt;
}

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

  // The stage's scheme. Its pages come with the 3D stage; until then every address on it is
  // answered as not found.
  b.scheme("blhq", [](const framework::SchemeRequest&, framework::SchemeResponder respond) {
    respond(framework::SchemeResponse::not_found());
  });

  auto commands = std::make_shared<lib::Commands>();
  settings::register_commands(*commands);
  shortcut::register_commands(*commands);
  permissions::register_commands(*commands);
  notes::register_commands(*commands);
  snippets::register_commands(*commands);
  reminders::register_commands(*commands);
  backup::register_commands(*commands);
  account::register_commands(*commands);
  clerk::register_commands(*commands);
  plan::register_commands(*commands);
  mark::register_commands(*commands);
  pointer::register_commands(*commands);
  gesture::register_commands(*commands);
  taskcard::register_commands(*commands);
  sync_::register_commands(*commands);
  card::register_commands(*commands);
  ask::register_commands(*commands);
  quiz::register_commands(*commands);
  history::register_commands(*commands);
  export_::register_commands(*commands);
  selftest::register_commands(*commands);
  register_commands(*commands);
  b.invoke_handler([commands](framework::App& app, framework::Invoke call, framework::Reply reply) {
    return commands->dispatch(app, std::move(call), std::move(reply));
  });

  // What the modules call of each other, for the parts that exist so far.
  settings::Effects effects;
  effects.schedule_dock_policy = schedule_dock_policy;
  b.manage<settings::Effects>(std::move(effects));
  b.manage<mark::MarkState>();
  b.manage<mark::Handoff>();
  b.manage<pointer::PointerState>();
  b.manage<card::CardState>();
  b.manage<ask::AskState>();
  card::Services card_services;
  // No file manager call selects a file on every desktop: the folder holding it opens.
  card_services.reveal = [open = options.open_file](const std::filesystem::path& file)
      -> std::expected<void, std::string> {
    if (!open) return std::unexpected(std::string("no file opener"));
    return open(file.parent_path());
  };
  b.manage<export_::ExportState>();
  card_services.download = [](framework::App& app, card::DownloadRequest request) {
    export_::download_answer(app, request.format, request.index,
                             export_::ExportRequest{std::move(request.scene),
                                                    std::move(request.question),
                                                    std::move(request.title)});
  };
  card_services.last_export = export_::last_file;
  b.manage<card::Services>(std::move(card_services));
  shortcut::Hooks shortcut_hooks;
  shortcut_hooks.begin_marking = mark::begin_marking;
  shortcut_hooks.create_note = [](framework::App& app) -> std::expected<std::string, std::string> {
    auto created = notes::create_note_locked(app, std::nullopt, std::nullopt);
    if (!created) return std::unexpected(created.error());
    return created->id;
  };
  b.manage<shortcut::Hooks>(std::move(shortcut_hooks));
  b.manage<permissions::Hooks>();
  b.manage<sync_::Hooks>();
  notes::LinkOpeners openers;
  openers.open_file = options.open_file;
  b.manage<notes::LinkOpeners>(std::move(openers));
  b.manage<plan::PlanState>();
  b.manage<reminders::Hooks>(reminders::Hooks{show_main_window});
  b.manage<backup::Hooks>(backup::Hooks{options.open_file});
  b.manage<shortcut::Status>();
  // Saved answers are opened by the ask side; the menu rebuild waits for the tray.
  history::Hooks history_hooks;
  history_hooks.open_saved_answer = ask::open_saved_answer;
  b.manage<history::Hooks>(std::move(history_hooks));
  b.manage<taskcard::TaskState>();
  auto task_hooks = taskcard::desktop_hooks();
  task_hooks.ask = [](framework::App& app, const std::string& question, bool keep_mark) {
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

  b.setup([options](framework::App& app) { return setup(app, options); });
  b.on_window_event(on_window_event);
  return b;
}

std::expected<void, std::string> setup(framework::App& app, const BuildOptions& options) {
  const auto& args = options.args;
  framework::log::info(kTarget, "brisklet {} on {} {} starting",
                       app.package_info().version.to_string(), "Linux", machine_arch());
  const bool selftest_mode = selftest::active();
  if (options.clipboard) app.manage<framework::Clipboard>(options.clipboard(app));

  const auto folders = store_folders(selftest::output_dir_arg(args));
  if (!folders) return std::unexpected(folders.error());
  const auto prefs = settings::load(app);

  app.manage<history::HistoryState>(history::load(folders->history));
  app.manage<notes::NotesState>(notes::load(folders->notes));
  snippets::load(app, folders->notes);
  reminders::load(app, folders->notes);
  if (auto* notifications = app.plugin<framework::NotificationsPlugin>()) {
    notifications->register_action_types({reminders::notification_action_type()});
    notifications->on_action(platform::on_notification_action);
  }
  if (options.background_threads)
    reminders::start_notifier(app);  // a notifier that cannot start leaves reminders silent
  sync_::create_shared(folders->sync);
  sync_::install_account_hooks();
  if (!sync_::is_off_by_env() && options.background_threads) sync_::start_scheduler(app);

  const auto& windows = app.context().config.windows;
  for (const auto& entry : windows) {
    if (entry.label != "main") continue;
    if (auto built = app.build_window(entry); !built) return std::unexpected(built.error());
  }
  // The first policy comes straight from the setting; "whileOpen" is refined as windows open
  // and close.
  if (auto main = app.window("main")) main->set_skip_taskbar(prefs.dockIcon == "never");

  shortcut::register_from_settings(app);
  if (!selftest_mode && options.background_threads) {
    shortcut::start_classic_watcher(app);
    backup::start_hourly(app);  // a backup thread that cannot start is skipped
  }

  if (auto built = card::ensure_window(app); !built) return std::unexpected(built.error());
  if (auto built = mark::ensure_window(app); !built) return std::unexpected(built.error());
  if (auto built = pointer::ensure_window(app); !built) return std::unexpected(built.error());
  if (auto built = taskcard::ensure_window(app); !built) return std::unexpected(built.error());

  // Links that open the app, now and later, go to the account's sign-in.
  account::listen_for_deep_links(app);

  if (!has_at_login_arg(args)) show_main_window(app);
  if (!selftest_mode) {
    app.runtime().post_blocking([&app] { clerk::refresh_client(app); });
    if (prefs.markWithDrag) gesture::apply_mark_with_drag(app, true, false);
    if (auto at = play_sample_arg(args); at && *at + 1 < args.size())
      start_play_sample(app, args[*at + 1]);
  }
  // The self-test's run and watchdog hold the app for the life of the process.
  if (selftest_mode && options.background_threads) selftest::start(app, *selftest::output_dir());
  return {};
}

void start_play_sample(framework::App& app, std::string name) {
  std::thread([&app, name = std::move(name)] { card::play_sample_after_start(app, name); })
      .detach();
}

void on_run_event(framework::App& app, framework::RunEvent& event) {
  using Kind = framework::RunEvent::Kind;
  if (event.kind == Kind::ExitRequested && !event.code) {
    // The framework's own request (the last window went away): the app lives on in the tray.
    event.prevent_exit();
  } else if (event.kind == Kind::Reopen) {
    show_main_window(app);
  }
}

void on_window_event(framework::App& app, const std::string& label,
                     framework::WindowEvent& event) {
  using Kind = framework::WindowEventKind;
  const bool main_or_tour = label == "main" || label == "tour";
  if (main_or_tour &&
      (event.kind() == Kind::Destroyed || event.kind() == Kind::Focused ||
       event.kind() == Kind::Unfocused))
    schedule_dock_policy(app);
  if (label == "main" && event.kind() == Kind::Focused) sync_::on_main_focused(app);
  if (event.kind() != Kind::CloseRequested) return;
  // Only the program destroys windows; the user's close hides.
  event.prevent_close();
  if (auto w = app.window(label)) w->hide();
  if (main_or_tour) schedule_dock_policy(app);
  // A window closed from outside must leave its module as its own hide would: a mark left
  // holding its rectangle refuses every later Super-drag there, and a card closed while it
  // streams would go on taking the answer with the pointer still up.
  if (label == "card" && app.try_state<card::CardState>()) card::reset(app);
  if (label == "mark") mark::hide_window(app, std::nullopt);
}

void on_second_launch(framework::App& app, const std::vector<std::string>& args,
                      const std::string&) {
  // A second launch's arguments count only as deep links; everything else is ignored.
  if (auto* links = app.plugin<framework::DeepLinkPlugin>()) {
    std::vector<std::string> rest;
    if (!args.empty()) rest.assign(args.begin() + 1, args.end());
    links->open_urls(links->links_in(rest));
  }
  show_main_window(app);
}

void exit_app(framework::App& app, int code) {
  if (auto asked = app.exit(code); !asked) {
    framework::log::error(kTarget, "failed to exit: {}", asked.error());
    framework::log::flush();
    std::_Exit(code);
  }
}

}  // namespace lib
