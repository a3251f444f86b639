# The process-wide utilities: clocks, FormatMessageA, the local heap, wsprintfA.
quorvant_add_gtest(win32_runtime_test
  SOURCES
    runtime/clock_test.cpp
    runtime/format_message_test.cpp
    runtime/local_heap_test.cpp
    runtime/wsprintf_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_runtime_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
