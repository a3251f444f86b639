# Serial devices: the pure mappings (DCB/termios, time-outs, error marks), the request rules on
# the scriptable device, and what pseudo-terminal pairs can show.
quorvant_add_gtest(win32_serial_test
  SOURCES
    serial/dcb_termios_test.cpp
    serial/error_mapping_test.cpp
    serial/last_error_test.cpp
    serial/line_errors_test.cpp
    serial/lost_wake_test.cpp
    serial/many_ports_test.cpp
    serial/open_cleanup_test.cpp
    serial/port_rules_test.cpp
    serial/pty_test.cpp
    serial/scripted_device_test.cpp
    serial/timeouts_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_serial_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32/src)

# CreateFileA's device providers, in an executable that makes no scripted device, so that none of
# the testing library's providers is registered: only faults on demand come from it.
quorvant_add_gtest(win32_device_provider_test
  SOURCES serial/device_provider_test.cpp
  LIBS quorvant_win32 quorvant_win32_testing)
target_include_directories(win32_device_provider_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/win32/src)

# The scriptable device lives in quorvant_win32_testing alone: the shipped layer and the programs
# carry none of it (the test executable that uses it is the check's own proof that it sees it).
add_test(NAME ScriptedDeviceStaysOutOfTheProgramsAndTheLayer
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serial/scripted_device_linked.sh absent
          $<TARGET_FILE:quorvant> $<TARGET_FILE:quorvant-report> $<TARGET_FILE:quorvant_win32>)
add_test(NAME ScriptedDeviceIsInTheTestsThatUseIt
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serial/scripted_device_linked.sh present
          $<TARGET_FILE:win32_serial_test>)

# The far end of the serial cases that run on this layer and under Wine alike (cable_test.cpp,
# listed with the other differential suites): a null-modem cable between pseudo-terminals. A
# Linux program of this build for both runs; tests/windows/run names it to the Windows one.
add_executable(quorvant_null_modem serial/null_modem.cpp)
target_link_libraries(quorvant_null_modem PRIVATE quorvant_options)
set_target_properties(quorvant_null_modem PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(QUORVANT_NULL_MODEM_PROGRAM ${CMAKE_CURRENT_BINARY_DIR}/quorvant_null_modem)
