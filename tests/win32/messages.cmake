# Message queues, windows, timers and the wait that includes the queue.
quorvant_add_gtest(win32_messages_test
  SOURCES
    messages/msgwait_test.cpp
    messages/queue_test.cpp
    messages/timer_test.cpp
    messages/window_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_messages_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
