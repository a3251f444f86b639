# src/io: the one I/O thread (the reactor) that serves every open device's descriptor and
# deadline. It knows nothing of Win32 or serial ports.
target_sources(quorvant_win32 PRIVATE
  src/io/reactor.cpp
)
