# One library target per source folder, one test executable per *Test.cpp.
#
#   orvanto_folder(<target> [PUBLIC deps...] [PRIVATE deps...] [TEST_DEPS deps...]
#                  [EXCLUDE files...] [LOCKS <test>=<resource>...] [SERIAL <test>...])
#
# compiles every .cpp of the current folder except *Test.cpp and *Fuzz.cpp
# into <target>, every *Test.cpp into its own GoogleTest executable linked
# with <target>, and, in a fuzzing build (ORVANTO_FUZZ), every *Fuzz.cpp into
# a libFuzzer target. EXCLUDE keeps files (such as a program's main.cpp) out.
# LOCKS gives a test executable a RESOURCE_LOCK (a fixed port, for instance);
# SERIAL runs each test of the executables named alone, for the few whose
# waits a machine loaded by the other tests would outlast.
# Test executables of one folder stay separate so that a broken or slow test
# never holds back the others and each links only what it needs.

option(ORVANTO_UNITY_BUILD "Compile each library's sources in batches" ON)
set(ORVANTO_UNITY_BATCH 8 CACHE STRING "Sources of a library compiled as one")

add_library(orvanto_warnings INTERFACE)
target_compile_options(orvanto_warnings INTERFACE -Wall -Wextra)

function(orvanto_folder target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS;EXCLUDE;LOCKS;SERIAL" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Fuzz.cpp")
  list(TRANSFORM ARG_EXCLUDE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  foreach(excluded IN LISTS tests fuzzers ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    # A folder's sources share most of their headers and the templates those
    # instantiate: compiled in batches, each is parsed and generated once a
    # batch instead of once a file.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${ORVANTO_UNITY_BUILD}
                          UNITY_BUILD_BATCH_SIZE ${ORVANTO_UNITY_BATCH})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} orvanto_warnings)
  else()
    # A folder of headers only, for now.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
  if(ORVANTO_BUILD_TESTS)
    foreach(test_source IN LISTS tests)
      get_filename_component(test_name "${test_source}" NAME_WE)
      set(lock "")
      foreach(entry IN LISTS ARG_LOCKS)
        if(entry MATCHES "^${test_name}=(.+)$")
          set(lock RESOURCE_LOCK "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      set(serial "")
      if(test_name IN_LIST ARG_SERIAL)
        set(serial RUN_SERIAL)
      endif()
      orvanto_test(${test_name} SOURCES "${test_source}" LIBS ${target} ${ARG_TEST_DEPS} ${lock} ${serial})
    endforeach()
  endif()
  if(ORVANTO_FUZZ)
    foreach(fuzz_source IN LISTS fuzzers)
      get_filename_component(fuzz_name "${fuzz_source}" NAME_WE)
      add_executable(${fuzz_name} "${fuzz_source}")
      target_link_libraries(${fuzz_name} PRIVATE ${target} orvanto_warnings)
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY ORVANTO_FUZZERS ${fuzz_name})
    endforeach()
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt.
macro(orvanto_subfolders)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endmacro()

#   orvanto_test(<name> SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK <resource>] [RUN_SERIAL])
#
# RESOURCE_LOCK keeps the tests of every executable naming the same resource
# from running at the same time; RUN_SERIAL runs each of its tests alone. When ORVANTO_TESTS names executables (a
# sanitizer tree of a few), the others are not made. The target
# orvanto_tests builds every test executable made.
function(orvanto_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ORVANTO_TESTS AND NOT name IN_LIST ORVANTO_TESTS)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANTO_TEST_TARGETS ${name})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvanto_testsupport GTest::gmock GTest::gtest_main orvanto_warnings)
  if(ORVANTO_SANITIZE)
    # The code under test keeps the tree's level; a test's own code and what
    # it instantiates compile at -Og in about three quarters of the time,
    # every access still instrumented.
    target_compile_options(${name} PRIVATE -Og)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(properties LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${properties})
endfunction()

# After every folder: the target of all test executables, and a check that
# ORVANTO_TESTS names only tests that exist.
function(orvanto_tests_target)
  get_property(made GLOBAL PROPERTY ORVANTO_TEST_TARGETS)
  add_custom_target(orvanto_tests DEPENDS ${made})
  foreach(wanted IN LISTS ORVANTO_TESTS)
    if(NOT wanted IN_LIST made)
      message(FATAL_ERROR "ORVANTO_TESTS names ${wanted}, which is no test executable")
    endif()
  endforeach()
endfunction()
