# Message queues, windows and timers.
target_sources(quorvant_win32 PRIVATE
  src/messages/message_api.cpp
  src/messages/message_queue.cpp
  src/messages/queue_registry.cpp
  src/messages/timer_api.cpp
  src/messages/window_api.cpp
  src/messages/window_registry.cpp
)
