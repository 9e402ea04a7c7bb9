# Links the built-in sample answers into brisklet_core: each script of resources/samples/
# that exists becomes brisklet_sample_<name>_start and _end (see asking/sample.cpp); a
# script not there yet is simply not among the samples at run time.
# Included from src/CMakeLists.txt after brisklet_core is defined.
include(${BRISKLET_SOURCE_DIR}/cmake/linked_texts.cmake)
brisklet_link_texts(TARGET brisklet_core OUTPUT samples.S
  DIR ${BRISKLET_SOURCE_DIR}/resources/samples
  PREFIX brisklet_sample ANCHOR brisklet_samples_anchor
  TEXTS
    f35 f35.jsonl
    deltoid deltoid.jsonl
    tensors tensors.jsonl
    inflation inflation.jsonl)
