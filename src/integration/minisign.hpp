#pragma once
// Checking minisign signatures of update archives: Ed25519 over the file ("Ed") or over its
// BLAKE2b-512 hash ("ED"), and the signature over the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// The key as the key file's text, the base64 of that text (how the build carries it), or its
// one base64 key line.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks `file` against a signature given as the signature file's text or the base64 of it.
// Failures: "The signature was created with a different key than the one provided",
// "Unexpected signature algorithm", or why the signature does not hold.
std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature,
                                             const std::filesystem::path& file);

}  // namespace updater
