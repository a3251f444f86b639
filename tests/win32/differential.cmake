# The suites of the Win32 layer that speak only Win32, built against our layer here and against
# the system's <windows.h> in the windows preset (support/differential.cmake): each folder's
# <topic>_test.cpp holds its portable cases, <topic>_posix_test.cpp those that need the layer's
# faults on demand, its insides or POSIX, which stay in the suites of tests/win32 alone.
include(${CMAKE_CURRENT_LIST_DIR}/support/differential.cmake)

# Events, waits, handles, threads and their ends.
quorvant_add_differential_gtest(win32_kernel
  SOURCES
    kernel/event_test.cpp
    kernel/handle_test.cpp
    kernel/terminate_test.cpp
    kernel/thread_test.cpp
    kernel/wait_test.cpp)

# Thread queues, windows, timers and the wait that includes the queue.
quorvant_add_differential_gtest(win32_messages
  SOURCES
    messages/msgwait_test.cpp
    messages/queue_test.cpp
    messages/timer_test.cpp
    messages/window_test.cpp)

# FormatMessageA's system texts, wsprintfA, the local heap and the clocks.
quorvant_add_differential_gtest(win32_runtime
  SOURCES
    runtime/clock_test.cpp
    runtime/format_message_test.cpp
    runtime/local_heap_test.cpp
    runtime/wsprintf_test.cpp)
