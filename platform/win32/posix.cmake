# src/posix: every system call of the layer, wrapped once (retried on EINTR, failures as the call's
# name with errno, faults on demand at one point): process and kernel-object calls, epoll, and
# the terminal and file calls of serial devices, and the lock-file and /proc calls of exclusive
# use.
target_sources(quorvant_win32 PRIVATE
  src/posix/epoll.cpp
  src/posix/processes.cpp
  src/posix/system.cpp
  src/posix/system_kernel.cpp
  src/posix/terminal.cpp
  src/posix/terminal_speed.cpp
)
