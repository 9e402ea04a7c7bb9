#pragma once
// The program's spine: start-up, the command line, the plug-ins, setup, window and run
// events, and the exit.
#include <chrono>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "framework/notifications.hpp"
#include "platform/hotkeys.hpp"
#include "platform/opener.hpp"
#include "platform/tray.hpp"
#include "services/lifetime.hpp"
#include "services/login.hpp"
#include "services/main_window.hpp"

namespace lib {

// The program's only entry after process start-up. Never returns.
[[noreturn]] void run();

// The process's arguments, the program path first.
std::vector<std::string> launch_args();
bool has_at_login_arg(const std::vector<std::string>& args);
std::optional<std::size_t> play_sample_arg(const std::vector<std::string>& args);
// The thread that plays a sample on the card 1.5 s from now; detached.
void start_play_sample(framework::App& app, std::string name);
// "--classic-import-check": none without the switch; with it, the argument after it,
// whatever it is, or none when the switch is the last argument (the check then makes a
// private folder of its own, classic_import::check_scratch_dir).
std::optional<std::optional<std::filesystem::path>> classic_import_check_folder(
    const std::vector<std::string>& args);


// What the program supplies of the desktop; tests leave these empty.
struct BuildOptions {
  std::vector<std::string> args;
  bool single_instance = true;
  // The long-lived jobs of setup (reminder notifier, backups, classic-app watcher); they end
  // with the app's runtime, and tests that want none leave them out.
  bool background_threads = true;
  platform::HotKeysFactory hotkeys;
  std::function<framework::Clipboard(framework::App&)> clipboard;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_file;
  // Shows a file selected in the file manager, opening its folder with the second argument
  // where none can, and tells the third the outcome once it is known, on the main thread;
  // without one, the folder opens with open_file.
  std::function<void(const std::filesystem::path&, platform::FolderOpener, platform::RevealDone)>
      reveal_file;
  framework::NotificationServiceFactory notifications;
  // The desktop's tray icon and About panel (name, version, copyright line), and the app
  // menu's keys; tests leave them out.
  platform::tray::StatusIconFactory tray_icon;
  std::function<void(const std::string&, const std::string&, const std::string&)> show_about;
  std::function<void(framework::App&)> install_app_menu;
  // Sees every call before the commands do and may answer it (true); for benches.
  std::function<bool(framework::App&, const framework::Invoke&, const framework::Reply&)> invoke_first;
};
class Commands;
// The shell's own commands: platform_info, copy_text.
void register_commands(Commands& commands);

// The application builder with its plug-ins, states and handlers, as run() uses it.
framework::Builder builder(const BuildOptions& options);

std::expected<void, std::string> setup(framework::App& app, const BuildOptions& options);
void on_run_event(framework::App& app, framework::RunEvent& event);
void on_window_event(framework::App& app, const std::string& label, framework::WindowEvent& event);
void on_second_launch(framework::App& app, const std::vector<std::string>& args,
                      const std::string& cwd);

}  // namespace lib
