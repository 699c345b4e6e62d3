# The libFuzzer targets of the parsers of outside input (clang only; scripts/fuzz).
# With VORQ_FUZZ every library is built for coverage-guided fuzzing under ASan and
# UBSan, so that the fuzzer sees the branches of the code it drives.
#
# vorq_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# One fuzz program, ${CMAKE_BINARY_DIR}/<name>. Its seeds live beside its source in
# fuzz_corpus/<name>/; the list ${CMAKE_BINARY_DIR}/fuzz_targets.txt names each program with
# its seed folder, one "NAME SEEDS" a line, for scripts/fuzz to run them in turn.
option(VORQ_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(VORQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORQ_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
  endif()
  if(NOT VORQ_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VORQ_FUZZ brings its own sanitizers: leave VORQ_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()

function(vorq_fuzz name)
  if(NOT VORQ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${name} has no seeds in ${seeds}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${seeds}\n")
endfunction()

