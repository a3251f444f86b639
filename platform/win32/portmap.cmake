# src/portmap: which device a COM name opens: the map folder's links, the COM numbers given to
# the machine's serial devices, those devices as libudev lists them, and what stands between a
# user and the port a name opens (com_state).
target_sources(quorvant_win32 PRIVATE
  src/portmap/com_numbers.cpp
  src/portmap/com_state.cpp
  src/portmap/port_map.cpp
  src/portmap/serial_devices_udev.cpp
  src/portmap/serial_ports.cpp
)
target_link_libraries(quorvant_win32 PRIVATE PkgConfig::UDEV)
