#pragma once
// The library checks: the library lists enough complete models, the jet engine opens with
// its tour of steps, every model opens within its budget, and none of it reaches the server.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "asking/explain.hpp"
#include "library/library.hpp"
#include "selftest/checks.hpp"

namespace selftest {

// What opening every model may take: all of them, and each one.
inline constexpr std::chrono::seconds kLibraryBudget{240};
inline constexpr int kModelSeconds = 25;
inline constexpr int kTourSeconds = 40;
inline constexpr std::size_t kLibraryMinimum = 90;
inline constexpr std::size_t kFailuresShown = 8;

// "{n} models, every one named and with its parts", or the failure "{n} models, {m} named
// with parts".
CheckResult judge_library_list(const std::vector<library::LibraryEntry>& entries);

// The tour's verdict: a library outcome that drew at least two steps passes with its title,
// steps, time and the panel's placeholder.
CheckResult judge_tour(const std::expected<explain::Report, std::string>& outcome,
                       std::string_view placeholder);

// The tally of opening every model.
struct EveryModel {
  std::size_t opened = 0;
  std::size_t tried = 0;
  std::size_t entries = 0;
  std::vector<std::string> failures;  // "{id}: {reason}", in the order met
  double seconds = 0;
};
// What one opened model's outcome adds: nothing for one that drew a step, else its failure.
std::optional<std::string> model_failure(std::string_view id,
                                         const std::expected<explain::Report, std::string>& outcome);
// The row's status ("pass", "warn", "fail") and detail.
std::pair<std::string, std::string> every_model_row(const EveryModel& tally);

// "0 requests", or the failure "{n} requests".
CheckResult judge_free(std::size_t requests);

// "3D models: the library list" to "3D models: free (nothing sent to Claude)".
Flow library_rows(CheckContext& c);

}  // namespace selftest
