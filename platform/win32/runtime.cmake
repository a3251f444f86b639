# src/runtime: the process-wide utilities (local heap, clocks, debug output, system texts,
# wsprintfA).
target_sources(quorvant_win32 PRIVATE
  src/runtime/clock.cpp
  src/runtime/debug_output.cpp
  src/runtime/format_message.cpp
  src/runtime/local_heap.cpp
  src/runtime/system_texts.cpp
  src/runtime/wsprintf.cpp
)
