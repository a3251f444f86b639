// The rows played with Boost.Asio's serial_port: one io_context on the main thread, every
// operation asynchronous, the way an Asio program holds a serial line. The ports row opens a
// serial_port per device on the same io_context, each with its 2048-byte read always pending.
#pragma once

#include "PeerCommand.h"
#include "PortsWindow.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class AsioPeer {
 public:
  explicit AsioPeer(PeerCommand command);
  // Plays the row; returns when the row is over (hang-up noticed) or never.
  int run();

 private:
  void read_next();
  void on_read(const boost::system::error_code& error, std::size_t count);
  void write_next();
  void on_quiet(const boost::system::error_code& error);
  int run_ports();

  struct Port {
    explicit Port(boost::asio::io_context& io) : port(io) {}
    boost::asio::serial_port port;
    std::array<unsigned char, 2048> buffer{};
    std::size_t index = 0;
  };
  void read_next(Port& p);

  PeerCommand command_;
  boost::asio::io_context io_;
  boost::asio::serial_port port_;
  boost::asio::steady_timer quiet_;
  std::array<unsigned char, 2048> buffer_{};
  std::string block_;
  std::size_t received_ = 0;
  std::size_t pending_burst_ = 0;
  std::size_t sent_ = 0;
  std::uint64_t sum_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
  PortsWindow window_;
};

}  // namespace bench
