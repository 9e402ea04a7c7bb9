/*
 * Plain value types that nest into one: AppContext gathers the AppConfig, the PackageInfo, the
 * assets and two grant tables. The tables have the type gate_allows takes, so they can be handed
 * to it as they stand.
 */
#pragma once
// The built-in configuration the application is built from.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/assets.hpp"
#include "framework/gate.hpp"
#include "framework/json.hpp"
#include "framework/security.hpp"
#include "framework/window.hpp"

namespace framework {

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string to_string() const;
  static std::optional<SemVer> parse(std::string_view text);
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  SecurityConfig security;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  Json plugins = Json::object();
};

struct AppContext {
  AppConfig config;
  // Shared and read-only: copies of the context point at the same provider.
  std::shared_ptr<const AssetProvider> assets;
  std::vector<std::uint8_t> default_window_icon;  // 32×32 RGBA, rows top to bottom
  PackageInfo package_info;
  Json manifests = Json::object();  // permission manifests by component key
  GrantTable grants;
  // gate_allows looks here first, so a match refuses a call even when grants has one too.
  GrantTable denied;
};

}  // namespace framework
