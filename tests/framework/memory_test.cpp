// Giving the allocator's free pages back: memory freed in the middle of the heap (below a
// block still in use, so free() alone cannot shrink the heap) is resident until asked for,
// and no longer resident after; what is still in use keeps its contents.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/memory.hpp"

namespace {

constexpr std::size_t kBlock = 16 * 1024;  // well under the size glibc maps on its own
constexpr std::size_t kBlocks = 2048;      // 32 MB

// Fills and frees kBlocks blocks, keeping the last one so that the freed ones lie below
// memory in use. Returns the kept block.
char* churn() {
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    auto* b = static_cast<char*>(std::malloc(kBlock));
    std::memset(b, static_cast<int>(i & 0x7f) + 1, kBlock);
    blocks.push_back(b);
  }
  char* kept = blocks.back();
  blocks.pop_back();
  for (char* b : blocks) std::free(b);
  return kept;
}

TEST(FreeMemory, FreedPagesGoBackToTheSystemAndLiveOnesKeepTheirContents) {
  for (bool on_a_thread : {false, true}) {
    SCOPED_TRACE(on_a_thread ? "a thread's arena" : "the main heap");
    char* kept = nullptr;
    if (on_a_thread)
      std::thread([&] { kept = churn(); }).join();
    else
      kept = churn();
    const auto held = framework::private_resident_bytes();
    ASSERT_TRUE(held);
    const std::size_t given = framework::give_back_free_memory();
    const auto after = framework::private_resident_bytes();
    ASSERT_TRUE(after);
    EXPECT_GE(given, kBlocks * kBlock / 2);
    EXPECT_LE(*after + kBlocks * kBlock / 2, *held);
    const char filled = static_cast<char>(((kBlocks - 1) & 0x7f) + 1);
    for (std::size_t i = 0; i < kBlock; ++i) ASSERT_EQ(kept[i], filled);
    std::free(kept);
  }
}

TEST(FreeMemory, NothingToGiveBackIsNoFailure) {
  framework::give_back_free_memory();
  EXPECT_LT(framework::give_back_free_memory(), 4u * 1024 * 1024);
  EXPECT_TRUE(framework::private_resident_bytes());
}

}  // namespace
