#pragma once
// Made-up pointer input on the X display (XTest), the way a person holding Super drags the
// left button: for the self-test, which drives the Super-drag through the real grab.
#include <expected>
#include <string>

namespace platform::x11 {

enum class PointerEvent { Down = 1, Up = 2, Drag = 6 };

// Down: Super pressed, the pointer moved to (x, y), the left button pressed. Drag: the
// pointer moved. Up: the pointer moved, the button and Super released. (x, y) in physical
// pixels of the desktop (root window coordinates). Each call waits (at most 2 s) until the
// server has the pointer at (x, y), since a press held by a synchronous grab freezes the
// pointer until the grab's owner answers.
std::expected<void, std::string> post_pointer_event(PointerEvent kind, double x, double y);

}  // namespace platform::x11
