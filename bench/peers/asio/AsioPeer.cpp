/*
 * Plays one row on Boost.Asio: opens the line, keeps a read pending on it and turns completions
 * into report lines. For a single device, run() arms the first read, reports ready and then stays
 * in io_.run(), where each good completion starts the next operation. The ports row steps the
 * io_context itself, since its window must be advanced between batches of handlers. Handlers run
 * on the thread that drives the io_context, so buffers and counters are shared without locks.
 */
#include "AsioPeer.h"

#include "MonotonicClock.h"
#include "PeerReport.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace bench {

// Members are initialised in declaration order: command_ comes before window_, which reads it, and
// io_ before the port and timer that are built on it.
AsioPeer::AsioPeer(PeerCommand command)
    : command_(std::move(command)),
      port_(io_),
      quiet_(io_),
      window_(command_.seconds, command_.devices.size()) {}

namespace {

// The line set up the same way on every port: 115200 8N1, no flow control.
void set_up(boost::asio::serial_port& port, boost::system::error_code& error) {
  using boost::asio::serial_port_base;
  // Each later option is set only if the one before succeeded, so error still holds the first
  // failure when the caller looks at it.
  port.set_option(serial_port_base::baud_rate(115200), error);
  if (!error) {
    port.set_option(serial_port_base::character_size(8), error);
  }
  if (!error) {
    port.set_option(serial_port_base::parity(serial_port_base::parity::none), error);
  }
  if (!error) {
    port.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), error);
  }
  if (!error) {
    port.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), error);
  }
}

}  // namespace

int AsioPeer::run() {
  if (command_.row == PeerRow::ports) {
    return run_ports();
  }
  boost::system::error_code error;
  port_.open(command_.device, error);
  if (!error) {
    set_up(port_, error);
  }
  if (error) {
    PeerReport::refused(error.message());
    return 1;
  }
  // The read is armed before ready goes out, so bytes sent in answer to that line find a read
  // already pending.
  read_next();
  PeerReport::ready();
  if (command_.row == PeerRow::tx) {
    PeerReport::start(MonotonicClock::now_ns());
    write_next();
  }
  // Returns once nothing is pending, which happens after on_read has met an error and closed the
  // port.
  io_.run();
  return 0;
}

int AsioPeer::run_ports() {
  for (const std::string& device : command_.devices) {
    // Each Port has its own allocation because its pending read keeps a reference to it and to its
    // buffer; growing ports_ moves only the pointers.
    auto p = std::make_unique<Port>(io_);
    // Taken before the push, so the first device gets 0 and the indexes match the window's port
    // numbers.
    p->index = ports_.size();
    boost::system::error_code error;
    p->port.open(device, error);
    if (!error) {
      set_up(p->port, error);
    }
    if (error) {
      PeerReport::refused(device + ": " + error.message());
      return 1;
    }
    ports_.push_back(std::move(p));
  }
  for (auto& p : ports_) {
    read_next(*p);
  }
  PeerReport::ready();
  while (!window_.over()) {
    const int timeout = window_.timeout_ms();
    if (timeout < 0) {
      // No phase has an end time yet, so wait for one handler, then let the window look again.
      io_.run_one();
    } else {
      // Unlike run_one, run_for goes on running handlers until the time is up, so a single call
      // can span a whole phase.
      io_.run_for(std::chrono::milliseconds(timeout));
    }
    window_.advance();
  }
  return 0;
}

void AsioPeer::read_next(Port& p) {
  p.port.async_read_some(boost::asio::buffer(p.buffer),
                         [this, &p](const boost::system::error_code& error, std::size_t count) {
                           if (error) {
                             PeerReport::error("read: " + error.message());
                             return;
                           }
                           // The block is counted before the next read is armed, because that read
                           // reuses the same buffer.
                           window_.delivered(p.index, count);
                           read_next(p);
                         });
}

void AsioPeer::read_next() {
  port_.async_read_some(
      boost::asio::buffer(buffer_),
      [this](const boost::system::error_code& error, std::size_t count) { on_read(error, count); });
}

void AsioPeer::on_read(const boost::system::error_code& error, std::size_t count) {
  // Stamped before anything else, so the handling below does not add to the reported time.
  const std::int64_t now = MonotonicClock::now_ns();
  if (error) {
    // In the hangup row a failed read is the awaited result; elsewhere it is an error.
    if (command_.row == PeerRow::hangup) {
      PeerReport::hangup(now, "read completed with: " + error.message());
    } else {
      PeerReport::error("read: " + error.message());
    }
    boost::system::error_code ignored;
    // Cancelling the timer and closing the port complete what is still pending, which lets
    // io_.run() return.
    quiet_.cancel();
    port_.close(ignored);
    return;
  }
  switch (command_.row) {
    case PeerRow::rx:
      for (std::size_t i = 0; i < count; ++i) {
        sum_ += buffer_[i];
      }
      received_ += count;
      // True just for the chunk that crosses the total. With 10000 bytes asked, going from 8192 to
      // 10240 reports, because 10240 - 2048 is below 10000; the next chunk fails the second test.
      if (received_ >= command_.bytes && received_ - count < command_.bytes) {
        PeerReport::done(now, sum_);
      }
      break;
    case PeerRow::delay:
      // Asio has no inter-byte time-out: a timer restarted by every chunk stands in for it.
      pending_burst_ += count;
      // Setting a new expiry cancels the wait in progress, whose handler then gets an error and
      // does nothing.
      quiet_.expires_after(std::chrono::milliseconds(PeerCommand::interval_ms));
      quiet_.async_wait([this](const boost::system::error_code& e) { on_quiet(e); });
      break;
    default:
      break;
  }
  read_next();
}

void AsioPeer::on_quiet(const boost::system::error_code& error) {
  // A wait that had already expired can no longer be cancelled: it reports the newer chunk as
  // well, and the wait started for that chunk then finds a count of zero.
  if (error || pending_burst_ == 0) {
    return;  // restarted by a later chunk, or cancelled
  }
  PeerReport::received(pending_burst_, MonotonicClock::now_ns());
  pending_burst_ = 0;
}

// One block in flight at a time, as Asio requires of a stream: the next goes when the previous
// is out. Blocks carry the far end's pattern so it can check the bytes.
void AsioPeer::write_next() {
  if (sent_ >= command_.bytes) {
    return;
  }
  // The last block may be shorter: 5000 bytes in blocks of 2048 go out as 2048, 2048 and 904.
  const std::size_t n = std::min(command_.block, command_.bytes - sent_);
  // The block is a member because async_write refers to its memory until the handler runs.
  block_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The pattern follows the position in the whole stream, not in the block: a block starting at
    // byte 2048 begins with 2048 % 251 = 40.
    block_[i] = static_cast<char>((sent_ + i) % 251);
  }
  boost::asio::async_write(port_, boost::asio::buffer(block_),
                           [this](const boost::system::error_code& error, std::size_t count) {
                             if (error) {
                               PeerReport::error("write: " + error.message());
                               return;
                             }
                             sent_ += count;
                             write_next();
                           });
}

}  // namespace bench
