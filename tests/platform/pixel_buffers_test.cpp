#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/screen.hpp"

namespace {

using platform::PixelBuffers;
using namespace std::chrono_literals;

TEST(PixelBuffers, AGivenBufferIsTakenAgainOnlyAtItsOwnSize) {
  PixelBuffers buffers(3min);
  auto fresh = buffers.take(16);
  EXPECT_EQ(fresh, std::vector<std::uint8_t>(16, 0));

  fresh.assign(16, 7);
  const std::uint8_t* memory = fresh.data();
  buffers.give(std::move(fresh));
  EXPECT_EQ(buffers.kept_bytes(), 16u);
  // A second buffer while one is kept is let go: one is kept at most.
  buffers.give(std::vector<std::uint8_t>(32, 1));
  EXPECT_EQ(buffers.kept_bytes(), 16u);

  auto again = buffers.take(16);
  EXPECT_EQ(again.data(), memory);  // the same memory, its old pixels still in it
  EXPECT_EQ(again, std::vector<std::uint8_t>(16, 7));
  EXPECT_EQ(buffers.kept_bytes(), 0u);

  // A capture of another size gets a fresh, cleared buffer of that size.
  buffers.give(std::move(again));
  auto other = buffers.take(8);
  EXPECT_EQ(other, std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(buffers.kept_bytes(), 0u);
}

TEST(PixelBuffers, AKeptBufferGoesOnceIdleForTheWholeTime) {
  PixelBuffers buffers(3min);
  buffers.give(std::vector<std::uint8_t>(64, 1));
  const auto kept = PixelBuffers::Clock::now();
  EXPECT_FALSE(buffers.release_if_idle(kept + 2min));
  EXPECT_EQ(buffers.kept_bytes(), 64u);
  EXPECT_TRUE(buffers.release_if_idle(kept + 3min + 1s));
  EXPECT_EQ(buffers.kept_bytes(), 0u);
  EXPECT_FALSE(buffers.release_if_idle(kept + 10min));  // nothing left to let go
  EXPECT_EQ(buffers.take(64), std::vector<std::uint8_t>(64, 0));
}

}  // namespace
