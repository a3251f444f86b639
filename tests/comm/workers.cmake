# Tests of the worker threads (TReadThread, TWriteThread) against the scriptable serial device.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/platform/win32/include/scripted_device.h)
  message(STATUS "tests/comm: the scriptable device is not built yet; worker tests left out")
  return()
endif()

add_library(quorvant_worker_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/worker_test_support.cpp)
target_link_libraries(quorvant_worker_test_support
  PUBLIC quorvant_comm quorvant_test_common PRIVATE quorvant_options)

quorvant_add_gtest(quorvant_write_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/write_thread_test.cpp
  LIBS quorvant_worker_test_support)
quorvant_add_gtest(quorvant_read_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/read_thread_test.cpp
  LIBS quorvant_worker_test_support)
