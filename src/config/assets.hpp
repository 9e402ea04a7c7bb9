#pragma once
// The embedded front end: every page, script, style, font and model pack, compressed into
// one read-only table that is linked into the program.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.hpp"

namespace config {

// Layout of a packed asset table, written by tools/pack_assets and read in place (no parse,
// no allocation): lookups binary-search the entry table directly in the blob. Every integer
// is an unsigned 32-bit little-endian value; offsets count from the start of the blob.
//
//   header, 32 bytes:
//     magic "BRKASSET" (8 bytes), version, entry count, entry table offset,
//     global hash list offset, global hash count, blob size
//   entry table: entry count records of 6 integers, sorted by key bytes (memcmp order):
//     key offset, key length, stored offset, stored length, page hash offset, page hash count
//   hash lists: records of exactly 53 bytes each, "'sha256-" + base64 digest + "'"
//     (the global list holds one per ".js" file, in key order; a page's list holds one per
//     inline script of that ".html" file, in document order)
//   key bytes and stored streams: each stored stream is one complete brotli stream of the
//     whole file, nothing before or after it; the uncompressed size is not recorded.
namespace asset_blob {
inline constexpr char kMagic[8] = {'B', 'R', 'K', 'A', 'S', 'S', 'E', 'T'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::size_t kHashSize = 53;
}  // namespace asset_blob

class AssetBundle final : public framework::AssetProvider {
 public:
  // Reads the table in `blob`, which must outlive the bundle. A blob that is not a
  // well-formed table gives an empty bundle.
  explicit AssetBundle(std::span<const unsigned char> blob) noexcept;

  // The table linked into the program.
  static const AssetBundle& embedded();

  // The uncompressed bytes of the file at `path`, decompressed afresh on every call; none
  // for a key not in the table or a stream that does not decompress. A missing leading "/"
  // is added, a "?query" or "#fragment" is not part of the key, and the match is exact.
  std::optional<std::string> get(std::string_view path) const override;

  // The hashes of every script in the table followed by the inline-script hashes of the
  // page at `page_key` (normalised like a path for `get`).
  std::vector<std::string> script_hashes_for(std::string_view page_key) const override;

  // False when the blob given to the constructor was not a well-formed table.
  bool valid() const { return valid_; }
  std::size_t size() const { return count_; }
  // All keys, in table (byte) order.
  std::vector<std::string_view> keys() const;
  // The compressed stream stored for `path`, pointing into the blob.
  std::optional<std::span<const unsigned char>> stored(std::string_view path) const;
  std::optional<std::size_t> stored_size(std::string_view path) const;

 private:
  struct Entry {
    std::string_view key;
    std::span<const unsigned char> data;
    const unsigned char* hashes;
    std::uint32_t hash_count;
  };
  Entry entry(std::size_t index) const;
  std::optional<Entry> find(std::string_view path) const;

  const unsigned char* base_ = nullptr;
  std::size_t count_ = 0;
  std::size_t entries_offset_ = 0;
  std::size_t global_hashes_offset_ = 0;
  std::size_t global_hash_count_ = 0;
  bool valid_ = false;
};

}  // namespace config
