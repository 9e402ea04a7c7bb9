/*
 * Checks that the current clock can be swapped for one scope and returns to the system clock
 * afterwards, and that the fake's two times move together or apart.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace {

using namespace std::chrono_literals;
using platform::testing::FakeClock;

TEST(Clock, CurrentClockCanBeReplacedAndRestored) {
  EXPECT_EQ(&platform::clock(), &platform::system_clock());
  FakeClock fake;
  {
    platform::testing::UseClock use(fake);
    EXPECT_EQ(&platform::clock(), &fake);
  }
  EXPECT_EQ(&platform::clock(), &platform::system_clock());
}

TEST(Clock, FakeAdvanceMovesBothTimesAndSetWallOnlyWall) {
  FakeClock fake;
  auto wall = fake.wall();
  auto mono = fake.mono();
  EXPECT_EQ(wall, std::chrono::sys_days{std::chrono::year{2024} / 1 / 1});
  fake.advance(90s);
  EXPECT_EQ(fake.wall() - wall, 90s);
  EXPECT_EQ(fake.mono() - mono, 90s);
  // The wall time may go back, even before its start; the monotonic time keeps its 90 s.
  fake.set_wall(wall - 1h);
  EXPECT_EQ(fake.wall(), wall - 1h);
  EXPECT_EQ(fake.mono() - mono, 90s);
}

}  // namespace
