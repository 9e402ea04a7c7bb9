#pragma once
// The ask mode: whether a question's answer is drawn or written in words is left to its
// wording (auto), or always drawn (visual), or always in words (text).
#include <optional>
#include <string_view>

#include "framework/app.hpp"
#include "services/settings.hpp"

namespace askmode {

using AskMode = settings::AskMode;

// "auto", "visual", "text".
std::string_view name(AskMode mode);
// Trimmed, ASCII letters in any case; anything else is no mode.
std::optional<AskMode> parse(std::string_view text);
// The mode in the settings; auto when it does not parse.
AskMode current(framework::App& app);

}  // namespace askmode
