#pragma once
// The built-in configuration of brisklet.
#include "framework/context.hpp"

namespace lib {

// Builds the whole configuration: identity, the main window entry, the content security
// policy, plug-in settings, package information, grants and the embedded front end.
framework::AppContext build_context();

}  // namespace lib

namespace config {

inline constexpr const char* kIdentifier = "app.brisklet.mac";
inline constexpr const char* kProductName = "brisklet";
inline constexpr const char* kVersion = "1.2.1";
inline constexpr const char* kDeepLinkScheme = "app.brisklet.desktop";

framework::AppConfig app_config();
framework::PackageInfo package_info();
// The grants that decide which window may call which command, from the manifests of
// config::manifests() (built again when not given).
framework::GrantTable grant_table();
framework::GrantTable grant_table(const framework::Json& manifests);

}  // namespace config
