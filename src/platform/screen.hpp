#pragma once
// Pictures of the screen. The desktop is reached through one installed Screen (the X11 one
// in the shipped program); without one installed every capture fails with a sentence.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace platform {

// 8-bit RGBA, rows top to bottom, no padding between rows: rgba holds width × height × 4
// bytes.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const Picture&) const = default;
};

// A rectangle in physical pixels of the whole desktop (the X root window's coordinates).
struct ScreenArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// A capture whose pixels are still as the display gave them. The part that must happen at
// once, the display copying the screen, is done; turning its pixels into a Picture may
// wait. Until it is turned or dropped the screen's capture memory is its own, and the
// screen's next capture waits for it.
class RawCapture {
 public:
  virtual ~RawCapture() = default;
  // The picture, as Screen::capture would have made it. Once; any thread.
  virtual Picture picture() = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // The area of the desktop that can be captured.
  virtual std::expected<ScreenArea, std::string> bounds() = 0;
  // A picture of `area` as it is on the screen now, every pixel opaque. The part of the
  // area outside the desktop is cut off; an area with nothing left fails. Any thread.
  virtual std::expected<Picture, std::string> capture(const ScreenArea& area) = 0;
  // The same capture, its picture made later by the RawCapture. This one makes the picture
  // at once; a screen that can copy its pixels first does better. Any thread.
  virtual std::expected<std::unique_ptr<RawCapture>, std::string> capture_raw(
      const ScreenArea& area);
  // Takes back the pixels of a picture it made that nobody uses any more, for a later
  // capture to fill instead of a fresh buffer. Any thread.
  virtual void recycle(std::vector<std::uint8_t> rgba) { (void)rgba; }
  // Gets ready for a capture of `area` ahead of it (the memory shared with the display, its
  // pages already in on both sides), so that the first copy of the screen costs what later
  // ones do; no picture buffer is kept for it. Reads nothing of the screen. Any thread;
  // slow: a worker's job.
  virtual void prepare(const ScreenArea& area) { (void)area; }
  // A number that changes whenever the desktop's layout may have changed since it was last
  // asked for: the desktop's size, its displays, their places or scale. What was read of
  // the layout while it stays the same may be kept. None from a screen that cannot tell:
  // then nothing read of the layout may be kept. Any thread; asks the display nothing.
  virtual std::optional<std::uint64_t> layout_mark() { return std::nullopt; }
};

// Pixel buffers kept for the next capture. A display's picture is large (8 MB at 1920 ×
// 1080, 33 MB at 3840 × 2160), and a fresh buffer that size costs a page fault for every
// 4 KB of it, which is most of a capture's time: one buffer whose picture is no longer used
// is kept for the next capture of the same size, and let go once it has been kept for
// `idle` without being taken. Any thread.
class PixelBuffers {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PixelBuffers(Clock::duration idle);
  // Ends the watching thread and waits for it.
  ~PixelBuffers();
  PixelBuffers(const PixelBuffers&) = delete;
  PixelBuffers& operator=(const PixelBuffers&) = delete;

  // A buffer of exactly `bytes` bytes: the kept one when it has that size (its old pixels
  // still in it), otherwise a fresh one filled with zeros.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Keeps `buffer` for a later take, unless one is kept already; a thread of this object
  // lets it go once it has been kept for `idle`.
  void give(std::vector<std::uint8_t> buffer);
  // Lets the kept buffer go when it has been kept since before `now` - `idle`; true when a
  // buffer went.
  bool release_if_idle(Clock::time_point now);
  std::size_t kept_bytes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread watcher_;  // under the state's lock
};

void install_screen(std::shared_ptr<Screen> screen);
// The installed screen, or one on which every call fails.
std::shared_ptr<Screen> screen();

namespace x11 {
// The screen of the display named by $DISPLAY, read through shared memory when the server
// offers it and with plain image requests otherwise. Defined in the Linux layer.
std::expected<std::shared_ptr<Screen>, std::string> open_screen();
}  // namespace x11

}  // namespace platform
