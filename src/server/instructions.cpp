// The instruction texts of the model requests. Each is a text file of
// resources/instructions/ linked into the program by the build (instructions.cmake); a text
// the build does not carry yet reads as none, and the kinds that need it are not sent.
#include "server/asks.hpp"

extern "C" {
#define BRISKLET_INSTRUCTIONS(name)                                     \
  extern const char brisklet_instructions_##name##_start[] __attribute__((weak)); \
  extern const char brisklet_instructions_##name##_end[] __attribute__((weak));
BRISKLET_INSTRUCTIONS(drawing_card)
BRISKLET_INSTRUCTIONS(words_card)
BRISKLET_INSTRUCTIONS(diagram)
BRISKLET_INSTRUCTIONS(picture_3d)
#undef BRISKLET_INSTRUCTIONS
}

namespace server {
namespace {

std::optional<std::string_view> linked(const char* start, const char* end) {
  if (start == nullptr || end == nullptr || end <= start) return std::nullopt;
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace

std::optional<std::string_view> instruction_text(Instructions which) {
  switch (which) {
    case Instructions::DrawingCard:
      return linked(brisklet_instructions_drawing_card_start, brisklet_instructions_drawing_card_end);
    case Instructions::WordsCard:
      return linked(brisklet_instructions_words_card_start, brisklet_instructions_words_card_end);
    case Instructions::Diagram:
      return linked(brisklet_instructions_diagram_start, brisklet_instructions_diagram_end);
    case Instructions::Picture3d:
      return linked(brisklet_instructions_picture_3d_start, brisklet_instructions_picture_3d_end);
    case Instructions::None: break;
  }
  return std::nullopt;
}

}  // namespace server
