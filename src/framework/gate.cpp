/*
 * Decides a call by looking up its command key in two tables, first the denied one and then the
 * granted one, and comparing window and webview labels. Without a match the answer is no.
 */
#include "framework/gate.hpp"

#include <algorithm>

namespace framework {
namespace {

// One matching label is enough, in either list; a grant with both lists empty matches nothing.
bool grant_matches(const CommandGrant& grant, const CallOrigin& origin) {
  auto has = [](const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  };
  return has(grant.windows, origin.window_label) || has(grant.webviews, origin.webview_label);
}

// A key that is not in the table counts as no match: not denied, but not granted either.
bool any_match(const GrantTable& table, std::string_view key, const CallOrigin& origin) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, origin); });
}

}  // namespace

bool gate_allows(const GrantTable& grants, const GrantTable& denied, std::string_view key,
                 const CallOrigin& origin) {
  // Every grant of this program is for local pages: a remote page gets nothing.
  if (!origin.local) return false;
  if (any_match(denied, key, origin)) return false;
  return any_match(grants, key, origin);
}

std::string acl_refusal(std::string_view key) {
  std::string text = "Command ";
  text.append(key);
  text.append(" not allowed by ACL");
  return text;
}

}  // namespace framework
