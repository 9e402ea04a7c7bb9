#pragma once
// The process-wide self-test marker: set at most once, never cleared. Modules read it to
// leave out what a self-test run must not do (the real keychain, the user's login item, …);
// only the self-test sets it.
#include <filesystem>
#include <optional>

namespace selftest {

// The self-test folder, when the process runs in self-test mode.
std::optional<std::filesystem::path> output_dir();
// Stores `dir` unless a folder is stored already; returns the folder in force.
std::filesystem::path set_output_dir(std::filesystem::path dir);
inline bool active() { return output_dir().has_value(); }
inline bool is_active() { return active(); }

}  // namespace selftest
