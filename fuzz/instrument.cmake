# The fuzz build's compile and link flags, included by the top-level CMakeLists.txt before
# any source: every C and C++ file of the library is built with the address and
# undefined-behaviour sanitizers and with libFuzzer's coverage hooks (the fuzz targets add
# libFuzzer's own main when they link). Any undefined behaviour stops the run, so that the
# fuzzer keeps the input that caused it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BRISKLET_FUZZ needs clang (16 or newer) as the C and C++ compiler; "
                      "scripts/fuzz configures it")
endif()
# Light optimisation and line tables only: the sanitizers make every file much slower to
# build, and the reports need no more than lines. Assertions stay on.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only")
# Debian's Asio looks for clang's coroutines under <experimental/coroutine> only; clang 16
# and newer have the standard ones, which libstdc++ provides.
add_compile_definitions(ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
# Sources silence GCC's own warnings by name, which clang does not all know; and clang 19
# reports libstdc++ 12's own use of get_temporary_buffer in every stable_sort.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wno-unknown-warning-option$<SEMICOLON>-Wno-deprecated-declarations>)
set(BRISKLET_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${BRISKLET_SANITIZE};-fsanitize=fuzzer-no-link>")
add_link_options(${BRISKLET_SANITIZE})
