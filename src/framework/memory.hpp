#pragma once
// The process's own memory, as the system counts it.
#include <cstddef>
#include <optional>

namespace framework {

// The process's resident pages that belong to no file (heap, thread arenas, stacks): what
// other programs mapping the same libraries never share. Unknown where /proc is missing.
std::optional<std::size_t> private_resident_bytes();

// Hands the allocator's free pages back to the system: those in the middle of the heap and
// of every thread's arena, not only the free end of the main heap that free() already lets
// go of. The memory stays the process's to allocate again; nothing in use moves. Takes a
// few milliseconds and briefly holds each arena's lock: for a moment when the program has
// settled, not for a loop. Returns how many bytes of resident memory went back (0 when not
// known).
std::size_t give_back_free_memory();

// The number of arenas the allocator keeps for this process. Without a limit, glibc gives
// each new thread that allocates an arena of its own, up to eight per core, and each keeps
// its touched pages for good; the program's threads (GTK's, WebKit's, the renderer's and
// ours) allocate little, and share kArenas with no lock held for long. glibc settles its
// limit when a second arena is first needed: call it first thing in main, before any thread
// starts.
// Programs started from here (WebKit's helpers, and the user's own when a link or file is
// opened) keep the system's default.
inline constexpr int kArenas = 2;
void share_allocator_arenas();

}  // namespace framework
