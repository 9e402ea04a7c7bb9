#pragma once
// Pictures of the screen. The desktop is reached through one installed Screen (the X11 one
// in the shipped program); without one installed every capture fails with a sentence.
#include <cstdint>
#include <expected>
#include <memory>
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

class Screen {
 public:
  virtual ~Screen() = default;
  // The area of the desktop that can be captured.
  virtual std::expected<ScreenArea, std::string> bounds() = 0;
  // A picture of `area` as it is on the screen now, every pixel opaque. The part of the
  // area outside the desktop is cut off; an area with nothing left fails. Any thread.
  virtual std::expected<Picture, std::string> capture(const ScreenArea& area) = 0;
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
