#pragma once
// Which installation and which computer a request comes from: the device id (one per
// installation, kept in "device-id"), the app version, and the device hash (a one-way
// digest of the machine identity, the same for every installation on this computer).
// Also the computer's name, system version and time zone for the device registration.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Read from "device-id" in the data folder on every call; a missing or blank file gets a
// fresh version 4 UUID (written back when possible).
std::string device_id();
std::string device_id_in(const std::filesystem::path& data_dir);
std::string app_version();
// 64 lower-case hex digits, computed once per process; none when the machine identity
// (/etc/machine-id) cannot be read.
std::optional<std::string> device_hash();
// SHA-256 of "brisklet-device-v1:" + the trimmed identity, none when it is shorter than
// 8 bytes.
std::optional<std::string> hash_of_machine_id(std::string_view contents);
std::string sha256_hex(std::string_view bytes);
// A fresh random (version 4) UUID, lower case with hyphens.
std::string new_uuid();

// "COMPUTERNAME", else "HOSTNAME" (the first set and not blank, sent untrimmed), else the
// host name, else "Linux".
std::string computer_name();
// VERSION_ID of /etc/os-release; empty when it has none; "linux" when it cannot be read.
std::string os_version();
std::string os_version_from(const std::filesystem::path& os_release);
// The IANA name of the local time zone ("Europe/Berlin"), none when it cannot be read.
std::optional<std::string> time_zone_name();

}  // namespace server
