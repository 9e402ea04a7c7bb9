// Deep links: the launch arguments of a first or later copy (one argument a line), which of
// them are links on our schemes, whether one is the sign-in link, and its nonce.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/deep_link.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "base/encoding.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"brisklet"};
  std::string_view rest = fuzz::text(data, size);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  framework::DeepLinkPlugin links({std::string(clerk::kAppId)}, args);
  for (const auto& url : links.current()) {
    if (account::is_sign_in_link(url))
      if (auto nonce = clerk::nonce_of_link(url)) (void)server::percent_decode(*nonce);
  }
  // Every argument as the text of a link, whatever its scheme.
  for (const auto& arg : args) {
    (void)account::is_sign_in_link(arg);
    if (auto nonce = clerk::nonce_of_link(arg)) (void)server::percent_decode(*nonce);
  }
  return 0;
}
