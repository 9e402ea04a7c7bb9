#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "agent/notion.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_app_menu.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/log.hpp"
#include "platform/accessibility.hpp"
#include "marking/gesture.hpp"
#include "platform/instance_lock.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"
#include "platform/keychain.hpp"
#include "platform/linux/desktop_access.hpp"
#include "platform/linux/notifications_libnotify.hpp"
#include "platform/linux/pill_x11.hpp"
#include "platform/linux/pointer_input.hpp"
#include "platform/linux/tray_sni.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/opener.hpp"
#include "integration/classic_import.hpp"
#include "selftest/checks_textcard.hpp"
#include "selftest/selftest.hpp"
#include "integration/app_menu.hpp"
#include "shell/lib.hpp"

namespace lib {
namespace {

// Builds the configuration on a thread of its own with an 8 MiB stack, while the caller
// goes on (GTK opens the display meanwhile); take() waits for it.
class ContextOnBigStack {
 public:
  ContextOnBigStack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    int rc = pthread_create(
        &thread_, &attr,
        [](void* p) -> void* {
          pthread_setname_np(pthread_self(), "generate-context");
          static_cast<ContextOnBigStack*>(p)->context_ = build_context();
          return nullptr;
        },
        this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
      std::abort();
    }
  }
  ContextOnBigStack(const ContextOnBigStack&) = delete;
  ContextOnBigStack& operator=(const ContextOnBigStack&) = delete;
  ~ContextOnBigStack() {
    if (!taken_) pthread_join(thread_, nullptr);
  }

  framework::AppContext take() {
    pthread_join(thread_, nullptr);
    taken_ = true;
    return std::move(context_);
  }

 private:
  pthread_t thread_{};
  bool taken_ = false;
  framework::AppContext context_;
};

}  // namespace

void run() {
  const auto args = launch_args();
  // The check mode only reads the classic app's data into a folder of its own and reports.
  if (auto check = classic_import_check_folder(args)) {
    auto folder = classic_import::check_scratch_dir(*check);
    if (!folder) {
      std::fprintf(stderr, "brisklet: no folder for the check (%s)\n", folder.error().c_str());
      std::exit(1);
    }
    std::exit(classic_import::run_check(*folder, classic_import::default_hooks()));
  }

  // Every copy registers itself as running for as long as it lives; a self-test copy only
  // when no other copy runs.
  static std::optional<platform::InstanceLock> running;
  const auto bundle = notion::bundle_identifier().value_or("app.brisklet.desktop");
  if (auto folder = selftest::output_dir_arg(args)) {
    auto alone = platform::InstanceLock::hold_alone(config::kIdentifier, bundle);
    if (alone && !*alone) {
      std::fputs(
          "selftest: brisklet is already running. Quit it first, then run the self-test "
          "again.\n",
          stderr);
      std::exit(3);
    }
    if (alone) running = std::move(**alone);
    selftest::set_output_dir(*folder);
  } else if (auto held = platform::InstanceLock::hold(config::kIdentifier, bundle)) {
    running = std::move(*held);
  }

  // The desktop's facilities: key grabs, window list and accessibility, clipboard, opener.
  platform::install_desktop_access(platform::x11::open_desktop_access());
  platform::set_url_opener(platform::desktop_open_url);
  platform::set_keychain(&platform::secret_service_keychain());
  if (auto screen = platform::x11::open_screen()) platform::install_screen(*screen);
  gesture::install_tap_runner(platform::x11::run_gesture_grab);
  platform::install_pill_desktop(platform::x11::open_pill_desktop());
  // The self-test's Super-drag through the grab, as made-up input on its own display.
  selftest::install_input_poster([](int kind, double x, double y) {
    return platform::x11::post_pointer_event(static_cast<platform::x11::PointerEvent>(kind), x, y);
  });
  // The recogniser's model (tens of megabytes) is loaded when a marking starts and let go
  // after a few idle minutes. The self-test reads pictures from its first rows on: there it
  // is loaded at once.
  auto ocr = std::make_shared<platform::LazyRecognizer>([] { return platform::tess::open_recognizer(); },
                                                        std::chrono::minutes(3));
  platform::install_text_recognizer(ocr);
  BuildOptions options;
  options.args = args;
  options.single_instance = true;
  options.hotkeys = platform::x11::open_hotkeys_on_main_loop;
  options.clipboard = framework::gtk::make_clipboard;
  options.open_file = platform::desktop_open_file;
  options.reveal_file = platform::desktop_reveal_file;
  options.tray_icon = platform::sni::status_icon_factory();
  options.show_about = platform::sni::show_about;
  options.install_app_menu = [](framework::App& app) {
    framework::gtk::install_app_menu({[&app] { return on_app_menu_event(app, kAppCloseId); },
                                      [&app] { exit_app(app, 0); }});
  };
  // The installed desktop entry is named by the identifier, and so is its icon.
  options.notifications = [] {
    return platform::freedesktop::open_notification_service(config::kProductName, config::kIdentifier);
  };
  ContextOnBigStack context;
  auto backend = framework::gtk::make_backend();
  // The display opens while the configuration is built; the app's build checks again and
  // says what went wrong.
  (void)backend->check();
  auto b = builder(options);
  auto app = b.build(context.take(), std::move(backend));
  if (!app) {
    std::fprintf(stderr, "brisklet could not start: %s\n", app.error().c_str());
    std::exit(1);
  }
  // The model loads on the runtime's pool, which the app drains when it ends.
  if (selftest::output_dir_arg(args)) (*app)->runtime().post_blocking([ocr] { (void)ocr->warm(); });
  auto result = (*app)->run(on_run_event);
  // A self-test run's server, watchdog and run thread end here, before the process does.
  selftest::finish();
  if (!result) {
    std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
    framework::log::flush();
    std::_Exit(1);
  }
  // The app is not taken down: a job on its pool may be inside a request that runs for
  // minutes, and GLib's and WebKit's threads go on using what they made; ending here skips
  // the destructors of what they may still touch.
  framework::log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(*result);
}

}  // namespace lib
