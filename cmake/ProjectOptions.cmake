# The one place where warnings and sanitizers are set for every target of the project.
# Targets link quorvant_options (PRIVATE) to get them; nothing sets compile flags elsewhere.

add_library(quorvant_options INTERFACE)
target_compile_options(quorvant_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)

set(QUORVANT_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address;undefined' or 'thread'")

if(QUORVANT_SANITIZE)
  list(JOIN QUORVANT_SANITIZE "," _quorvant_sanitizers)
  # Applied globally so GoogleTest's and our own objects agree on instrumentation.
  add_compile_options(-fsanitize=${_quorvant_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_quorvant_sanitizers})
endif()

# A test that waits arms a watchdog; CTest's own time-out is the last line of defence.
set(QUORVANT_TEST_TIMEOUT 120 CACHE STRING "Seconds before CTest kills a test")

# quorvant_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [UMOCKDEV] [RUNNER command...])
# One executable per test folder topic; every GoogleTest case becomes its own CTest test.
# UMOCKDEV: the tests run under umockdev-wrapper (tests/umockdev/run), so that each can fake a
# device tree (tests/umockdev/fake_devices.h) that libudev, stat() and open() see, and that the
# programs they start see too; they carry the label umockdev unless LABELS gives one.
# RUNNER: a command that runs the program (given as its arguments), its listing too.
function(quorvant_add_gtest name)
  cmake_parse_arguments(ARG "UMOCKDEV" "" "SOURCES;LIBS;LABELS;RUNNER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main quorvant_options
                                        quorvant_test_common)
  if(ARG_RUNNER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUNNER}")
  endif()
  if(ARG_UMOCKDEV)
    target_link_libraries(${name} PRIVATE quorvant_test_umockdev)
    # gtest_discover_tests runs the tests (and lists them) through a target's emulator.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/umockdev/run)
    # One label at most: gtest_discover_tests passes a list of them on as separate properties.
    if(NOT ARG_LABELS)
      set(ARG_LABELS umockdev)
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${QUORVANT_TEST_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
