/*
 * Chooses the folders the stores will use, makes the ones needed now and clears old self-test data
 * on the way. store_folders takes one of three routes: a given self-test folder, the app data
 * folder, or a private runtime folder when the data folder is unusable. On the self-test route the
 * old stores are removed before new ones are made, and a refusal there ends the call before
 * anything is created.
 */
#include "shell/folders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "framework/json.hpp"
#include "config/context.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"
#include "selftest/selftest.hpp"

namespace lib {
namespace {

// A folder that already exists counts as success, since create_directories reports no error for
// it; so only ec decides.
std::expected<void, std::string> make(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// symlink_status does not follow links, so a dangling link still counts as present.
bool exists_or_link(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

bool is_selftest_output(const std::filesystem::path& folder) {
  // An empty path would make the report path below a bare "report.json", looked up in the working
  // directory.
  if (folder.empty() || selftest::names_working_directory(folder)) return false;
  std::error_code ec;
  const auto report = folder / "report.json";
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(report, ec))) return false;
  std::ifstream in(report, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text that does not parse becomes a discarded value, which is not an object and so fails the
  // test below.
  const auto doc =
      framework::json::parse<nlohmann::json>(text).value_or(nlohmann::json::value_t::discarded);
  // The value of "ok" does not matter: {"ok":false,"checks":[]} passes, so the folder of a failed
  // run can be used again.
  return doc.is_object() && doc.contains("ok") && doc["ok"].is_boolean() &&
         doc.contains("checks") && doc["checks"].is_array();
}

std::expected<void, std::string> clear_selftest_stores(const std::filesystem::path& folder) {
  // The history goes too: a saved answer from the last run would answer the run's first
  // ask again without a request, and the checks of that request would fail.
  const std::filesystem::path stores[] = {folder / "notes", folder / "sync", folder / "history"};
  // Comes before the ownership test, so a new or empty folder needs no report.json.
  if (std::none_of(std::begin(stores), std::end(stores), exists_or_link)) return {};
  // The folder comes from the command line: one the run did not write may hold the
  // user's own "notes" or "sync".
  if (!is_selftest_output(folder))
    return std::unexpected(fmt::format(
        "{} holds \"notes\", \"sync\" or \"history\" but is not a self-test output folder; "
        "choose an empty or earlier self-test folder",
        folder.empty() ? std::string("the working directory") : folder.string()));
  // A store that is a symbolic link loses only the link, as remove_all does not follow it.
  for (const auto& p : stores) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);  // what is left is loaded as it is
    if (ec)
      framework::log::warn("brisklet_desktop_lib", "setup: could not delete {}: {}", p.string(),
                           ec.message());
  }
  return {};
}

std::expected<StoreFolders, std::string> store_folders(
    const std::optional<std::filesystem::path>& selftest_dir) {
  StoreFolders f;
  if (selftest_dir) {
    if (auto cleared = clear_selftest_stores(*selftest_dir); !cleared)
      return std::unexpected(cleared.error());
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
    // Only the notes folder is made here; the history and sync paths are handed out without being
    // created.
    if (auto ok = make(f.notes); !ok) return std::unexpected(ok.error());
    return f;
  } else {
    // If the folder could be made, only the absolute-path test can have failed.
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
