/*
 * Turns a record into one line of text and hands it to the outputs chosen by init. A write takes
 * the shared state's mutex, compares the level with the target's threshold, lays out the line and
 * passes it to an spdlog logger, which gives it to the file sink first and then to standard error.
 * The sinks do no locking of their own, so the logger may be used only while that mutex is held. A
 * write before init creates a logger for standard error on demand.
 */
#include "framework/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace framework::log {
namespace {

namespace fs = std::filesystem;

// The log file with its size rule. At most one file is kept: when a record would take a
// non-empty file past the limit, the file is deleted and the record starts a new one. The
// size is read from the file before every record, so several writers (or someone deleting
// the file) never make the rule act on a stale count.
class LimitedFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  LimitedFileSink(fs::path path, std::uint64_t max_bytes)
      : path_(std::move(path)), max_bytes_(max_bytes) {}
  ~LimitedFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::expected<void, std::string> open() {
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    if (ec)
      return std::unexpected(
          fmt::format("cannot create {}: {}", path_.parent_path().string(), ec.message()));
    if (!reopen(false)) return std::unexpected(failure_);
    // A file already at the limit is replaced now, before the first record.
    if (current_size() >= max_bytes_ && !reopen(true)) return std::unexpected(failure_);
    return {};
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (fd_ < 0) return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::uint64_t size = current_size();
    // With a limit of 100, a 20-byte line after 90 bytes starts a new file, since 110 is over. An
    // empty file takes a line of any length, so a 150-byte record is still written whole.
    if (size > 0 && size + line.size() > max_bytes_ && !reopen(true)) return;
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, data, left);
      // An interrupted write is retried, and a partial one continues from where it stopped; any
      // other failure drops the rest of the line.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      left -= static_cast<size_t>(n);
    }
  }
  // Every record is handed to the system as it is written; nothing is buffered here.
  void flush_() override {}

 private:
  std::uint64_t current_size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  bool reopen(bool start_empty) {
    // Closing first means a failed open leaves fd_ at -1, which makes sink_it_ skip later records.
    // failure_ then holds the reason for open() to return.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (start_empty) ::unlink(path_.c_str());
    // O_APPEND puts each write at the file's current end, even when another writer has extended
    // it.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) failure_ = fmt::format("cannot open {}: {}", path_.string(), std::strerror(errno));
    return fd_ >= 0;
  }

  fs::path path_;
  std::uint64_t max_bytes_;
  int fd_ = -1;
  std::string failure_;
};

struct State {
  std::mutex mutex;  // guards everything below and orders the two outputs' lines
  Level level = Level::Info;
  std::vector<std::pair<std::string, Level>> targets;
  std::function<std::chrono::system_clock::time_point()> now;
  // Null until init or the first write.
  std::unique_ptr<spdlog::logger> logger;
};

// Never destroyed: records written while other static objects are torn down still find it.
State& state() {
  static State* s = new State;
  return *s;
}

std::unique_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_unique<spdlog::logger>("brisklet", sinks.begin(), sinks.end());
  // The line is laid out here; spdlog only appends the line end.
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, "\n"));
  // The threshold was applied before the logger is reached, so spdlog must not filter again.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::off);
  // Replaces spdlog's default handler, which prints its own message to standard error.
  logger->set_error_handler([](const std::string&) {});
  return logger;
}

// The caller holds s.mutex, as for threshold_locked.
spdlog::logger& logger_locked(State& s) {
  if (!s.logger) s.logger = make_logger({std::make_shared<spdlog::sinks::stderr_sink_st>()});
  return *s.logger;
}

// The prefix "sync" matches "sync" and "sync::pull" but not "syncer", because what follows must
// begin with "::".
bool target_matches(std::string_view target, std::string_view prefix) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

// With thresholds for "sync" and "sync::pull", the target "sync::pull::x" takes the second,
// whatever their order in the list. If a prefix is listed twice, the first entry wins; without a
// match the global level applies.
Level threshold_locked(const State& s, std::string_view target) {
  Level level = s.level;
  size_t best = 0;
  bool found = false;
  for (const auto& [prefix, threshold] : s.targets) {
    if ((!found || prefix.size() > best) && target_matches(target, prefix)) {
      level = threshold;
      best = prefix.size();
      found = true;
    }
  }
  return level;
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  // Flooring first fixes the rounding, which to_time_t leaves to the library.
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::string line = fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ",
                                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, level_name(level), target);
  line.reserve(line.size() + message.size());
  for (char c : message) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line.push_back(c);
  }
  return line;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

// The file is opened before the lock is taken, so other threads can keep logging with the old
// settings meanwhile. A failure to open it is kept in result while the rest is still applied.
std::expected<void, std::string> init(Config config) {
  std::vector<spdlog::sink_ptr> sinks;
  std::expected<void, std::string> result;
  if (config.file) {
    auto file = std::make_shared<LimitedFileSink>(*config.file, config.max_file_bytes);
    if (auto opened = file->open(); opened)
      sinks.push_back(std::move(file));
    else
      result = std::unexpected(opened.error());
  }
  if (config.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_st>());

  State& s = state();
  std::lock_guard lock(s.mutex);
  s.level = config.level;
  s.targets = std::move(config.targets);
  s.now = std::move(config.now);
  // Destroys the previous logger, and with it closes a previous log file, while no write can be
  // using it.
  s.logger = make_logger(std::move(sinks));
  return result;
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return level <= threshold_locked(s, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Tested here too, since write can be called without enabled and the settings may change between
  // the two calls.
  if (level > threshold_locked(s, target)) return;
  // The clock function runs with the mutex held, so it must not log: the mutex is not recursive.
  auto when = s.now ? s.now() : std::chrono::system_clock::now();
  std::string line = format_line(level, target, message, when);
  // The level given here is only a carrier, as the real one is already in the line. Passing a
  // string view keeps braces in a message from being read as format fields.
  logger_locked(s).log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
}

void flush() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.logger) s.logger->flush();
}

void LogPlugin::on_build(App&) {
  if (auto ok = init(config_); !ok)
    error("framework::log", "log: {}; records go to the error stream only", ok.error());
}

}  // namespace framework::log
