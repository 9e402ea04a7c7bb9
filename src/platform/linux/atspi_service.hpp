#pragma once
// The accessibility side of the Linux desktop: the bus's enabled flag (org.a11y.Status on
// the session bus) and the reads of other applications' trees over the AT-SPI 2 protocol
// on the accessibility bus.
//
// The protocol is spoken through GDBus rather than libatspi: GDBus calls carry their own
// time-out and may be made from any thread, while libatspi ends the process when it finds
// no bus, keeps unguarded process-wide state, and dispatches incoming events inside its
// own blocking calls, which deadlocks when an event handler makes a call of its own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace platform::atspi {

class Service {
 public:
  // `x_bus_address` reads the address an accessibility bus left on the display, if any.
  explicit Service(std::function<std::optional<std::string>()> x_bus_address);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool enabled();
  std::expected<void, std::string> enable();
  // Runs `job` on a thread of its own with the tree of the application `pid`, or null when
  // the bus cannot be reached or no application of that process is on it. Each message to
  // the application waits at most `timeout`. The service keeps its threads: it goes only
  // once every job it started has ended.
  void submit(std::uint32_t pid, std::chrono::milliseconds timeout,
              std::function<void(AxApplication*)> job);

 private:
  // The accessibility bus with a reference for the caller, connected on first use and again
  // after it closed; null while none can be reached.
  GDBusConnection* bus();

  void run_job(std::uint32_t pid, std::chrono::milliseconds timeout,
               const std::function<void(AxApplication*)>& job);
  void join_finished();

  std::function<std::optional<std::string>()> x_bus_address_;
  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::mutex jobs_mutex_;
  std::list<std::thread> jobs_;
  std::vector<std::thread> finished_;  // ended jobs' threads still to be joined
};

}  // namespace platform::atspi
