#include "platform/screen.hpp"

#include <mutex>
#include <utility>

namespace platform {
namespace {

class NoScreen final : public Screen {
 public:
  std::expected<ScreenArea, std::string> bounds() override {
    return std::unexpected("this desktop has no screen to capture");
  }
  std::expected<Picture, std::string> capture(const ScreenArea&) override {
    return std::unexpected("this desktop has no screen to capture");
  }
};

std::mutex installed_mutex;
std::shared_ptr<Screen> installed;

}  // namespace

void install_screen(std::shared_ptr<Screen> screen) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(screen);
}

std::shared_ptr<Screen> screen() {
  std::lock_guard lock(installed_mutex);
  if (!installed) installed = std::make_shared<NoScreen>();
  return installed;
}

}  // namespace platform
