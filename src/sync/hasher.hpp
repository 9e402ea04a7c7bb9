#pragma once
// A 64-bit hash of records in memory, for telling whether they are as they were.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "store/files.hpp"

namespace sync_ {

// A hash built a 64-bit word at a time. Each step is a bijection of the state for a given
// word and takes different words to different states, so two inputs that differ in a single
// word never meet; every text goes with its length, so fields cannot run into each other.
class Hasher {
 public:
  void add(std::uint64_t v) {
    h_ = std::rotl((h_ ^ mix(v)) * 0x9FB21C651E98DF25ULL, 29);
  }
  void add(std::string_view text) {
    add(static_cast<std::uint64_t>(text.size()));
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      add(w);
    }
    if (i < text.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, text.data() + i, text.size() - i);
      add(w);
    }
  }
  void add(const char*) = delete;  // would be taken for a bool
  void add(bool b) { add(static_cast<std::uint64_t>(b ? 1 : 0)); }
  void add(sync_::Time t) { add(static_cast<std::uint64_t>(t.time_since_epoch().count())); }
  template <class T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  std::uint64_t value() const { return mix(h_); }

 private:
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
  }
  std::uint64_t h_ = 0x243F6A8885A308D3ULL;
};

}  // namespace sync_
