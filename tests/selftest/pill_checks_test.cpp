// The notch rows' judgements of what was read of the two windows.
#include <gtest/gtest.h>

#include "selftest/checks_pill.hpp"

namespace {

using selftest::NotchReadings;

// Both windows are visible and every read succeeds in the result, so a test spoils just the field
// it is about. The composited flag is not set here and keeps its default.
NotchReadings readings(double scale, std::uint32_t w, std::uint32_t h, std::uint32_t zw,
                       std::uint32_t zh, std::int64_t py = 0, std::int64_t zy = 0) {
  NotchReadings r;
  r.scale = scale;
  r.panel_size = std::pair{w, h};
  r.zone_size = std::pair{zw, zh};
  r.panel_y = py;
  r.zone_y = zy;
  r.panel_visible = true;
  r.zone_visible = true;
  return r;
}

TEST(NotchRows, PanelSizeAndPlace) {
  // Sizes are judged in physical pixels after scaling: 592x476 at scale 1 becomes 1184x952 at
  // scale 2. The next case fails on its width of 500 alone.
  EXPECT_EQ(*selftest::judge_notch_panel(readings(2, 1184, 952, 396, 48)), "1184x952 px, waiting closed");
  EXPECT_EQ(selftest::judge_notch_panel(readings(1, 500, 476, 198, 24)).error(),
            "visible Ok(true), 500x476 px, at the top true");
  // One pixel below the zone's top still counts; two do not.
  EXPECT_TRUE(selftest::judge_notch_panel(readings(1, 592, 476, 198, 24, 1, 0)));
  EXPECT_EQ(selftest::judge_notch_panel(readings(1, 592, 476, 198, 24, 2, 0)).error(),
            "visible Ok(true), 592x476 px, at the top false");
  // Closed, the panel waits hidden, with or without a compositor.
  auto hidden = readings(1, 592, 476, 198, 24);
  hidden.panel_visible = false;
  EXPECT_TRUE(selftest::judge_notch_panel(hidden));
  hidden.composited = false;
  EXPECT_TRUE(selftest::judge_notch_panel(hidden));
  auto gone = readings(1, 592, 476, 198, 24);
  // A failed read is not the same as hidden: false passes above, while an error fails the row and
  // its text is carried into the message.
  gone.panel_visible = std::unexpected(std::string("no window"));
  EXPECT_EQ(selftest::judge_notch_panel(gone).error(),
            "visible Err(no window), 592x476 px, at the top true");
}

TEST(NotchRows, AFailedPositionReadIsNotAtTheTop) {
  auto r = readings(1, 592, 476, 198, 24);
  r.panel_y.reset();
  EXPECT_FALSE(selftest::panel_at_top(r));
  EXPECT_EQ(selftest::judge_notch_panel(r).error(), "visible Ok(true), 592x476 px, at the top false");
  r = readings(1, 592, 476, 198, 24);
  r.zone_y.reset();
  EXPECT_FALSE(selftest::judge_notch_panel(r));
}

TEST(NotchRows, ZoneSize) {
  EXPECT_EQ(*selftest::judge_notch_zone(readings(1, 592, 476, 190, 8)), "190x8 px");
  EXPECT_EQ(selftest::judge_notch_zone(readings(1, 592, 476, 190, 60)).error(),
            "visible Ok(true), 190x60 px");
  EXPECT_FALSE(selftest::judge_notch_zone(readings(1, 592, 476, 0, 8)));
  // The height limit grows with the scale. A zone 110 px high at scale 2 is 55 logical px and
  // passes, while 60 px at scale 1 is refused above.
  EXPECT_TRUE(selftest::judge_notch_zone(readings(2, 1184, 952, 396, 110)));
}

}  // namespace
