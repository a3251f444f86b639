# Exclusive use: other programs' holds (lock files, /proc) and the port's own, on pseudo-terminals
# and child processes, with a private lock folder.
quorvant_add_gtest(win32_exclusive_test
  SOURCES exclusive/exclusive_use_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_exclusive_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
