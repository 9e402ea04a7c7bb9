/*
 * Holds the installed Screen, with a substitute that fails every capture, and a one-slot store of
 * pixel buffers. give fills the slot and sees that a watcher thread runs, take empties it, and the
 * watcher frees a buffer left idle too long. The PixelBuffers and its thread share one State,
 * whose mutex guards the slot, its time stamp and both flags.
 */
#include "platform/screen.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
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

// A capture whose picture is made already.
class MadeCapture final : public RawCapture {
 public:
  explicit MadeCapture(Picture picture) : picture_(std::move(picture)) {}
  Picture picture() override { return std::move(picture_); }

 private:
  Picture picture_;
};

}  // namespace

std::expected<std::unique_ptr<RawCapture>, std::string> Screen::capture_raw(
    const ScreenArea& area) {
  auto made = capture(area);
  if (!made) return std::unexpected(made.error());
  return std::make_unique<MadeCapture>(std::move(*made));
}

struct PixelBuffers::State {
  Clock::duration idle;
  std::mutex mutex;
  std::vector<std::uint8_t> kept;
  Clock::time_point kept_since{};
  bool watching = false;
  bool ending = false;
  std::condition_variable wake;

  bool release_if_idle(Clock::time_point now) {
    std::vector<std::uint8_t> gone;
    {
      std::lock_guard lock(mutex);
      if (kept.empty() || now - kept_since < idle) return false;
      gone.swap(kept);
    }
    return true;  // freed here, outside the lock
  }

  // Wakes once `idle` after the buffer was kept and lets it go, or sleeps again until the
  // buffer kept since has had its time; ends when nothing is kept.
  static void watch(std::shared_ptr<State> self) {
    while (true) {
      {
        std::unique_lock lock(self->mutex);
        if (self->kept.empty() || self->ending) {
          // Lowered under the same lock that showed the slot empty, so a later give sees it and
          // starts a new watcher.
          self->watching = false;
          return;
        }
        const auto until = self->kept_since + self->idle;
        if (self->wake.wait_until(lock, until, [&] { return self->ending; })) {
          self->watching = false;
          return;
        }
      }
      // take does not wake the watcher, so the slot may have changed during the wait. With an idle
      // time of 5 s, a buffer kept at 0 s, taken at 2 s and followed by another at 3 s, the wake
      // at 5 s finds it 2 s old, frees nothing and waits until 8 s.
      self->release_if_idle(Clock::now());
    }
  }
};

PixelBuffers::PixelBuffers(Clock::duration idle) : state_(std::make_shared<State>()) {
  state_->idle = idle;
}

PixelBuffers::~PixelBuffers() {
  std::thread watcher;
  {
    std::lock_guard lock(state_->mutex);
    state_->ending = true;
    // Moved out so that the join happens without the lock: the watcher needs the lock to see
    // `ending` and would otherwise never finish.
    watcher = std::move(watcher_);
  }
  state_->wake.notify_all();
  if (watcher.joinable()) watcher.join();
}

std::vector<std::uint8_t> PixelBuffers::take(std::size_t bytes) {
  std::vector<std::uint8_t> out;
  {
    std::lock_guard lock(state_->mutex);
    out.swap(state_->kept);
  }
  // The slot is emptied whatever the size, so a kept buffer of another size is freed here rather
  // than put back.
  if (out.size() != bytes) out = std::vector<std::uint8_t>(bytes);
  return out;
}

void PixelBuffers::give(std::vector<std::uint8_t> buffer) {
  if (buffer.empty()) return;
  std::lock_guard lock(state_->mutex);
  // The buffer already kept stays with its old time stamp, and the new one is dropped.
  if (!state_->kept.empty()) return;
  state_->kept = std::move(buffer);
  state_->kept_since = Clock::now();
  if (state_->watching) return;
  // With `watching` down, an earlier thread has no more use for the lock, so joining it while
  // holding the lock cannot deadlock.
  try {
    // The last watcher has ended (it left `watching` down on its way out).
    if (watcher_.joinable()) watcher_.join();
    watcher_ = std::thread(&State::watch, state_);
    state_->watching = true;
  } catch (const std::system_error&) {
    state_->kept = {};  // no thread to let it go later: not kept at all
  }
}

bool PixelBuffers::release_if_idle(Clock::time_point now) { return state_->release_if_idle(now); }

std::size_t PixelBuffers::kept_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->kept.size();
}

void install_screen(std::shared_ptr<Screen> screen) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(screen);
}

std::shared_ptr<Screen> screen() {
  std::lock_guard lock(installed_mutex);
  // Stored on first use and replaced by a later install_screen; installing a null pointer leads
  // back here.
  if (!installed) installed = std::make_shared<NoScreen>();
  return installed;
}

}  // namespace platform
