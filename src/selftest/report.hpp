#pragma once
// The self-test's report: its rows, the row recorders every check uses, and the two files
// ("report.json", "report.md") rewritten after every row so that they always show the run
// so far, also when the watchdog ends it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace selftest {

using Clock = std::chrono::steady_clock;
// Results of checks and tools: a success text or a failure text, both for the report.
using CheckResult = std::expected<std::string, std::string>;

struct CheckRow {
  std::uint64_t ms = 0;
  std::string status;  // "pass", "warn" or "fail"
  std::string name;
  std::string detail;
};

struct SelftestReport {
  std::filesystem::path folder;
  std::vector<CheckRow> checks;
  Clock::time_point start = Clock::now();
  nlohmann::json info = nlohmann::json::object();
  // The first failure to write a report file, kept so that the run can fail on it.
  std::optional<std::string> write_error;
};

bool any_failed(const std::vector<CheckRow>& rows);
// Whole milliseconds from `start` to `now`; 0 when the clock reads earlier.
std::uint64_t elapsed_ms(Clock::time_point start, Clock::time_point now);

// The two texts as written: JSON with a two-space indent, keys in ascending byte order at
// every level and no final line end; the Markdown table with "|" in details made "/" and
// line ends made spaces.
std::string report_json_text(const SelftestReport& report, Clock::time_point now);
std::string report_markdown_text(const SelftestReport& report);
// "✅", "⚠️" or "❌".
std::string_view status_icon(std::string_view status);

// Writes both files into the folder (made first). A failure is kept in `write_error` (the
// first one) and returned.
std::expected<void, std::string> write_report(SelftestReport& report);

// Prints "selftest: {status:<4} {name}: {detail}", adds the row and rewrites the files.
void push_row(SelftestReport& report, std::string name, std::string_view status,
              std::string detail, Clock::time_point start);
void push_row_text(SelftestReport& report, std::string_view name, std::string_view status,
                   std::string_view detail, Clock::time_point start);
// Success as "pass", failure as "fail" (record) or "warn" (record_soft).
void record(SelftestReport& report, std::string_view name, Clock::time_point start,
            const CheckResult& result);
void record_soft(SelftestReport& report, std::string_view name, Clock::time_point start,
                 const CheckResult& result);

// The verdict: failed when a row failed or when a report file could not be written.
bool run_failed(const SelftestReport& report);

}  // namespace selftest
