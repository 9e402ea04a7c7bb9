#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The blob that the build packs from the front end and links in (cmake/assets.cmake).
extern "C" {
extern const unsigned char brisklet_assets_blob_start[];
extern const unsigned char brisklet_assets_blob_end[];
}

namespace config {
namespace {

std::uint32_t u32_at(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool in_bounds(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// The key part of a path or page address: no "?query" or "#fragment", and without the
// leading "/" (which every key has and the comparison adds back).
std::string_view key_rest(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

// Orders a stored key against "/" + rest without building that string.
int compare_key(std::string_view stored, std::string_view rest) {
  if (stored.empty()) return -1;
  if (stored.front() != '/') return static_cast<unsigned char>(stored.front()) < '/' ? -1 : 1;
  return stored.substr(1).compare(rest);
}

// Generous bound on one file's size: a damaged stream must not make us allocate without end.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

// The decoder writes into a buffer of this thread's that is kept from call to call, so its
// pages are touched once rather than on every read; the caller gets a string of exactly the
// file's size. A buffer grown past kKeptScratch for one big file is let go afterwards.
constexpr std::size_t kKeptScratch = std::size_t{16} << 20;

struct Scratch {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  // At least `wanted` bytes, keeping the first `used` of what is there.
  void grow(std::size_t wanted, std::size_t used) {
    if (wanted <= size) return;
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    if (used) std::memcpy(bigger.get(), bytes.get(), used);
    bytes = std::move(bigger);
    size = wanted;
  }
};

// The decoder's own memory (its window and tables, the same few sizes for every read) comes
// from blocks this thread keeps, for the same reason.
class BlockPool {
 public:
  ~BlockPool() {
    for (const Block& b : blocks_) std::free(b.bytes);
  }
  void* take(std::size_t size) {
    for (Block& b : blocks_)
      if (!b.used && b.size >= size && b.size <= size * 2 + 4096) {
        b.used = true;
        return b.bytes;
      }
    void* bytes = std::malloc(size);
    if (bytes && blocks_.size() < kMaxBlocks) blocks_.push_back({bytes, size, true});
    return bytes;
  }
  void give_back(void* bytes) {
    if (!bytes) return;
    for (Block& b : blocks_)
      if (b.bytes == bytes) {
        b.used = false;
        return;
      }
    std::free(bytes);  // one that was not kept
  }
  // Frees what is kept once it adds up to more than `limit` bytes.
  void trim(std::size_t limit) {
    std::size_t kept = 0;
    for (const Block& b : blocks_) kept += b.size;
    if (kept <= limit) return;
    std::erase_if(blocks_, [](const Block& b) {
      if (!b.used) std::free(b.bytes);
      return !b.used;
    });
  }
  static void* alloc(void* pool, std::size_t size) { return static_cast<BlockPool*>(pool)->take(size); }
  static void free(void* pool, void* bytes) { static_cast<BlockPool*>(pool)->give_back(bytes); }

 private:
  struct Block {
    void* bytes;
    std::size_t size;
    bool used;
  };
  static constexpr std::size_t kMaxBlocks = 64;
  std::vector<Block> blocks_;
};

std::optional<std::string> decompress(std::span<const unsigned char> in) {
  thread_local BlockPool pool;
  thread_local Scratch scratch;
  struct LetGoOfBig {
    Scratch& s;
    BlockPool& p;
    ~LetGoOfBig() {
      if (s.size > kKeptScratch) s = Scratch{};
      p.trim(kKeptScratch);
    }
  } let_go{scratch, pool};
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(&BlockPool::alloc, &BlockPool::free, &pool),
      &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // Text compresses to about a third; fonts and pictures hardly at all. The buffer grows
  // when the guess is short.
  scratch.grow(std::min(in.size() * 3 + 256, kMaxFileSize), 0);
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::size_t total = 0;
  for (;;) {
    std::size_t avail_out = scratch.size - total;
    std::uint8_t* next_out = scratch.bytes.get() + total;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    total = scratch.size - avail_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the table is not what we wrote.
      if (avail_in != 0) return std::nullopt;
      return std::string(reinterpret_cast<const char*>(scratch.bytes.get()), total);
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || scratch.size >= kMaxFileSize) {
      return std::nullopt;  // damaged or cut short
    }
    scratch.grow(std::min(scratch.size * 2, kMaxFileSize), total);
  }
}

}  // namespace

AssetBundle::AssetBundle(std::span<const unsigned char> blob) noexcept {
  namespace f = asset_blob;
  const unsigned char* p = blob.data();
  if (blob.size() < f::kHeaderSize || std::memcmp(p, f::kMagic, sizeof f::kMagic) != 0) return;
  if (u32_at(p + 8) != f::kVersion) return;
  const std::uint64_t count = u32_at(p + 12);
  const std::uint64_t entries = u32_at(p + 16);
  const std::uint64_t hashes = u32_at(p + 20);
  const std::uint64_t hash_count = u32_at(p + 24);
  const std::uint64_t size = u32_at(p + 28);
  if (size > blob.size() || !in_bounds(entries, count * f::kEntrySize, size) ||
      !in_bounds(hashes, hash_count * f::kHashSize, size)) {
    return;
  }
  // Check every range once so that lookups can trust the table.
  std::string_view previous;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = p + entries + i * f::kEntrySize;
    const std::uint32_t key_off = u32_at(e), key_len = u32_at(e + 4);
    const std::uint32_t data_off = u32_at(e + 8), data_len = u32_at(e + 12);
    const std::uint32_t page_off = u32_at(e + 16), page_count = u32_at(e + 20);
    if (key_len == 0 || !in_bounds(key_off, key_len, size) || !in_bounds(data_off, data_len, size) ||
        !in_bounds(page_off, std::uint64_t{page_count} * f::kHashSize, size)) {
      return;
    }
    const std::string_view key(reinterpret_cast<const char*>(p + key_off), key_len);
    if (i > 0 && !(previous < key)) return;  // binary search needs strictly sorted keys
    previous = key;
  }
  base_ = p;
  count_ = count;
  entries_offset_ = entries;
  global_hashes_offset_ = hashes;
  global_hash_count_ = hash_count;
  valid_ = true;
}

const AssetBundle& AssetBundle::embedded() {
  // The two labels bound the data; compare them as addresses, not as pointers into one array.
  const auto size = reinterpret_cast<std::uintptr_t>(brisklet_assets_blob_end) -
                    reinterpret_cast<std::uintptr_t>(brisklet_assets_blob_start);
  static const AssetBundle bundle(std::span<const unsigned char>(brisklet_assets_blob_start, size));
  return bundle;
}

AssetBundle::Entry AssetBundle::entry(std::size_t index) const {
  const unsigned char* e = base_ + entries_offset_ + index * asset_blob::kEntrySize;
  return Entry{
      std::string_view(reinterpret_cast<const char*>(base_ + u32_at(e)), u32_at(e + 4)),
      std::span<const unsigned char>(base_ + u32_at(e + 8), u32_at(e + 12)),
      base_ + u32_at(e + 16),
      u32_at(e + 20),
  };
}

std::optional<AssetBundle::Entry> AssetBundle::find(std::string_view path) const {
  const std::string_view rest = key_rest(path);
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const Entry e = entry(mid);
    const int c = compare_key(e.key, rest);
    if (c == 0) return e;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<std::string> AssetBundle::get(std::string_view path) const {
  const auto e = find(path);
  if (!e) return std::nullopt;
  return decompress(e->data);
}

std::vector<std::string> AssetBundle::script_hashes_for(std::string_view page_key) const {
  const auto page = find(page_key);
  const std::size_t own = page ? page->hash_count : 0;
  std::vector<std::string> out;
  out.reserve(global_hash_count_ + own);
  const auto add = [&out](const unsigned char* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      out.emplace_back(reinterpret_cast<const char*>(list + i * asset_blob::kHashSize),
                       asset_blob::kHashSize);
    }
  };
  if (valid_) add(base_ + global_hashes_offset_, global_hash_count_);
  if (page) add(page->hashes, own);
  return out;
}

std::vector<std::string_view> AssetBundle::keys() const {
  std::vector<std::string_view> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.push_back(entry(i).key);
  return out;
}

std::optional<std::span<const unsigned char>> AssetBundle::stored(std::string_view path) const {
  const auto e = find(path);
  if (!e) return std::nullopt;
  return e->data;
}

std::optional<std::size_t> AssetBundle::stored_size(std::string_view path) const {
  const auto s = stored(path);
  if (!s) return std::nullopt;
  return s->size();
}

}  // namespace config
