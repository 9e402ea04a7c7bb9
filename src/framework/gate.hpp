#pragma once
// The command gate: which window may call which command. Decided before any handler runs.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct CommandGrant {
  // Grants of this program are all for local pages (our own schemes); remote pages get nothing.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = false;  // the page comes from the embedded front end or a scheme of ours
};

bool gate_allows(const GrantTable& grants, const GrantTable& denied, std::string_view key,
                 const CallOrigin& origin);

std::string acl_refusal(std::string_view key);  // "Command {} not allowed by ACL"

}  // namespace framework
