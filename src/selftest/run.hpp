#pragma once
// The run thread and the watchdog thread of self-test mode.
#include <chrono>
#include <filesystem>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "selftest/mock_server.hpp"
#include "selftest/report.hpp"

#include "framework/backend.hpp"

namespace framework {
class App;
}

namespace selftest {

inline constexpr std::chrono::seconds kWatchdogLimit{900};

// The run thread's body: the environment record, the empty report, every check, the
// verdict line and the exit (1 when a check failed or a report file could not be written,
// else 0). Returns once it asked the app to end.
void run(framework::App& app, std::filesystem::path folder, MockHandle mock);
// The watchdog thread's body: after `limit`, writes "TIMEOUT" into the folder, prints
// "selftest: timed out" on standard error and ends the process with code 3. Returns without
// any of that when `stop` is asked first.
void watchdog(std::filesystem::path folder, std::chrono::milliseconds limit = kWatchdogLimit,
              std::stop_token stop = {});
// The text written into "TIMEOUT".
std::string timeout_text(std::chrono::milliseconds limit);

// "os", "arch", "version", "webview", "monitors".
nlohmann::json environment_info(framework::App& app);
// One entry of "monitors": "position" and "size" in the screen's own pixels, "scale".
nlohmann::json monitor_info(const framework::MonitorInfo& monitor);

// The checks in their order; every finding is a row.
void run_checks(framework::App& app, SelftestReport& report, const MockHandle& mock);

}  // namespace selftest
