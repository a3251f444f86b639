# The serial port engine over a pseudo-terminal pair: throughput of overlapped 2048-byte
# requests, the delay from the last byte in to a read's completion with a 250 ms interval, and
# the CPU an idle open port costs. Prints its figures; not a test.
add_executable(serial_port_bench serial/serial_port_bench.cpp)
target_link_libraries(serial_port_bench PRIVATE quorvant_win32 quorvant_options)

# One resolution of a COM name: a hand-set link, and a name without one (a libudev enumeration)
# on this machine and on faked trees; run it as tests/umockdev/run com_resolution_bench for the
# faked ones.
find_package(benchmark REQUIRED)
add_executable(com_resolution_bench serial/com_resolution_bench.cpp)
target_link_libraries(com_resolution_bench PRIVATE quorvant_win32 quorvant_test_umockdev
                      benchmark::benchmark quorvant_options)
