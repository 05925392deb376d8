# One library target per source folder, its tests in one GoogleTest executable.
#
#   orvanto_folder(<target> [PUBLIC deps...] [PRIVATE deps...] [TEST_DEPS deps...]
#                  [TEST_SOURCES files...] [EXCLUDE files...] [LOCKS <test>=<resource>...]
#                  [SERIAL <test>...])
#
# compiles every .cpp of the current folder except *Test.cpp and *Fuzz.cpp
# into <target>, the folder's *Test.cpp files into the test executable
# <target>_tests, and, where the ASan tree builds fuzz targets (ORVANTO_FUZZ),
# every *Fuzz.cpp into a libFuzzer target. TEST_SOURCES go into every test
# executable of the folder (a test double's header for moc, say). EXCLUDE
# keeps files (such as a program's main.cpp) out.
# LOCKS gives a test file a RESOURCE_LOCK (a fixed port, for instance);
# SERIAL runs each test of the files named alone, for the few whose waits a
# machine loaded by the other tests would outlast. A file with a lock or
# SERIAL, and a file that prepares its process as it loads (a global test
# environment, a child process's entry, settings or data of its own: a
# namespace-scope `const bool` or `const auto` set by code, at the start of a
# line), gets an executable of its own, named after it: in a shared one its
# lock would hold back, or its setup change, the folder's other tests.
# orvanto_test_link_libraries and orvanto_test_compile_definitions reach the
# executable that holds a test file.

option(ORVANTO_UNITY_BUILD "Compile each library's and each test executable's sources in batches" ON)
set(ORVANTO_UNITY_BATCH 8 CACHE STRING "Sources of a library or test executable compiled as one")

# The sanitizer trees make their libraries shared (cmake/Sanitizers.cmake).
set(ORVANTO_LIBRARY_TYPE STATIC)

