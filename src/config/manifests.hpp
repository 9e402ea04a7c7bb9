#pragma once
// The permission manifests of every component whose commands a page could call: the
// application's own, one per part of the framework's core and one per plug-in.
//
// The table is a JSON object from component key to manifest, keys in ascending byte order.
// A manifest:
//   {"default_permission": {"identifier": "default", "permissions": [reference, ...]},
//    "permissions": {identifier: permission, ...},          (ascending byte order)
//    "permission_sets": {}}
// "default_permission" is left out where a component has no default set. A permission:
//   {"identifier": id, "commands": {"allow": [command, ...], "deny": [command, ...]},
//    "scope": {"allow": [value, ...], "deny": [value, ...]}}
// with "scope", and each list in it, only when present. A reference is a permission of the
// same manifest by bare identifier ("allow-log") or a set of another manifest as
// "{component}:{set}" ("core:window:default").
#include <string>
#include <string_view>

#include "framework/json.hpp"

namespace config {

inline constexpr std::string_view kAppManifest = "__app-acl__";

// The permission name of a command: "allow-" / "deny-" with every "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// Built anew on each call; the application's manifest comes from lib::command_specs().
framework::Json manifests();

}  // namespace config
