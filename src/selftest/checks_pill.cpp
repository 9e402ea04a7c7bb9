/*
 * Drives the pill through its panel and zone windows: reads both in place, opens the panel on Ask,
 * pictures three views, then closes it and waits until it reports closed. The readings go into one
 * NotchReadings, from which the judge functions form their verdicts without touching the app, so a
 * window that could not be read still yields a row. Readings and pill commands run through
 * on_main, while the pauses stay on the calling thread. The pictures need the panel open, so they
 * come between opening and closing.
 */
#include "selftest/checks_pill.hpp"

#include <fmt/format.h>

#include <cmath>
#include <thread>

#include "framework/app.hpp"
#include "integration/pill.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

// Sizes and y are in physical pixels, with the scale kept to turn them back into points. y is
// signed because a window can lie above the desktop's origin.
struct WindowReading {
  double scale = 1;
  std::uint32_t width = 0, height = 0;
  std::int64_t y = 0;
  bool visible = false;
};

std::optional<WindowReading> read_window(framework::App& app, std::string_view label) {
  // There are two layers here: the outer result is empty when on_main gave none, the inner one
  // when there is no such window. Both come out as nullopt.
  auto got = app.on_main([&]() -> std::optional<WindowReading> {
    auto* w = app.backend_window(label);
    if (!w) return std::nullopt;
    WindowReading r;
    r.scale = w->scale_factor();
    const auto f = w->frame();
    // Clamped at zero first, since a negative width would wrap to a huge unsigned number.
    r.width = static_cast<std::uint32_t>(std::lround(std::max(0.0, f.width) * r.scale));
    r.height = static_cast<std::uint32_t>(std::lround(std::max(0.0, f.height) * r.scale));
    r.y = std::llround(f.y * r.scale);
    r.visible = w->is_visible();
    return r;
  });
  if (!got) return std::nullopt;
  return *got;
}

}  // namespace

std::string debug_visibility(const Visibility& v) {
  if (!v) return fmt::format("Err({})", v.error());
  return *v ? "Ok(true)" : "Ok(false)";
}

bool panel_at_top(const NotchReadings& r) {
  if (!r.panel_y || !r.zone_y) return false;
  // The one pixel of slack absorbs rounding: with the zone at 0, a panel at 1 passes and one at 2
  // does not.
  return *r.zone_y + 1 >= *r.panel_y;
}

CheckResult judge_notch_panel(const NotchReadings& r) {
  const double s = r.scale.value_or(1);
  // A size that was not read becomes 0x0 and fails the size test below, so the defaults cannot
  // pass.
  const auto [w, h] = r.panel_size.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  const bool top = panel_at_top(r);
  // A closed pill is hidden (see pill::close); the window waits, sized and placed.
  const bool there = r.panel_visible.has_value();
  // The limits are in points: 1200x900 px is 600x450 at scale 2 and passes, but 400x300 at scale 3
  // and fails.
  if (there && w / s > 500 && h / s > 400 && top) return fmt::format("{}x{} px, waiting closed", w, h);
  return fail_with(fmt::format("visible {}, {}x{} px, at the top {}",
                               debug_visibility(r.panel_visible), w, h, top));
}

CheckResult judge_notch_zone(const NotchReadings& r) {
  // This is the panel window's scale, the only one notch_rows stores.
  const double s = r.scale.value_or(1);
  const auto [w, h] = r.zone_size.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  const bool visible = r.zone_visible && *r.zone_visible;
  // Unlike the panel, the zone must be visible while the pill is closed. At scale 2 a height of
  // 119 px passes and 120 px does not.
  if (visible && w != 0 && h / s < 60) return fmt::format("{}x{} px", w, h);
  return fail_with(fmt::format("visible {}, {}x{} px", debug_visibility(r.zone_visible), w, h));
}

Flow notch_rows(CheckContext& c) {
  auto& app = c.app;
  auto start = Clock::now();
  if (!app.window("pill") || !app.window("pill-zone")) {
    push_row_text(c.report, "Notch at the top of the screen", "fail", "no notch window", start);
    return Flow::Next;
  }
  NotchReadings r;
  r.composited = app.is_composited();
  const auto panel = read_window(app, "pill");
  const auto zone = read_window(app, "pill-zone");
  if (panel) {
    r.scale = panel->scale;
    r.panel_size = std::pair{panel->width, panel->height};
    r.panel_y = panel->y;
    r.panel_visible = panel->visible;
  } else {
    r.panel_visible = std::unexpected(std::string("no pill window"));
  }
  if (zone) {
    r.zone_size = std::pair{zone->width, zone->height};
    r.zone_y = zone->y;
    r.zone_visible = zone->visible;
  } else {
    r.zone_visible = std::unexpected(std::string("no pill-zone window"));
  }
  const auto panel_row = judge_notch_panel(r);
  push_row(c.report, "Notch panel at the top of the screen", panel_row ? "pass" : "fail",
           panel_row ? *panel_row : panel_row.error(), start);
  start = Clock::now();
  const auto zone_row = judge_notch_zone(r);
  push_row(c.report, "Notch zone over the notch", zone_row ? "pass" : "fail",
           zone_row ? *zone_row : zone_row.error(), start);

  start = Clock::now();
  (void)app.on_main([&] { pill::run_command(app, "ask"); });
  // The open state is polled, so the panel may take up to 3 s after the command to report itself
  // open.
  const bool opened = poll_until(3s, [] { return pill::is_open(); });
  if (opened) std::this_thread::sleep_for(800ms);
  record(c.report, "Notch opens", start,
         opened ? CheckResult("open on Ask") : fail_with("it did not open"));

  const auto folder = c.report.folder;
  start = Clock::now();
  record_soft(c.report, "Notch panel picture", start, window_picture(folder, app, "pill", "pill.png"));
  start = Clock::now();
  (void)app.on_main([&] { pill::run_command(app, "notes"); });
  std::this_thread::sleep_for(600ms);
  record_soft(c.report, "Notch Notes picture", start,
              window_picture(folder, app, "pill", "pill-notes.png"));
  start = Clock::now();
  (void)app.on_main([&] { pill::run_command(app, "reminders"); });
  std::this_thread::sleep_for(600ms);
  record_soft(c.report, "Notch Reminders picture", start,
              window_picture(folder, app, "pill", "pill-reminders.png"));

  start = Clock::now();
  (void)app.on_main([&] { pill::close(app, true); });
  const bool closed = poll_until(3s, [] { return !pill::is_open(); });
  record(c.report, "Notch closes again", start, closed ? CheckResult("closed") : fail_with("still open"));
  return Flow::Next;
}

}  // namespace selftest
