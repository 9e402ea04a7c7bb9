/*
 * Tells which installation and which computer is calling. Small functions ask a file, an
 * environment variable or a system call, and most have a fixed or fresh value to fall back on when
 * that source fails. The id comes from a file that device_id_in fills on demand; the hash runs
 * from the machine id through hash_of_machine_id to sha256_hex. Of the results, only device_hash's
 * is kept between calls.
 */
#include "server/device.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "config/context.hpp"
#include "platform/paths.hpp"
#include "platform/time_zone.hpp"
#include "store/files.hpp"

namespace server {
namespace {

// None means the file could not be opened or read; an empty file gives an empty text, so callers
// must test for blank contents themselves.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

}  // namespace

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8,
  // the rest stays random: 0xAB becomes 0x4B, 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::string device_id_in(const std::filesystem::path& data_dir) {
  const auto file = data_dir / "device-id";
  if (auto text = read_file(file)) {
    // The stored text is used as it stands apart from the trim; its form is not checked.
    auto id = trim(*text);
    if (!id.empty()) return std::string(id);
  }
  std::string id = new_uuid();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  // A failed write only means the next call makes another id.
  (void)sync_::write_atomically(file, id);
  return id;
}

std::string device_id() { return device_id_in(platform::paths::data_dir(config::kIdentifier)); }

std::string app_version() { return config::kVersion; }

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty text, which hash_of_machine_id turns into none.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return {};
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::optional<std::string> hash_of_machine_id(std::string_view contents) {
  auto id = trim(contents);
  if (id.size() < 8) return std::nullopt;
  // The prefix and the trim are part of what is hashed, so changing either gives every computer a
  // new hash.
  auto hex = sha256_hex(fmt::format("brisklet-device-v1:{}", id));
  if (hex.empty()) return std::nullopt;
  return hex;
}

std::optional<std::string> device_hash() {
  // The static is set once, even with threads racing to it, and a none is remembered too.
  static const std::optional<std::string> hash = [] {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
      if (auto text = read_file(path)) return hash_of_machine_id(repair_utf8(*text));
    return std::optional<std::string>();
  }();
  return hash;
}

std::string computer_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = std::getenv(name);
    // The environment and the host name are bytes; the name travels in JSON bodies.
    if (value && !trim(value).empty()) return repair_utf8(value);
  }
  char host[256] = {0};
  // The last byte of the buffer is held back, so a cut-off name still ends in a zero.
  if (gethostname(host, sizeof host - 1) == 0) {
    auto name = trim(host);
    if (!name.empty()) return repair_utf8(name);
  }
  return "Linux";
}

std::string os_version_from(const std::filesystem::path& os_release) {
  auto text = read_file(os_release);
  if (!text) return "linux";
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    auto l = trim(line);
    if (!l.starts_with("VERSION_ID=")) continue;
    auto value = trim(l.substr(11));
    // Quotes go only as a matching pair: "24.04" in quotes gives 24.04, while a lone quote is kept
    // because the size must be at least 2.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(trim(value));
  }
  return "";
}

std::string os_version() {
  std::error_code ec;
  if (std::filesystem::exists("/etc/os-release", ec)) return os_version_from("/etc/os-release");
  return os_version_from("/usr/lib/os-release");
}

std::optional<std::string> time_zone_name() { return platform::local_zone_name(); }

}  // namespace server
