#pragma once
// The log: one line per record, to the log file and then to the standard error stream,
//   [2024-05-01][13:07:42][INFO][sync] sync: pass done
// (UTC), with a global level threshold and coarser thresholds for chosen targets.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/plugin.hpp"

namespace framework::log {

// From most to least severe; a threshold lets through its own level and the ones above.
enum class Level { Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Config {
  Level level = Level::Info;
  // A target takes the threshold of the longest prefix it equals or continues with "::".
  std::vector<std::pair<std::string, Level>> targets;
  // The log file; its folder is created when missing.
  std::optional<std::filesystem::path> file;
  bool to_stderr = true;
  // When a record would take a non-empty file past this size, the file is deleted and
  // started again with that record; a file already this large at start is started empty.
  std::uint64_t max_file_bytes = 2'000'000;
  // The time stamp's source; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
};

// Replaces the settings. Until the first call, records at info and above go to the
// standard error stream only. Fails when the file cannot be opened; the other settings
// still apply and records go to the standard error stream alone.
std::expected<void, std::string> init(Config config);

bool enabled(Level level, std::string_view target);

// Writes one record if its level passes the target's threshold. Any thread. Line breaks
// in the message are written as "\n" and "\r" so that a record stays one line.
void write(Level level, std::string_view target, std::string_view message);

void flush();

template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
  if (enabled(level, target))
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Trace, target, format, std::forward<Args>(args)...);
}

// Applies its settings when the application is built.
class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(Config config) : config_(std::move(config)) {}
  std::string_view name() const override { return "log"; }
  void on_build(App&) override;

 private:
  Config config_;
};

}  // namespace framework::log
