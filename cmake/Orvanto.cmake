# One library target per source folder, one test executable per *Test.cpp.
#
#   orvanto_folder(<target> [PUBLIC deps...] [PRIVATE deps...])
#
# compiles every .cpp of the current folder except *Test.cpp into <target>,
# and every *Test.cpp into its own GoogleTest executable linked with <target>.
# Test executables of one folder stay separate so that a broken or slow test
# never holds back the others and each links only what it needs.

add_library(orvanto_warnings INTERFACE)
target_compile_options(orvanto_warnings INTERFACE -Wall -Wextra)

function(orvanto_folder target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} orvanto_warnings)
  if(ORVANTO_BUILD_TESTS)
    foreach(test_source IN LISTS tests)
      get_filename_component(test_name "${test_source}" NAME_WE)
      orvanto_test(${test_name} SOURCES "${test_source}" LIBS ${target} ${ARG_TEST_DEPS})
    endforeach()
  endif()
endfunction()

#   orvanto_test(<name> SOURCES ... LIBS ...)
function(orvanto_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main orvanto_warnings)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120)
endfunction()
