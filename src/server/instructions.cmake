# Links the instruction texts of the model requests into brisklet_core: each text file of
# resources/instructions/ that exists becomes brisklet_instructions_<name>_start and _end
# (see server/instructions.cpp); a text not there yet reads as none at run time.
# Included from src/CMakeLists.txt after brisklet_core is defined.
include(${BRISKLET_SOURCE_DIR}/cmake/linked_texts.cmake)
brisklet_link_texts(TARGET brisklet_core OUTPUT instructions.S
  DIR ${BRISKLET_SOURCE_DIR}/resources/instructions
  PREFIX brisklet_instructions ANCHOR brisklet_instructions_anchor
  TEXTS
    drawing_card drawing-card.txt
    words_card words-card.txt
    diagram diagram.txt
    picture_3d picture-3d.txt)
