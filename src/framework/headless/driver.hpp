#pragma once
// Runs an App on the headless backend in a thread of its own (its main thread) and lets a
// test act as the pages: call commands as a given window, from our page or a foreign one,
// listen to events, inject window events, and read what each window got.
//
// Every wait here has a limit. A wait without a result to report (wait_idle, reading a
// window, ending the loop) that runs out writes what it waited for to the standard error
// stream and ends the test program: a main loop stuck in a task would otherwise hold the
// test until CTest's own limit and say nothing about where it stuck.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "framework/app.hpp"
#include "framework/headless/backend.hpp"

namespace framework::headless {

class Driver {
 public:
  using Timeout = std::chrono::milliseconds;
  // How long the main loop may take to get to a task, or to end, before a wait gives up.
  static constexpr Timeout kLoopLimit = Timeout(30000);

  // Builds the app (plug-ins get on_build), starts its loop and waits until setup has run.
  // A backend given here (set up by the test) replaces a fresh one.
  Driver(Builder builder, AppContext context, RunEventFn on_run_event = {},
         std::unique_ptr<HeadlessBackend> backend = nullptr);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Empty when build() failed; then build_error() tells why.
  bool built() const { return app_ != nullptr; }
  const std::string& build_error() const { return build_error_; }
  App& app() { return *app_; }
  HeadlessBackend& backend() { return *backend_; }

  // A call from the page of `label`. ours=false makes it a page from a foreign origin.
  CommandResult invoke(const std::string& label, const std::string& command,
                       Json args = Json::object(), bool ours = true,
                       Timeout timeout = Timeout(10000));
  // Sends `message` as the page's raw bridge text.
  CommandResult send_raw(const std::string& label, std::string message, bool ours = true,
                         Timeout timeout = Timeout(10000));
  // Registers the page of `label` as listening to `event`.
  CommandResult listen(const std::string& label, const std::string& event);

  std::vector<DeliveredEvent> events(const std::string& label);
  // Waits until the page of `label` has received `event`; returns its latest payload.
  std::optional<Json> wait_event(const std::string& label, const std::string& event,
                                 Timeout timeout = Timeout(5000));
  std::optional<WindowState> window(const std::string& label) {
    return backend_->window_state(label);
  }
  void inject(const std::string& label, WindowEventKind kind);
  void reopen() { backend_->reopen(); }
  // Returns once everything posted to the main thread before this call has run (or the
  // loop ended). Gives up, as described above, after `limit`.
  void wait_idle(Timeout limit = kLoopLimit);
  // Runs `f` on the main thread and waits for it (App::on_main with a limit); false when
  // the loop has ended and `f` did not run. Gives up, as described above, after `limit`.
  bool on_main(std::function<void()> f, Timeout limit = kLoopLimit);
  // The loop's end: the exit code (or the setup failure) once run() returned.
  std::optional<std::expected<int, std::string>> wait_exit(Timeout timeout = Timeout(5000));

 private:
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<App> app_;
  std::string build_error_;
  std::thread main_;
  std::promise<std::expected<int, std::string>> done_;
  std::shared_future<std::expected<int, std::string>> finished_;
};

}  // namespace framework::headless
