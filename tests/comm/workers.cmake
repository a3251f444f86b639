# Tests of the worker threads (TReadThread, TWriteThread) against the scriptable serial device.
add_library(quorvant_worker_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/worker_test_support.cpp)
target_link_libraries(quorvant_worker_test_support
  PUBLIC quorvant_comm quorvant_win32_testing quorvant_test_common PRIVATE quorvant_options)

quorvant_add_gtest(quorvant_write_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/write_thread_test.cpp
  LIBS quorvant_worker_test_support)
quorvant_add_gtest(quorvant_read_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/read_thread_test.cpp
  LIBS quorvant_worker_test_support)
