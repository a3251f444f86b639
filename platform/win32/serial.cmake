# src/serial: CreateFileA and the communications calls, the I/O engine of a port handle and its
# request rules, the terminal device, plain files, and the registry of other device providers.
target_sources(quorvant_win32 PRIVATE
  src/serial/comm_api.cpp
  src/serial/dcb_termios.cpp
  src/serial/device_provider.cpp
  src/serial/line_errors.cpp
  src/serial/mark_decoder.cpp
  src/serial/plain_file.cpp
  src/serial/port_rules.cpp
  src/serial/serial_file.cpp
  src/serial/serial_file_settings.cpp
  src/serial/terminal_device.cpp
  src/serial/timeouts.cpp
  src/serial/tx_empty_watch.cpp
)
