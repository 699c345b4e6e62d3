# vorq_test(<name> LABEL <package> SOURCES <files...> LIBS <targets...> [OWN_NETWORK])
# One test executable per package, run by CTest under the package's label. OWN_NETWORK
# runs it in a network namespace of its own (own-network.sh), for tests that use the
# companion's fixed port; where none can be made, CTest reports the test as skipped.
set(VORQ_OWN_NETWORK_RUNNER ${CMAKE_CURRENT_LIST_DIR}/own-network.sh)

# Test programs sit in ${CMAKE_BINARY_DIR}/tests. They find the programs and the source
# tree through these paths relative to that folder (testkit::BuildPath): an absolute
# path in a compile line would keep clones in other folders from sharing the compiler cache.
file(RELATIVE_PATH VORQ_TESTS_TO_PROGRAMS ${CMAKE_BINARY_DIR}/tests ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(RELATIVE_PATH VORQ_TESTS_TO_SOURCE ${CMAKE_BINARY_DIR}/tests ${PROJECT_SOURCE_DIR})

function(vorq_test name)
  if(NOT VORQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "OWN_NETWORK" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_OWN_NETWORK)
    # CTest adds the cross build's emulator only to a command that names a target.
    add_test(NAME ${name} COMMAND sh ${VORQ_OWN_NETWORK_RUNNER} ${CMAKE_CROSSCOMPILING_EMULATOR}
                                  $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The machine's own settings files must not change what a test does: every test reads
  # files of the build's that do not exist, hence the defaults, unless it names its own.
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "VORQ_CONF=${CMAKE_BINARY_DIR}/tests/no-settings.conf;VORQ_VENDOR_CONF=${CMAKE_BINARY_DIR}/tests/no-vendor-settings.conf")
endfunction()
