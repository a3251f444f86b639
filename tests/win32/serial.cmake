# Serial devices: the pure mappings (DCB/termios, time-outs, error marks, the COM port map), the
# request rules on the scriptable device, and what pseudo-terminal pairs can show.
quorvant_add_gtest(win32_serial_test
  SOURCES
    serial/dcb_termios_test.cpp
    serial/error_mapping_test.cpp
    serial/line_errors_test.cpp
    serial/port_map_test.cpp
    serial/port_rules_test.cpp
    serial/pty_test.cpp
    serial/scripted_device_test.cpp
    serial/timeouts_test.cpp
  LIBS quorvant_win32)
target_include_directories(win32_serial_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32/src)
