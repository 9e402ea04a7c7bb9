#pragma once
// The notch rows: the pill's panel and zone windows in their place, the panel opening on
// Ask, its Notes and Reminders views pictured, and the panel closing again.
#include <expected>
#include <optional>
#include <string>

#include "selftest/checks.hpp"
#include "selftest/report.hpp"

namespace selftest {

// A window's visibility as read: a boolean, or why it could not be read.
using Visibility = std::expected<bool, std::string>;
// "Ok(true)", "Ok(false)" or "Err(<text>)".
std::string debug_visibility(const Visibility& v);

// What the notch rows read of the two windows, in physical pixels. A reading that failed is
// none.
struct NotchReadings {
  std::optional<double> scale;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> panel_size;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> zone_size;
  std::optional<std::int64_t> panel_y;
  std::optional<std::int64_t> zone_y;
  Visibility panel_visible = std::unexpected(std::string("not read"));
  Visibility zone_visible = std::unexpected(std::string("not read"));
  // Without a compositor the closed panel is hidden rather than shown as an opaque block.
  bool composited = true;
};

// The panel is at the top when the zone's outer y plus 1 is at least the panel's; a
// position that could not be read is not at the top.
bool panel_at_top(const NotchReadings& r);
CheckResult judge_notch_panel(const NotchReadings& r);
CheckResult judge_notch_zone(const NotchReadings& r);

Flow notch_rows(CheckContext& c);  // "Notch panel at the top of the screen" and the rest

}  // namespace selftest
