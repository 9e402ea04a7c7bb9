#include "shell/folders.hpp"

#include <system_error>

#include "config/context.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"

namespace lib {
namespace {

std::expected<void, std::string> make(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

std::expected<StoreFolders, std::string> store_folders(
    const std::optional<std::filesystem::path>& selftest_dir) {
  StoreFolders f;
  if (selftest_dir) {
    f.history = *selftest_dir / "history";
    f.notes = *selftest_dir / "notes";
    f.sync = *selftest_dir / "sync";
    for (const auto* p : {&f.history, &f.notes, &f.sync})
      if (auto ok = make(*p); !ok) return std::unexpected(ok.error());
    return f;
  }

  auto data = platform::paths::data_dir(config::kIdentifier);
  if (auto made = make(data); made && data.is_absolute()) {
    f.data = data;
    f.history = data / "history";
    f.notes = data / "Notes";
    f.sync = data / "Sync";
    if (auto ok = make(f.notes); !ok) return std::unexpected(ok.error());
    return f;
  } else {
    f.fallback_reason = made ? "not an absolute path" : made.error();
  }

  auto private_dir = platform::paths::runtime_dir(config::kIdentifier);
  if (!private_dir) return std::unexpected(private_dir.error());
  f.fallback = true;
  f.history = *private_dir / "brisklet-history";
  f.notes = *private_dir / "brisklet-notes";
  f.sync = *private_dir / "brisklet-sync";
  if (auto ok = make(f.notes); !ok) return std::unexpected(ok.error());
  for (const auto* p : {&f.history, &f.notes, &f.sync})
    framework::log::warn("brisklet_desktop_lib", "setup: no data folder ({}); using {}",
                         f.fallback_reason, p->string());
  return f;
}

}  // namespace lib
