# The serial port engine over a pseudo-terminal pair: throughput of overlapped 2048-byte
# requests, the delay from the last byte in to a read's completion with a 250 ms interval, and
# the CPU an idle open port costs. Prints its figures; not a test.
add_executable(serial_port_bench serial/serial_port_bench.cpp)
target_link_libraries(serial_port_bench PRIVATE quorvant_win32 quorvant_options)
