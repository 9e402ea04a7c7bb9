/*
 * Checks a file on disk against a detached minisign signature, using libsodium for base64, hashing
 * and Ed25519. Key and signature text take the same path: unwrap an outer base64 layer if there is
 * one, split into lines, decode the payload line and check its exact length before reading fields
 * by offset. The file is opened only after the signature's form, algorithm and key id have passed.
 * Its signature is verified first, then a second one that binds the trusted comment to it.
 * Failures come back as message strings.
 */
#include "integration/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace updater {
namespace {

constexpr std::string_view kWrongKey =
    "The signature was created with a different key than the one provided";

// Decoded data is shorter than its base64 text, so a buffer of the text's length is enough.
// Whitespace is skipped; with no end pointer given, sodium rejects trailing characters it cannot
// decode.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into `text`, so the caller's string must outlive them. Blank lines are dropped,
// so indexes count non-blank lines: "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The text as given when it already looks like a minisign file, else its base64 decoding.
std::optional<std::string> file_text(std::string_view text) {
  if (text.find("comment:") != std::string_view::npos) return std::string(text);
  auto bytes = from_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool init_sodium() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// The file mapped for reading; empty files map to nothing.
struct Mapped {
  int fd = -1;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ~Mapped() {
    if (data) ::munmap(const_cast<std::uint8_t*>(data), size);
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, std::string> map_file(const std::filesystem::path& file, Mapped& m) {
  m.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (m.fd < 0) return std::unexpected(std::string("the update archive could not be read"));
  struct stat st {};
  if (::fstat(m.fd, &st) != 0) return std::unexpected(std::string("the update archive could not be read"));
  m.size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a zero length, so an empty file succeeds here with `data` left null.
  if (m.size == 0) return {};
  void* p = ::mmap(nullptr, m.size, PROT_READ, MAP_PRIVATE, m.fd, 0);
  if (p == MAP_FAILED) {
    m.size = 0;
    return std::unexpected(std::string("the update archive could not be read"));
  }
  m.data = static_cast<const std::uint8_t*>(p);
  return {};
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  const auto whole = file_text(text);
  std::optional<std::vector<std::uint8_t>> raw;
  if (whole) {
    const auto lines = lines_of(*whole);
    if (!lines.empty()) raw = from_base64(lines.back());
  }
  // A bare 56-character key was decoded by file_text into 42 raw bytes, too few to decode again to
  // 42, so the text itself is decoded here.
  if (!raw || raw->size() != 42) raw = from_base64(text);  // the bare key line
  if (!raw || raw->size() != 42) return std::unexpected(std::string("the update key is not a minisign public key"));
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected(std::string("Unexpected signature algorithm"));
  PublicKey key;
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte key.
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature,
                                             const std::filesystem::path& file) {
  if (!init_sodium()) return std::unexpected(std::string("the signature checker could not start"));
  const auto text = file_text(signature);
  if (!text) return std::unexpected(std::string("the update signature is not minisign text"));
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return std::unexpected(std::string("the update signature is not minisign text"));
  const auto sig = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // 74 is the 2-byte tag, the 8-byte key id and the 64-byte signature, which therefore starts at
  // offset 10.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the update signature is not minisign text"));
  // "ED" signs a 64-byte BLAKE2b hash of the file, "Ed" the file's own bytes.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("Unexpected signature algorithm"));
  if (!std::equal(key.id.begin(), key.id.end(), sig->begin() + 2))
    return std::unexpected(std::string(kWrongKey));
  const std::uint8_t* sig_bytes = sig->data() + 10;

  Mapped m;
  if (auto mapped = map_file(file, m); !mapped) return mapped;
  static const std::uint8_t kEmpty = 0;
  // An empty file has no mapping, so a dummy byte supplies a non-null pointer with length 0.
  const std::uint8_t* data = m.data ? m.data : &kEmpty;
  int verdict = -1;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data, m.size, nullptr, 0);
    verdict = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(sig_bytes, data, m.size, key.key.data());
  }
  if (verdict != 0) return std::unexpected(std::string("The signature does not match the update archive"));

  // The trusted comment is signed together with the file's signature.
  const auto comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
  // "trusted comment: v2" gives 66 bytes.
  std::vector<std::uint8_t> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("The signature's trusted comment does not match"));
  return {};
}

}  // namespace updater
