#include "framework/memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace framework {

std::optional<std::size_t> private_resident_bytes() {
  // statm: size resident shared text lib data dt, in pages; resident - shared is what the
  // process holds that no file backs.
  std::ifstream in("/proc/self/statm");
  std::size_t size = 0, resident = 0, shared = 0;
  if (!(in >> size >> resident >> shared) || shared > resident) return std::nullopt;
  return (resident - shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t give_back_free_memory() {
  const auto before = private_resident_bytes();
  malloc_trim(0);
  const auto after = private_resident_bytes();
  return before && after && *after < *before ? *before - *after : 0;
}

void share_allocator_arenas() { mallopt(M_ARENA_MAX, kArenas); }

}  // namespace framework
