# The COM port map: hand-set links, the numbering rule and which tty devices are serial ports.
quorvant_add_gtest(win32_portmap_test
  SOURCES
    portmap/com_state_test.cpp
    portmap/port_map_test.cpp
    portmap/serial_ports_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_portmap_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32/src)

# COM names without a link, on a faked device tree: run under umockdev-wrapper.
quorvant_add_gtest(win32_com_names_test
  SOURCES portmap/com_names_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing
  UMOCKDEV)
target_include_directories(win32_com_names_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
