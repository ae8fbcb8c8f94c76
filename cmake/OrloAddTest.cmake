# orlo_add_test(<program> <source>...
#               LIBS <library>...          what the program links besides GoogleTest
#               [PREFIX <prefix>]          put before every case's name in CTest
#               [TIMEOUT <seconds>]        each case's limit; 60 unless given
#               [SERIAL]                   each case runs alone (every test with a JACK server:
#                                          servers side by side share the user's port metadata)
#               [OWN_MAIN]                 the program has its own main(); no gtest_main
#               [RUNS_ORLO]                the program starts the real one: ORLO_BINARY is its
#                                          path, and it is built first
#               [DEFINES <definition>...]  compile definitions of the program
#               [DEPENDS <target>...]      built before the program
#               [EMULATOR <command>...]    every case is run through this launcher
#               [LABEL <label>]            a CTest label of every case (make test-quick
#                                          leaves out the labels fuzz and vm)
#               [PROPERTIES <name> <value>...])  further CTest properties of every case
#
# One GoogleTest program: built, linked, and each of its cases a CTest test of its own
# (found by gtest_discover_tests after the build), named <prefix><Suite>.<Case>.
#
# Every program reuses one precompiled GoogleTest header, made once by orlo_test_pch (a
# clean build takes about a fifth less CPU time with it). GCC 12 reports false positives
# of -Warray-bounds and -Wstringop-overflow inside std::string's concatenation (libstdc++'s
# char_traits) when that header comes from a precompiled one, which it does not without;
# the test programs build without those two warnings there.
set(ORLO_TEST_PCH_SOURCE ${CMAKE_BINARY_DIR}/orlo_test_pch.cpp)
file(CONFIGURE OUTPUT ${ORLO_TEST_PCH_SOURCE} CONTENT "// The precompiled header's own unit.\n")
add_library(orlo_test_pch STATIC ${ORLO_TEST_PCH_SOURCE})
target_link_libraries(orlo_test_pch PRIVATE GTest::gtest)
target_precompile_headers(orlo_test_pch PRIVATE <gtest/gtest.h>)
set(ORLO_TEST_OPTIONS
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-stringop-overflow>)

function(orlo_add_test program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL;OWN_MAIN;RUNS_ORLO" "PREFIX;TIMEOUT;LABEL"
    "LIBS;DEFINES;DEPENDS;EMULATOR;PROPERTIES")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orlo_add_test(${program}): no sources")
  endif()

  add_executable(${program} ${arg_UNPARSED_ARGUMENTS})
  if(arg_OWN_MAIN)
    target_link_libraries(${program} PRIVATE ${arg_LIBS} GTest::gtest)
  else()
    target_link_libraries(${program} PRIVATE ${arg_LIBS} GTest::gtest_main)
  endif()
  target_precompile_headers(${program} REUSE_FROM orlo_test_pch)
  target_compile_options(${program} PRIVATE ${ORLO_TEST_OPTIONS})
  if(arg_DEFINES)
    target_compile_definitions(${program} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_RUNS_ORLO)
    target_compile_definitions(${program} PRIVATE ORLO_BINARY="$<TARGET_FILE:orlo>")
    add_dependencies(${program} orlo)
  endif()
  if(arg_DEPENDS)
    add_dependencies(${program} ${arg_DEPENDS})
  endif()
  # Read by gtest_discover_tests when it is called: set before it.
  if(arg_EMULATOR)
    set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${arg_EMULATOR}")
  endif()

  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  set(properties TIMEOUT ${arg_TIMEOUT})
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(arg_LABEL)
    list(APPEND properties LABELS ${arg_LABEL})
  endif()
  list(APPEND properties ${arg_PROPERTIES})
  if(DEFINED arg_PREFIX)
    gtest_discover_tests(${program} TEST_PREFIX ${arg_PREFIX} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${program} PROPERTIES ${properties})
  endif()
endfunction()
