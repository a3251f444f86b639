# Differential suites: tests that speak only Win32 (the public <windows.h> surface, no faults on
# demand, no POSIX call, nothing of the layer's insides), built from the same sources twice: in
# the default preset against our layer (quorvant_win32), as <suite>_portable_test, and in the
# windows preset against mingw-w64's <windows.h>, as <suite>_windows_tests, which
# tests/windows/run runs under Wine on the null graphics driver. Where the two runs differ, the
# test says why, by the check (support/wine_difference.h). Every test of either build leaves its
# outcome where QUORVANT_DIFFERENTIAL_RESULTS names (support/differential_results.cpp), from which
# tests/windows/run prints its table.
#
# quorvant_add_differential_gtest(<suite> SOURCES file... [LIBS library...] [RUNNER command...])
#   SOURCES  relative to the folder of the list file that calls this
#   LIBS     what both builds link besides the layer (or the system), GoogleTest and the tests'
#            common part
#   RUNNER   a command that runs each test program, its listing too, given it as its arguments
#            (under Wine: given Wine and the program); for suites that need a far end first
if(TARGET quorvant_wine_difference)
  return()
endif()

set(_quorvant_differential_support ${CMAKE_CURRENT_LIST_DIR})  # support/
if(WIN32)
  add_library(quorvant_wine_difference STATIC
    ${_quorvant_differential_support}/wine_difference.cpp
    ${_quorvant_differential_support}/under_wine_windows.cpp)
else()
  add_library(quorvant_wine_difference STATIC
    ${_quorvant_differential_support}/wine_difference.cpp
    ${_quorvant_differential_support}/under_wine_posix.cpp)
  # What tests/windows/run builds of the default preset for the Linux half of its table.
  add_custom_target(quorvant_differential_suites)
endif()
target_include_directories(quorvant_wine_difference PUBLIC ${_quorvant_differential_support}/..)
target_link_libraries(quorvant_wine_difference PUBLIC GTest::gtest PRIVATE quorvant_options)

function(quorvant_add_differential_gtest suite)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;RUNNER" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
  # The results writer is a source of each program (not a library member the linker could leave
  # out, as nothing calls it): it registers itself as the program starts.
  list(APPEND ARG_SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/differential_results.cpp)
  set(libs quorvant_win32 quorvant_wine_difference ${ARG_LIBS})
  if(WIN32)
    set(target ${suite}_windows_tests)
    quorvant_add_windows_gtest(${target} SOURCES ${ARG_SOURCES} LIBS ${libs} RUNNER ${ARG_RUNNER})
  else()
    set(target ${suite}_portable_test)
    quorvant_add_gtest(${target} SOURCES ${ARG_SOURCES} LIBS ${libs} LABELS differential
                       RUNNER ${ARG_RUNNER})
    add_dependencies(quorvant_differential_suites ${target})
  endif()
  target_compile_definitions(${target} PRIVATE QUORVANT_DIFFERENTIAL_SUITE="${suite}")
endfunction()

# The rule of a known Wine difference itself, on either platform (not a differential suite: it
# compares nothing). tests/windows/run tells the Windows one it runs under Wine.
if(WIN32)
  quorvant_add_windows_gtest(win32_wine_difference_windows_tests
    SOURCES ${_quorvant_differential_support}/wine_difference_test.cpp
    LIBS quorvant_wine_difference)
else()
  quorvant_add_gtest(win32_wine_difference_test
    SOURCES ${_quorvant_differential_support}/wine_difference_test.cpp
    LIBS quorvant_wine_difference)
endif()
