#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace selftest {

// The self-test marker: set at most once per process, never cleared. Its presence means the
// process runs in self-test mode.
std::optional<std::filesystem::path> output_dir();
// Stores `dir` unless a folder is stored already; returns the folder in force.
std::filesystem::path set_output_dir(std::filesystem::path dir);
inline bool active() { return output_dir().has_value(); }

// The self-test folder asked for by the arguments: the one after "--selftest" unless it
// begins with two hyphens or is missing, then "selftest-out"; none without "--selftest".
std::optional<std::filesystem::path> output_dir_arg(const std::vector<std::string>& args);

}  // namespace selftest
