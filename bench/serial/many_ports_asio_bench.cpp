// The many-ports rows played with Boost.Asio, every port a serial_port on one io_context run by
// the main thread, each reading 2048 bytes at a time: MiB/s delivered to the read handlers, CPU
// seconds per MiB and the process's threads, for 1, 8 and 64 pseudo-terminal pairs whose far ends
// stream from a child process. The peer many_ports_bench is measured against.
// Usage: many_ports_asio_bench [seconds per row, default 3]
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "many_ports_common.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
  explicit Reader(boost::asio::io_context& io) : port(io) {}
  boost::asio::serial_port port;
  std::array<char, 2048> buffer{};
};

void read_next(Reader& r, std::size_t& delivered) {
  r.port.async_read_some(boost::asio::buffer(r.buffer),
                         [&r, &delivered](const boost::system::error_code& error, std::size_t n) {
                           if (error)
                             return;
                           delivered += n;
                           read_next(r, delivered);
                         });
}

void row(std::size_t n, int seconds, std::size_t baseline) {
  const bench::Ptys ptys = bench::make_ptys(n);
  if (ptys.size() != n)
    return;
  const pid_t child = bench::stream_from_child(ptys);
  boost::asio::io_context io;
  std::vector<std::unique_ptr<Reader>> readers;
  std::size_t delivered = 0;
  for (const auto& pty : ptys) {
    auto reader = std::make_unique<Reader>(io);
    boost::system::error_code error;
    reader->port.open(pty->slave, error);
    if (!error)
      reader->port.set_option(boost::asio::serial_port_base::baud_rate(115200), error);
    if (error) {
      std::fprintf(stderr, "%s: %s\n", pty->slave.c_str(), error.message().c_str());
      bench::stop_child(child);
      return;
    }
    read_next(*reader, delivered);
    readers.push_back(std::move(reader));
  }
  io.run_for(std::chrono::milliseconds(500));
  const std::size_t threads = bench::threads_now();
  const std::size_t before = delivered;
  const double cpu_before = bench::cpu_seconds();
  const auto start = Clock::now();
  io.run_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = bench::cpu_seconds() - cpu_before;
  bench::stop_child(child);
  bench::print_row("Asio", n, static_cast<double>(delivered - before) / (1024.0 * 1024.0), wall,
                   cpu, threads, baseline);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::size_t baseline = bench::threads_now();
  for (const std::size_t n : {1, 8, 64})
    row(n, seconds, baseline);
  return 0;
}