add_library(orvanto_warnings INTERFACE)
target_compile_options(orvanto_warnings INTERFACE -Wall -Wextra)
if(ORVANTO_UNITY_BUILD)
  # GCC reads a batch's sources as headers of the batch file, and so takes a
  # source's own anonymous-namespace types in its classes for a header's.
  target_compile_options(orvanto_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# A test file that sets its process up as it loads.
set(ORVANTO_PROCESS_SETUP
  "^(\\[\\[maybe_unused\\]\\] )?(static )?const (bool|auto)[^=(]*=|AddGlobalTestEnvironment|preparaProcesso")

# Whether the tree builds the test file `name`: a sanitizer tree of a few
# (ORVANTO_TESTS) builds only those.
function(orvanto_wanted_test name out)
  set_property(GLOBAL APPEND PROPERTY ORVANTO_TEST_FILES ${name})
  if(ORVANTO_TESTS AND NOT name IN_LIST ORVANTO_TESTS)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(orvanto_folder target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS;TEST_SOURCES;EXCLUDE;LOCKS;SERIAL" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Fuzz.cpp")
  list(TRANSFORM ARG_EXCLUDE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  list(TRANSFORM ARG_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  foreach(excluded IN LISTS tests fuzzers ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  if(sources)
    add_library(${target} ${ORVANTO_LIBRARY_TYPE} ${sources})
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
    set(shared "")
    set(shareable 0)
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
      file(STRINGS "${test_source}" setup REGEX "${ORVANTO_PROCESS_SETUP}")
      if(NOT (lock OR serial OR setup))
        # A file's batch is its place among the folder's shared files, so a
        # tree of a few tests compiles each with a subset of the same batch.
        math(EXPR batch "${shareable} / ${ORVANTO_UNITY_BATCH}")
        math(EXPR shareable "${shareable} + 1")
        set_source_files_properties("${test_source}" PROPERTIES UNITY_GROUP "batch${batch}")
      endif()
      orvanto_wanted_test(${test_name} wanted)
      if(NOT wanted)
        continue()
      endif()
      if(lock OR serial OR setup)
        orvanto_test(${test_name} SOURCES "${test_source}" ${ARG_TEST_SOURCES} LIBS ${target} ${ARG_TEST_DEPS} ${lock} ${serial} CHOSEN)
        set_property(GLOBAL PROPERTY ORVANTO_TEST_HOME_${test_name} ${test_name})
      else()
        list(APPEND shared "${test_source}")
        set_property(GLOBAL PROPERTY ORVANTO_TEST_HOME_${test_name} ${target}_tests)
      endif()
    endforeach()
    if(shared)
      # gtest, gmock and the folder's headers parsed, and their templates
      # generated, once a batch of test files instead of once a file.
      orvanto_test(${target}_tests SOURCES ${shared} ${ARG_TEST_SOURCES} LIBS ${target} ${ARG_TEST_DEPS} CHOSEN)
      set_target_properties(${target}_tests PROPERTIES UNITY_BUILD ${ORVANTO_UNITY_BUILD}
                            UNITY_BUILD_MODE GROUP)
    endif()
  endif()
  if(ORVANTO_FUZZ AND fuzzers)
    # The folder's sources once more, with libFuzzer's coverage, so that the
    # code under fuzz guides the inputs; what it calls comes from the tree's
    # libraries, uninstrumented, and is not compiled a second time.
    add_library(${target}_fuzzed OBJECT ${sources})
    set_target_properties(${target}_fuzzed PROPERTIES UNITY_BUILD ${ORVANTO_UNITY_BUILD}
                          UNITY_BUILD_BATCH_SIZE ${ORVANTO_UNITY_BATCH})
    target_include_directories(${target}_fuzzed PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target}_fuzzed PUBLIC ${ARG_PUBLIC} ${ARG_PRIVATE} orvanto_warnings)
    target_compile_options(${target}_fuzzed PRIVATE -fsanitize=fuzzer-no-link)
    foreach(fuzz_source IN LISTS fuzzers)
      get_filename_component(fuzz_name "${fuzz_source}" NAME_WE)
      add_executable(${fuzz_name} "${fuzz_source}")
      target_link_libraries(${fuzz_name} PRIVATE ${target}_fuzzed)
      target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer-no-link)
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

#   orvanto_test(<name> SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK <resource>] [RUN_SERIAL]
#                [TIMEOUT <seconds>] [PROCESSORS <n>] [COST <seconds>] [CHOSEN])
#
# RESOURCE_LOCK keeps the tests of every executable naming the same resource
# from running at the same time; RUN_SERIAL runs each of its tests alone;
# PROCESSORS counts each of its tests as n of ctest's jobs; COST, a test's
# expected time, starts the costliest first where ctest has not timed them.
# Unless CHOSEN (the caller has picked the test files already), <name> is a
# test file's name, and a tree of a few (ORVANTO_TESTS) makes only those.
# The target orvanto_tests builds every test executable made.
function(orvanto_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL;CHOSEN" "RESOURCE_LOCK;TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_CHOSEN)
    orvanto_wanted_test(${name} wanted)
    if(NOT wanted)
      return()
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANTO_TEST_TARGETS ${name})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvanto_testsupport GTest::gmock GTest::gtest_main orvanto_warnings)
  if(ORVANTO_SANITIZE)
    # The code under test keeps the tree's level; a test's own code and what
    # it instantiates, every access still instrumented, compile in about
    # three quarters of the time at GCC's -Og, and in under half at clang's
    # -O0 (GCC's -O0 saves nothing on -Og). The end-to-end tests' folder
    # sets its own levels (tests/e2e/CMakeLists.txt).
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${name} PRIVATE -Og)
    elseif(NOT "e2e" IN_LIST ARG_LABELS)
      target_compile_options(${name} PRIVATE -O0)
    endif()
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
  if(ARG_PROCESSORS)
    list(APPEND properties PROCESSORS ${ARG_PROCESSORS})
  endif()
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${properties})
endfunction()

# The executable that holds the test file `test`, if the tree makes it.
function(orvanto_test_home test out)
  get_property(home GLOBAL PROPERTY ORVANTO_TEST_HOME_${test})
  if(home AND TARGET ${home})
    set(${out} ${home} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

#   orvanto_test_link_libraries(<test file> libs...)
#   orvanto_test_compile_definitions(<test file> definitions...)
#
# What one test file needs beyond its folder's TEST_DEPS, given to the
# executable that holds it.
function(orvanto_test_link_libraries test)
  orvanto_test_home(${test} home)
  if(home)
    target_link_libraries(${home} PRIVATE ${ARGN})
  endif()
endfunction()

function(orvanto_test_compile_definitions test)
  orvanto_test_home(${test} home)
  if(home)
    target_compile_definitions(${home} PRIVATE ${ARGN})
  endif()
endfunction()

# After every folder: the target of all test executables, and a check that
# ORVANTO_TESTS names only test files that exist.
function(orvanto_tests_target)
  get_property(made GLOBAL PROPERTY ORVANTO_TEST_TARGETS)
  get_property(files GLOBAL PROPERTY ORVANTO_TEST_FILES)
  add_custom_target(orvanto_tests DEPENDS ${made})
  foreach(wanted IN LISTS ORVANTO_TESTS)
    if(NOT wanted IN_LIST files)
      message(FATAL_ERROR "ORVANTO_TESTS names ${wanted}, which is no test file")
    endif()
  endforeach()
endfunction()
