#pragma once
// The tour checks: the tour window opens and its page says ready, every step of the tour can
// be tried (the page runs its own trial of each and reports), and the tour closes so that
// marking by dragging works again.
#include <string>

#include "framework/json.hpp"
#include "selftest/checks.hpp"

namespace selftest {

// The verdict on the page's results: an array of {name, ok}; a step passes only when its
// "ok" is the boolean true.
CheckResult judge_tour_results(const std::optional<framework::Json>& results);

// "Tour opens", "Tour picture", "Tour: every step can be tried", "Tour closes".
Flow tour_rows(CheckContext& c);

}  // namespace selftest
