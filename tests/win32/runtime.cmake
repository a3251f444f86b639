# The process-wide utilities (clocks, debug output, FormatMessageA, the local heap): the cases that
# need our layer (its faults, what it counts, its clock's origin, POSIX). Their portable cases, wsprintfA
# among them, are the differential suite win32_runtime (differential.cmake).
quorvant_add_gtest(win32_runtime_test
  SOURCES
    runtime/clock_posix_test.cpp
    runtime/debug_output_posix_test.cpp
    runtime/format_message_posix_test.cpp
    runtime/local_heap_posix_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_runtime_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
