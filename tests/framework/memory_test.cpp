// Giving the allocator's free pages back: memory freed in the middle of the heap (below a
// block still in use, so free() alone cannot shrink the heap) is resident until asked for,
// and no longer resident after; what is still in use keeps its contents. And the number of
// arenas the allocator spreads threads over.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

// The allocator's arenas, as it describes itself.
int arena_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;
       ++count)
    rest.remove_prefix(rest.find("<heap nr=") + 1);
  std::free(text);
  return count;
}

// In a new process, as at the program's start (glibc settles its arena limit when a second
// arena is first needed): the arenas there once eight threads allocate at the same time.
int arenas_after_eight_threads(bool shared) {
  const pid_t child = fork();
  if (child == 0) {
    if (shared) framework::share_allocator_arenas();
    constexpr int kThreads = 8;
    std::barrier all_allocated(kThreads + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        void* block = std::malloc(1024);
        std::memset(block, 1, 1024);
        asm volatile("" : : "g"(block) : "memory");  // a block the compiler cannot leave out
        all_allocated.arrive_and_wait();  // all alive, each holding its block
        all_allocated.arrive_and_wait();
        std::free(block);
      });
    all_allocated.arrive_and_wait();
    const int count = arena_count();
    all_allocated.arrive_and_wait();
    for (auto& t : threads) t.join();
    _exit(count);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(AllocatorArenas, ThreadsAllocatingAtOnceShareTheSetNumberOfArenas) {
  EXPECT_GT(arenas_after_eight_threads(false), framework::kArenas);  // what the limit is for
  const int shared = arenas_after_eight_threads(true);
  EXPECT_GE(shared, 1);
  EXPECT_LE(shared, framework::kArenas);
}

}  // namespace
