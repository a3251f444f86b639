# The reactor on its own, with clients that record their turns.
quorvant_add_gtest(win32_io_test
  SOURCES io/reactor_test.cpp
  LIBS quorvant_win32)
target_include_directories(win32_io_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/src)
