# Serial devices: CreateFileA and the communications calls, the I/O engine and the one reactor
# that serves every open port, the terminal device, the registry of other device providers, the
# COM port map and the machine's serial devices (libudev).
target_sources(quorvant_win32 PRIVATE
  src/posix/epoll.cpp
  src/posix/terminal.cpp
  src/posix/terminal_speed.cpp
  src/serial/com_numbers.cpp
  src/serial/comm_api.cpp
  src/serial/dcb_termios.cpp
  src/serial/device_provider.cpp
  src/serial/file.cpp
  src/serial/line_errors.cpp
  src/serial/mark_decoder.cpp
  src/serial/plain_file.cpp
  src/serial/port_map.cpp
  src/serial/port_rules.cpp
  src/serial/reactor.cpp
  src/serial/serial_devices_udev.cpp
  src/serial/serial_file.cpp
  src/serial/serial_file_settings.cpp
  src/serial/serial_ports.cpp
  src/serial/terminal_device.cpp
  src/serial/timeouts.cpp
  src/serial/tx_empty_watch.cpp
)
target_link_libraries(quorvant_win32 PRIVATE PkgConfig::UDEV)
