# Kernel objects, handles, waits, threads, faults on demand and the process-wide utilities
# (local heap, clock, debug output, system texts, wsprintfA).
target_sources(quorvant_win32 PRIVATE
  src/faults.cpp
  src/kernel/event.cpp
  src/kernel/handle_table.cpp
  src/kernel/reclaim.cpp
  src/kernel/thread_api.cpp
  src/kernel/thread_object.cpp
  src/kernel/thread_state.cpp
  src/kernel/wait.cpp
  src/posix/system_kernel.cpp
  src/runtime/clock.cpp
  src/runtime/debug_output.cpp
  src/runtime/format_message.cpp
  src/runtime/local_heap.cpp
  src/runtime/system_texts.cpp
  src/runtime/wsprintf.cpp
)
