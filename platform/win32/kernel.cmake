# Kernel objects, handles, waits, threads, faults on demand and the process-wide utilities.
target_sources(quorvant_win32 PRIVATE
  src/faults.cpp
  src/kernel/event.cpp
  src/kernel/handle_table.cpp
  src/kernel/thread_state.cpp
  src/kernel/wait.cpp
  src/posix/system_kernel.cpp
)
