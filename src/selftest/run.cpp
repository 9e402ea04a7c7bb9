/*
 * Builds the environment record, drives one self-test run to its exit code, and ends the process
 * when a run takes too long. run() writes the report once before the checks and once after them,
 * so that a run cut short can still leave its environment record behind. watchdog() shares no
 * report data with run(); it learns that its wait is over from its stop token. The exit code tells
 * the outcomes apart: 0 for passed, 1 for failed, 3 for timed out.
 */
#include "selftest/run.hpp"

#include <sys/utsname.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/log.hpp"
#include "server/device.hpp"
#include "services/lifetime.hpp"

namespace selftest {

nlohmann::json monitor_info(const framework::MonitorInfo& m) {
  // The framework's monitor frames are the screen's own pixels already.
  const double s = m.scale;
  // Negative sizes are raised to 0 before the unsigned cast, which would otherwise turn -3 into a
  // huge number. A scale that is not finite becomes null, since JSON has no number for it.
  return {{"position", {static_cast<std::int64_t>(std::lround(m.frame.x)),
                        static_cast<std::int64_t>(std::lround(m.frame.y))}},
          {"size", {static_cast<std::uint64_t>(std::lround(std::max(0.0, m.frame.width))),
                    static_cast<std::uint64_t>(std::lround(std::max(0.0, m.frame.height)))}},
          {"scale", std::isfinite(s) ? nlohmann::json(s) : nlohmann::json(nullptr)}};
}

nlohmann::json environment_info(framework::App& app) {
  utsname u{};
  const std::string arch = uname(&u) == 0 ? u.machine : "";
  auto monitors = nlohmann::json::array();
  for (const auto& m : app.monitors()) monitors.push_back(monitor_info(m));
  return {{"os", "Linux"},
          {"arch", arch},
          {"version", server::app_version()},
          {"webview", app.webview_version()},
          {"monitors", std::move(monitors)}};
}

std::string timeout_text(std::chrono::milliseconds limit) {
  // The cast to seconds drops the fraction: 900000 ms gives "900 s", 1500 ms gives "1 s".
  return fmt::format("the self-test did not finish in {} s\n",
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

void watchdog(std::filesystem::path folder, std::chrono::milliseconds limit, std::stop_token stop) {
  {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is constantly false, so a spurious wake-up cannot cut the wait short. It ends
    // when the limit passes or a stop is requested.
    woken.wait_for(lock, stop, limit, [] { return false; });
  }
  // A stop that arrives just as the limit passes still wins.
  if (stop.stop_requested()) return;
  {
    std::ofstream out(folder / "TIMEOUT", std::ios::binary | std::ios::trunc);
    out << timeout_text(limit);  // a failed write changes nothing: the exit code tells
  }
  std::fputs("selftest: timed out\n", stderr);
  std::fflush(stdout);
  framework::log::flush();
  // _Exit runs no destructors or exit handlers, so a stuck run thread cannot hold it up. It need
  // not flush open streams either, which is why standard output and the log are flushed first.
  std::_Exit(3);
}

void run(framework::App& app, std::filesystem::path folder, MockHandle mock) {
  SelftestReport report;
  report.folder = std::move(folder);
  report.info = environment_info(app);
  report.start = Clock::now();
  (void)write_report(report);

  run_checks(app, report, mock);

  (void)write_report(report);
  if (report.write_error)
    std::fputs(fmt::format("selftest: the report could not be written: {}\n", *report.write_error)
                   .c_str(),
               stderr);
  // The verdict is taken after the last write, because a report that could not be written also
  // makes the run fail.
  const bool failed = run_failed(report);
  std::fputs(fmt::format("selftest: {} ({} checks)\n", failed ? "FAILED" : "PASSED",
                         report.checks.size())
                 .c_str(),
             stdout);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // This asks the app to end and then returns; the thread body in start() marks the run as done,
  // and finish() waits for that mark.
  lib::exit_app(app, failed ? 1 : 0);
}

}  // namespace selftest
