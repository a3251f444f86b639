# Kernel objects, handles, waits, threads and faults on demand: the cases that need our layer (its
# faults, its insides, POSIX). Their portable cases are the differential suite win32_kernel
# (differential.cmake).
quorvant_add_gtest(win32_kernel_test
  SOURCES
    kernel/event_posix_test.cpp
    kernel/faults_test.cpp
    kernel/handle_posix_test.cpp
    kernel/syscall_faults_test.cpp
    kernel/terminate_posix_test.cpp
    kernel/thread_posix_test.cpp
    kernel/wait_posix_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
# The tests reach the layer's internal contracts (kernel::set_event) as its other parts do.
target_include_directories(win32_kernel_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32/src)
