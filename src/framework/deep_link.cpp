/*
 * Picks out the arguments whose text before the first colon is one of the app's schemes. The
 * constructor stores the launch links once for current(), while open_urls passes later ones
 * straight to the listeners without storing them.
 */
#include "framework/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace framework {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes,
                               const std::vector<std::string>& launch_args)
    : schemes_(std::move(schemes)) {
  // The program path is no link; the remaining arguments may be.
  if (!launch_args.empty())
    launch_links_ = links_in({launch_args.begin() + 1, launch_args.end()});
}

std::vector<std::string> DeepLinkPlugin::links_in(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  for (const auto& a : args) {
    auto colon = a.find(':');
    // No colon, or nothing before it, means there is no scheme to compare.
    if (colon == std::string::npos || colon == 0) continue;
    // Only the argument's scheme is lowered, so schemes_ must hold lower-case names; the link
    // itself is kept as typed.
    std::string scheme = lower(a.substr(0, colon));
    if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) out.push_back(a);
  }
  return out;
}

std::vector<std::string> DeepLinkPlugin::current() const {
  std::lock_guard lock(mutex_);
  return launch_links_;
}

void DeepLinkPlugin::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void DeepLinkPlugin::open_urls(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Called from a copy, outside the lock, so a listener may itself call listen() or current()
    // without deadlock.
    listeners = listeners_;
  }
  for (auto& l : listeners) l(urls);
}

}  // namespace framework
