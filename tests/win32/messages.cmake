# Message queues, windows, timers and the wait that includes the queue: the cases that need our
# layer (its faults, the descriptor and deadline the VCL layer's pump reads, POSIX). Their
# portable cases are the differential suite win32_messages (differential.cmake).
quorvant_add_gtest(win32_messages_test
  SOURCES
    messages/msgwait_posix_test.cpp
    messages/queue_posix_test.cpp
    messages/timer_posix_test.cpp
    messages/window_posix_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_messages_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
