#pragma once
// Putting a downloaded, signature-checked update in place: the zip archive is unpacked beside
// the installed copy, checked, and swapped in by renames, so that a crash at any moment leaves
// either the old or the new copy whole.
//
// An installed copy under a prefix P is the program P/bin/brisklet and its data folder
// P/share/brisklet (the bundle identifier and the version). The archive holds exactly those:
// "bin/brisklet", "share/brisklet/bundle-identifier", "share/brisklet/version" and any other
// files under "share/brisklet/".
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/context.hpp"

namespace updater {

struct InstallPlan {
  std::filesystem::path prefix;
  std::filesystem::path archive;
  framework::SemVer offered;   // the feed's version
  framework::SemVer running;   // this program's version
  std::string identifier;      // what bundle-identifier must say
  std::uint64_t max_unpacked_bytes = 1ull << 30;
};

// The steps of the swap, for tests that stop the process at each of them.
enum class SwapStep { Staged = 1, DataSwapped = 2, ProgramSwapped = 3, CleanedUp = 4 };
using StepHook = std::function<void(SwapStep)>;

// Whether both folders the swap renames in are writable by this process.
bool prefix_writable(const std::filesystem::path& prefix);

// The installed copy's prefix for this program (the folder above its bin folder).
std::filesystem::path own_prefix();

// a < b.
bool older(const framework::SemVer& a, const framework::SemVer& b);

// Unpacks, checks and swaps. Leftovers of an earlier, interrupted attempt are removed first.
// On failure nothing of the installed copy has changed.
std::expected<void, std::string> install_archive(const InstallPlan& plan,
                                                 const StepHook& after_step = {});

}  // namespace updater
