#pragma once
// Deep links: addresses on the app's own schemes, given as launch arguments. The first
// copy's links are kept for current(); later ones come from second launches (through the
// single-instance channel) and go to the listeners on the main thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/plugin.hpp"

namespace framework {

class DeepLinkPlugin final : public Plugin {
 public:
  using Listener = std::function<void(const std::vector<std::string>& urls)>;
  // `schemes`: the schemes that count as ours ("app.brisklet.desktop", …).
  DeepLinkPlugin(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);

  std::string_view name() const override { return "deep-link"; }

  // The arguments of `args` that are links on our schemes, in order.
  std::vector<std::string> links_in(const std::vector<std::string>& args) const;
  std::vector<std::string> current() const;
  void listen(Listener listener);
  // Hands links that arrived later to every listener.
  void open_urls(const std::vector<std::string>& urls);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> launch_links_;
  std::vector<Listener> listeners_;
};

}  // namespace framework
