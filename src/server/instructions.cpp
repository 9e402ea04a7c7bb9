// The instruction texts of the model requests. Each is a text file of
// resources/instructions/ linked into the program by the build (instructions.cmake); a text
// the build does not carry yet reads as none, and the kinds that need it are not sent.
#include "server/asks.hpp"

#include "config/linked_text.hpp"

BRISKLET_LINKED_TEXT(brisklet_instructions, drawing_card)
BRISKLET_LINKED_TEXT(brisklet_instructions, words_card)
BRISKLET_LINKED_TEXT(brisklet_instructions, diagram)
BRISKLET_LINKED_TEXT(brisklet_instructions, picture_3d)

namespace server {

std::optional<std::string_view> instruction_text(Instructions which) {
  using config::linked_text;
  switch (which) {
    case Instructions::DrawingCard:
      return linked_text(brisklet_instructions_drawing_card_start,
                         brisklet_instructions_drawing_card_end);
    case Instructions::WordsCard:
      return linked_text(brisklet_instructions_words_card_start,
                         brisklet_instructions_words_card_end);
    case Instructions::Diagram:
      return linked_text(brisklet_instructions_diagram_start, brisklet_instructions_diagram_end);
    case Instructions::Picture3d:
      return linked_text(brisklet_instructions_picture_3d_start,
                         brisklet_instructions_picture_3d_end);
    case Instructions::None: break;
  }
  return std::nullopt;
}

}  // namespace server
