# The side-by-side comparison with other serial libraries (bench/run prints its table).
# Every other library's peer is optional: a missing Debian package leaves its column marked "not
# built" and never breaks the build or scripts/test. bench/run installs them.

set(_peers ${CMAKE_CURRENT_SOURCE_DIR}/peers)

# What the harness and every C++ peer share: the command line and the report lines.
add_library(quorvant_bench_peer_common STATIC
  ${_peers}/common/MonotonicClock.cpp
  ${_peers}/common/PeerCommand.cpp
  ${_peers}/common/PeerReport.cpp
  ${_peers}/common/PortsWindow.cpp
  ${_peers}/common/ProcessTasks.cpp)
target_include_directories(quorvant_bench_peer_common PUBLIC ${_peers}/common)
target_link_libraries(quorvant_bench_peer_common PRIVATE quorvant_options)

find_program(QUORVANT_BENCH_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUORVANT_BENCH_PYTHON)
  set(QUORVANT_BENCH_PYTHON /usr/bin/python3)
endif()

add_executable(quorvant-bench-peers
  ${_peers}/harness/FarEnd.cpp
  ${_peers}/harness/PeerProcess.cpp
  ${_peers}/harness/PeerProgram.cpp
  ${_peers}/harness/ResultTable.cpp
  ${_peers}/harness/RowRunner.cpp
  ${_peers}/harness/main.cpp)
target_compile_definitions(quorvant-bench-peers PRIVATE
  QUORVANT_BENCH_PYTHON="${QUORVANT_BENCH_PYTHON}")
target_link_libraries(quorvant-bench-peers PRIVATE quorvant_bench_peer_common quorvant_options)

# The script runs from beside the harness, like the native peers.
configure_file(${_peers}/pyserial/pyserial_peer.py ${CMAKE_CURRENT_BINARY_DIR}/pyserial_peer.py
  COPYONLY)

find_package(Boost 1.74 QUIET CONFIG)
if(TARGET Boost::headers)
  add_executable(quorvant-bench-peer-asio ${_peers}/asio/AsioPeer.cpp ${_peers}/asio/main.cpp)
  target_link_libraries(quorvant-bench-peer-asio PRIVATE
    quorvant_bench_peer_common Boost::headers Threads::Threads quorvant_options)
  # GCC's flow analysis warns inside Asio's own scheduler once it is inlined here.
  # (A source property: it comes after quorvant_options on the command line.)
  set_source_files_properties(${_peers}/asio/AsioPeer.cpp ${_peers}/asio/main.cpp
    PROPERTIES COMPILE_OPTIONS -Wno-null-dereference)
endif()

find_package(Qt6 QUIET COMPONENTS SerialPort)
if(TARGET Qt6::SerialPort)
  add_executable(quorvant-bench-peer-qt ${_peers}/qt/QtPeer.cpp ${_peers}/qt/main.cpp)
  target_link_libraries(quorvant-bench-peer-qt PRIVATE
    quorvant_bench_peer_common Qt6::SerialPort Qt6::Core quorvant_options)
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBSERIALPORT QUIET IMPORTED_TARGET libserialport)
endif()
if(TARGET PkgConfig::LIBSERIALPORT)
  add_executable(quorvant-bench-peer-libserialport
    ${_peers}/libserialport/LibserialportPeer.cpp ${_peers}/libserialport/main.cpp)
  target_link_libraries(quorvant-bench-peer-libserialport PRIVATE
    quorvant_bench_peer_common PkgConfig::LIBSERIALPORT quorvant_options)
endif()

# TSerialLink's own column: always built, it needs nothing but the component.
add_executable(quorvant-bench-peer-seriallink
  ${_peers}/seriallink/SerialLinkPeer.cpp ${_peers}/seriallink/main.cpp)
target_link_libraries(quorvant-bench-peer-seriallink PRIVATE
  quorvant_bench_peer_common quorvant_comm quorvant_options)
