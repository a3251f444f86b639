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

# Many TSerialLinks open at once, their far ends streaming: MiB/s delivered, CPU per MiB and the
# process's threads for 1, 8 and 64 ports, and the idle cost of 8 open ports.
add_executable(many_ports_bench serial/many_ports_bench.cpp)
target_link_libraries(many_ports_bench PRIVATE quorvant_comm quorvant_options)
# The same rows with Boost.Asio, every port on one io_context, where Boost is installed (bench/run
# installs it).
find_package(Boost 1.74 QUIET CONFIG)
if(TARGET Boost::headers)
  add_executable(many_ports_asio_bench serial/many_ports_asio_bench.cpp)
  target_link_libraries(many_ports_asio_bench PRIVATE Boost::headers Threads::Threads
                        quorvant_options)
  # GCC's flow analysis warns inside Asio's own scheduler once it is inlined here.
  set_source_files_properties(serial/many_ports_asio_bench.cpp
    PROPERTIES COMPILE_OPTIONS -Wno-null-dereference)
endif()
