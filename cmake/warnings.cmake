# One warning set for every target of the project.
add_library(ov_warnings INTERFACE)
target_compile_options(ov_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# g++ 12 at -O3 reports impossible overlaps inside libstdc++'s own string code
# (-Wrestrict on inlined char_traits copies); the warning says nothing about ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(ov_warnings INTERFACE -Wno-restrict)
endif()
if(ORVANE_WERROR)
  target_compile_options(ov_warnings INTERFACE -Werror)
endif()

add_library(ov_sanitize INTERFACE)
if(ORVANE_SANITIZE)
  target_compile_options(ov_sanitize INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ov_sanitize INTERFACE -fsanitize=address,undefined)
endif()
if(ORVANE_FUZZ)
  # Every library is instrumented for coverage so the fuzzers see into the code they drive.
  target_compile_options(ov_sanitize INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(ov_sanitize INTERFACE -fsanitize=address,undefined)
endif()
