/*
 * Gathers check results as rows and renders them as JSON and as a Markdown table. The recorders
 * all end in push_row_text, which prints the row, appends it and has write_report rewrite both
 * files from the whole list. A failed write does not stop the run; it stays in the report, and
 * run_failed weighs it together with the failed rows. Nothing here locks, so calls on one report
 * must not overlap.
 */
#include "selftest/report.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "store/files.hpp"

namespace selftest {
namespace {

// A reader (or a watchdog ending the process mid-write) sees the old file or the new one,
// never half of one.
std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             const std::string& text) {
  if (auto written = sync_::write_atomically(path, text); !written)
    return std::unexpected(fmt::format("{}: {}", path.string(), written.error()));
  return {};
}

// Missing or non-text entries become empty text, so the Markdown heading is still written with a
// gap in it.
std::string info_text(const nlohmann::json& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A bar would open a new table cell and a line end would cut the row short. "a|b\r\nc" becomes
// "a/b c".
std::string markdown_detail(std::string_view detail) {
  std::string out;
  out.reserve(detail.size());
  for (char c : detail) out += c == '|' ? '/' : c;
  // Line ends after the bars; "\r\n" is one line end.
  std::string flat;
  flat.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Drops the "\r" of a pair so that its "\n" alone yields the space; a lone "\r" becomes a
    // space itself.
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    flat += (out[i] == '\n' || out[i] == '\r') ? ' ' : out[i];
  }
  return flat;
}

}  // namespace

// Matches "fail" exactly, so warnings leave the run passing, and an empty list has not failed.
bool any_failed(const std::vector<CheckRow>& rows) {
  for (const auto& row : rows)
    if (row.status == "fail") return true;
  return false;
}

std::uint64_t elapsed_ms(Clock::time_point start, Clock::time_point now) {
  // A negative count cast to unsigned would turn into a huge duration.
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

std::string_view status_icon(std::string_view status) {
  if (status == "pass") return "\u2705";
  if (status == "warn") return "\u26A0\uFE0F";
  // Any status other than "pass" and "warn" lands here.
  return "\u274C";
}

std::string report_json_text(const SelftestReport& report, Clock::time_point now) {
  // nlohmann::json keeps object keys in a std::map: ascending byte order at every level.
  nlohmann::json doc = nlohmann::json::object();
  // Reflects the rows alone; a write error shows in run_failed but not in this field.
  doc["ok"] = !any_failed(report.checks);
  const double seconds = std::chrono::duration<double>(now - report.start).count();
  doc["seconds"] = std::isfinite(seconds) ? nlohmann::json(seconds) : nlohmann::json(nullptr);
  doc["info"] = report.info;
  auto rows = nlohmann::json::array();
  for (const auto& row : report.checks)
    rows.push_back({{"name", row.name}, {"status", row.status}, {"detail", row.detail},
                    {"ms", row.ms}});
  doc["checks"] = std::move(rows);
  // Details may carry bytes that are not UTF-8. The default handler would throw on them, while
  // this one substitutes them and the report still gets written.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string report_markdown_text(const SelftestReport& report) {
  std::string md = "# brisklet self-test\n\n";
  md += fmt::format("{} {} \u00B7 app {} \u00B7 webview {}\n\n", info_text(report.info, "os"),
                    info_text(report.info, "arch"), info_text(report.info, "version"),
                    info_text(report.info, "webview"));
  md += "| | Check | Detail | ms |\n|---|---|---|---|\n";
  for (const auto& row : report.checks)
    md += fmt::format("| {} | {} | {} | {} |\n", status_icon(row.status), row.name,
                      markdown_detail(row.detail), row.ms);
  return md;
}

std::expected<void, std::string> write_report(SelftestReport& report) {
  std::error_code ec;
  std::filesystem::create_directories(report.folder, ec);  // a failure shows in the writes
  // Both writes are attempted even if the first fails, so one bad file does not hold back the
  // other. When both fail, the JSON error is the one reported.
  auto json = write_whole(report.folder / "report.json", report_json_text(report, Clock::now()));
  auto md = write_whole(report.folder / "report.md", report_markdown_text(report));
  if (json && md) return {};
  std::string why = !json ? json.error() : md.error();
  // A later successful write does not clear this, so one failure anywhere in the run decides the
  // verdict.
  if (!report.write_error) report.write_error = why;
  return std::unexpected(why);
}

void push_row_text(SelftestReport& report, std::string_view name, std::string_view status,
                   std::string_view detail, Clock::time_point start) {
  std::fputs(fmt::format("selftest: {:<4} {}: {}\n", status, name, detail).c_str(), stdout);
  // Piped output is usually buffered; flushing gets the line out even if the process is ended
  // during the file writes below.
  std::fflush(stdout);
  // The row must be added before write_report runs, or the files would lag one row behind. Its
  // time is taken here, before the files are written, so their cost is not counted in this row.
  report.checks.push_back(CheckRow{elapsed_ms(start, Clock::now()), std::string(status),
                                   std::string(name), std::string(detail)});
  (void)write_report(report);  // kept in write_error; the verdict reads it
}

void push_row(SelftestReport& report, std::string name, std::string_view status,
              std::string detail, Clock::time_point start) {
  push_row_text(report, name, status, detail, start);
}

void record(SelftestReport& report, std::string_view name, Clock::time_point start,
            const CheckResult& result) {
  push_row_text(report, name, result ? "pass" : "fail", result ? *result : result.error(), start);
}

// For checks whose failure should be seen without failing the run, since any_failed ignores
// "warn".
void record_soft(SelftestReport& report, std::string_view name, Clock::time_point start,
                 const CheckResult& result) {
  push_row_text(report, name, result ? "pass" : "warn", result ? *result : result.error(), start);
}

bool run_failed(const SelftestReport& report) {
  return any_failed(report.checks) || report.write_error.has_value();
}

}  // namespace selftest
