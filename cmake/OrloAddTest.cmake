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
#               [LABELS <label>...]        CTest labels of every case
#               [PROPERTIES <name> <value>...])  further CTest properties of every case
#
# One GoogleTest program: built, linked, and each of its cases a CTest test of its own
# (found by gtest_discover_tests after the build), named <prefix><Suite>.<Case>.
function(orlo_add_test program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL;OWN_MAIN;RUNS_ORLO" "PREFIX;TIMEOUT"
    "LIBS;DEFINES;DEPENDS;EMULATOR;LABELS;PROPERTIES")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orlo_add_test(${program}): no sources")
  endif()

  add_executable(${program} ${arg_UNPARSED_ARGUMENTS})
  if(arg_OWN_MAIN)
    target_link_libraries(${program} PRIVATE ${arg_LIBS} GTest::gtest)
  else()
    target_link_libraries(${program} PRIVATE ${arg_LIBS} GTest::gtest_main)
  endif()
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
  if(arg_LABELS)
    list(JOIN arg_LABELS "\\;" labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  list(APPEND properties ${arg_PROPERTIES})
  if(DEFINED arg_PREFIX)
    gtest_discover_tests(${program} TEST_PREFIX ${arg_PREFIX} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${program} PROPERTIES ${properties})
  endif()
endfunction()
