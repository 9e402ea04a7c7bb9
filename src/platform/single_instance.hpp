#pragma once
// One running copy per user: the first copy listens on a Unix socket in the user's private
// runtime folder; a later copy hands its arguments and working folder to it and ends.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"

namespace framework {

struct Launch {
  std::vector<std::string> args;  // the whole argument list, program first
  std::string cwd;
};

// This process's own arguments (from /proc/self/cmdline) and working folder.
Launch current_launch();

class SingleInstance {
 public:
  // Blocked: a copy runs (it listens, or holds the running lock) but did not take this
  // launch over; this process must not run beside it.
  enum class Role { Primary, Secondary, Blocked };
  // Called on the listening thread, once for each later copy that handed over.
  using OnSecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Largest hand-over message taken; longer ones are dropped. A later copy leaves out the
  // arguments that would not fit.
  static constexpr size_t kMaxMessage = 64 * 1024;

  // Primary: no copy of `identifier` was listening, so this one now listens and calls
  // `on_second_launch` for every later copy. Secondary: a running copy took `self` over and
  // acknowledged it; this process has nothing left to do. Blocked: see Role. An error means
  // no copy could be found running and none can listen (this one may run on its own).
  static std::expected<SingleInstance, std::string> acquire(std::string_view identifier,
                                                            const Launch& self,
                                                            OnSecondLaunch on_second_launch);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();  // a primary stops listening and removes its socket

  Role role() const { return role_; }
  // Secondary: which arguments were left out of the hand-over (empty when none); Blocked:
  // why the running copy could not take the launch.
  const std::string& message() const { return message_; }

 private:
  struct Listener;
  SingleInstance(Role role, std::unique_ptr<Listener> listener, std::string message = {});
  Role role_;
  std::string message_;
  std::unique_ptr<Listener> listener_;
};

// Makes the application the only running copy. In a later copy, on_build hands the launch
// over and ends the process with code 0 before anything else of it runs (code 1, with a
// message, when the running copy could not take it); in the running
// copy the callback gets each later launch on the main thread.
class SingleInstancePlugin final : public Plugin {
 public:
  using Callback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
  explicit SingleInstancePlugin(Callback on_second_launch);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  void on_build(App& app) override;

 private:
  Callback callback_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace framework
