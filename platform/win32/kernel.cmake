# src/kernel: kernel objects, handles, waits and threads.
target_sources(quorvant_win32 PRIVATE
  src/kernel/event.cpp
  src/kernel/handle_table.cpp
  src/kernel/thread_api.cpp
  src/kernel/thread_object.cpp
  src/kernel/thread_state.cpp
  src/kernel/wait.cpp
)
