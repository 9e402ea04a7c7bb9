// The classic import at start and in check mode: the gate, the markers, the pieces that live
// outside the data files (settings, device id, sign-in, Notion), the log line and the report.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "agent/notion.hpp"
#include "base/selftest_mode.hpp"
#include "config/context.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "integration/classic_import.hpp"
#include "platform/keychain.hpp"
#include "platform/paths.hpp"
#include "server/clerk.hpp"
#include "services/login.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace classic_import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::classic_import";
constexpr std::string_view kMarker = "classic-import.json";
constexpr std::string_view kNoData = "no Classic app data on this Mac";
// The classic app's sign-in, in the keychain under its own name.
constexpr const char* kClassicService = "app.brisklet.mac";
constexpr const char* kClassicAccount = "clerkDeviceToken";
constexpr std::size_t kMaxTokenBytes = 8192;

std::string now_text() {
  return sync_::to_rfc3339(
      std::chrono::time_point_cast<sync_::Time::duration>(std::chrono::system_clock::now()));
}

bool present(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;  // a failed look-up counts as there
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// The classic sign-in's token, taken over when this side has none.
bool take_over_sign_in() {
  clerk::ensure_loaded();
  {
    auto state = clerk::lock_state();
    if (state->client_token) return false;
  }
  auto* keychain = platform::keychain();
  if (!keychain) return false;
  auto found = keychain->read(kClassicService, kClassicAccount);
  if (!found || !*found) return false;  // a missing item or a keychain error: nothing to say
  const std::string text(
      trim_quotes(framework::utf8::trim(framework::utf8::repair_whole(**found))));
  if (std::count(text.begin(), text.end(), '.') != 2 || text.size() > kMaxTokenBytes) {
    framework::log::warn("brisklet_desktop_lib::clerk",
                         "clerk: the Classic app's sign-in was not in the expected form; sign in again");
    return false;
  }
  {
    auto state = clerk::lock_state();
    if (state->client_token) return false;
    state->client_token = text;
  }
  clerk::store_client_token(text);
  return true;
}

bool take_over_device_id(const PrefLookup& prefs, const fs::path& data) {
  auto id = text_pref(prefs, "server.deviceId");
  if (!id || !notes::text::is_uuid(*id) || present(data / "device-id")) return false;
  return sync_::write_atomically(data / "device-id", *id).has_value();
}

}  // namespace

Hooks default_hooks() {
  Hooks h;
  h.is_bundled_app = [] { return lib::is_bundled_app(); };
  h.environment_switch = []() -> std::optional<std::string> {
    const char* v = std::getenv("BRISKLET_CLASSIC_IMPORT");
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  h.classic_dir = [] { return classic_data_dir(); };
  h.read_defaults = [] { return platform::classic_macos::read_classic_defaults(preference_table()); };
  return h;
}

bool should_run(const fs::path& data, const Hooks& hooks) {
  if (selftest::active() || data.empty()) return false;
  if (present(data / kMarker)) return false;
  return hooks.is_bundled_app() || hooks.environment_switch() == std::optional<std::string>("1");
}

std::optional<ImportSummary> run_import(framework::App& app, const fs::path& data, const Hooks& hooks) {
  std::error_code ec;
  const auto classic = hooks.classic_dir();
  if (!classic) {
    fs::create_directories(data, ec);
    SortedJson marker = {{"at", now_text()}, {"from", nullptr}, {"note", kNoData}};
    (void)write_json_pretty(data / kMarker, marker);
    return std::nullopt;
  }
  const auto started = std::chrono::steady_clock::now();
  fs::create_directories(data, ec);
  // Marked before anything is copied: an import that could not be marked would run again at
  // every start, over whatever the user changed or removed since.
  SortedJson begun = {{"at", now_text()}, {"from", classic->string()}, {"note", "import in progress"}};
  if (auto marked = write_json_pretty(data / kMarker, begun); !marked) {
    framework::log::warn(kTarget, "classic import: not started, {} could not be written ({})", kMarker,
                         marked.error());
    return std::nullopt;
  }
  ImportSummary summary;
  import_classic_data(*classic, data, summary);

  auto defaults = hooks.read_defaults();
  if (!defaults.problem.empty()) summary.problems.push_back(defaults.problem);
  const auto prefs = lookup_in(defaults.values);
  settings::update(app, [&](settings::Settings& s) { summary.settings = apply_classic_preferences(prefs, s); });
  summary.device = take_over_device_id(prefs, data);
  if (hooks.is_bundled_app()) {
    summary.signedIn = take_over_sign_in();
    summary.notion = notion::read_secret().has_value();
    // The classic login item belongs to macOS; this desktop has none to take over, so
    // "loginItem" stays false.
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  framework::log::info(kTarget, "{}", summary_line(summary, ms.count()));
  SortedJson marker = import_summary_json(summary);
  marker["at"] = now_text();
  marker["from"] = classic->string();
  (void)write_json_pretty(data / kMarker, marker);  // the "in progress" marker stays otherwise
  return summary;
}

std::expected<fs::path, std::string> check_scratch_dir(const std::optional<fs::path>& given) {
  if (given) return *given;
  // A folder of this user's alone: a fixed name in the shared temporary folder could be made
  // beforehand by anyone, with links in it.
  auto private_dir = platform::paths::runtime_dir(config::kIdentifier);
  if (!private_dir) return std::unexpected(private_dir.error());
  const fs::path dir = *private_dir / "brisklet-classic-import-check";
  struct stat st{};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      return std::unexpected(fmt::format("{} is not a folder of this user's", dir.string()));
    ::chmod(dir.c_str(), 0700);
    return dir;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  return dir;
}

int run_check(const fs::path& folder, const Hooks& hooks) {
  const auto classic = hooks.classic_dir();
  if (!classic) {
    std::fputs("no Classic app data on this Mac\n", stderr);
    return 1;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  ImportSummary summary;
  import_classic_data(*classic, folder, summary);
  auto defaults = hooks.read_defaults();
  if (!defaults.problem.empty()) summary.problems.push_back(defaults.problem);
  settings::Settings s;
  summary.settings = apply_classic_preferences(lookup_in(defaults.values), s);

  SortedJson keys = SortedJson::array();
  for (const auto& [key, value] : defaults.values) keys.push_back(key);
  std::string settings_text;
  SortedJson settings_json = SortedJson::object();
  if (settings::write_json(s, settings_text))
    if (auto parsed = framework::json::parse<SortedJson>(settings_text)) settings_json = std::move(*parsed);
  SortedJson report = {{"keysFound", keys}, {"report", import_summary_json(summary)}, {"settings", settings_json}};
  std::cout << report.dump(2, ' ', false, SortedJson::error_handler_t::replace) << "\n";
  std::cout.flush();
  return summary.problems.empty() ? 0 : 1;
}

}  // namespace classic_import
