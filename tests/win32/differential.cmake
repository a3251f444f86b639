# The suites of the Win32 layer that speak only Win32, built against our layer here and against
# the system's <windows.h> in the windows preset (support/differential.cmake): each folder's
# <topic>_test.cpp holds its portable cases, <topic>_posix_test.cpp those that need the layer's
# faults on demand, its insides or POSIX, which stay in the suites of tests/win32 alone.
include(${CMAKE_CURRENT_LIST_DIR}/support/differential.cmake)

# Events, waits, handles, threads and their ends, the last error of each thread.
quorvant_add_differential_gtest(win32_kernel
  SOURCES
    kernel/event_test.cpp
    kernel/handle_test.cpp
    kernel/last_error_test.cpp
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

# Serial: a port and its far end on a null-modem cable between pseudo-terminals
# (serial/null_modem.cpp, a Linux program of the default preset), which serial/on_null_modem
# starts for each test program; under Wine it preloads the pty shim and takes the cable that
# tests/windows/run's prefix maps COM11..COM13 to.
if(WIN32)
  set(_quorvant_cable_runner ${CMAKE_CURRENT_LIST_DIR}/serial/on_null_modem --wine)
else()
  set(_quorvant_cable_runner
      ${CMAKE_CURRENT_LIST_DIR}/serial/on_null_modem --helper ${QUORVANT_NULL_MODEM_PROGRAM})
endif()
quorvant_add_differential_gtest(win32_serial
  SOURCES serial/cable_test.cpp
  RUNNER ${_quorvant_cable_runner})
if(NOT WIN32)
  add_dependencies(win32_serial_portable_test quorvant_null_modem)
endif()
