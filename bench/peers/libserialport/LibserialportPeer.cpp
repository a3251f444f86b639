/*
 * Plays one benchmark row through libserialport's C interface and reports times and totals through
 * PeerReport. start() opens and configures either the single device or, for the ports row, a list
 * of devices joined to one event set; run() may follow only if it returned true, and then picks
 * the loop for the row. The single-port loops block in the library with no deadline, except for
 * the gap between the chunks of a burst. Port handles and the event set belong to the object, and
 * its destructor also cleans up after a start() that stopped halfway.
 */
#include "LibserialportPeer.h"

#include "MonotonicClock.h"
#include "PeerReport.h"
#include "PortsWindow.h"

#include <libserialport.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace bench {

namespace {

// Call this right after the failing library call, since the message describes the latest error.
// The library allocates the text, so it is copied into a string before being freed.
std::string last_error() {
  char* message = sp_last_error_message();
  std::string text = message != nullptr ? message : "unknown error";
  sp_free_error_message(message);
  return text;
}

}  // namespace

LibserialportPeer::LibserialportPeer(PeerCommand command) : command_(std::move(command)) {}

LibserialportPeer::~LibserialportPeer() {
  // A port can exist without being open, when sp_open failed, so open_ is tracked apart from
  // port_. Closing comes before freeing, because freeing releases the handle that closing needs.
  if (open_) {
    sp_close(port_);
  }
  if (port_ != nullptr) {
    sp_free_port(port_);
  }
  if (events_ != nullptr) {
    sp_free_event_set(events_);
  }
  for (sp_port* port : ports_) {
    sp_close(port);
    sp_free_port(port);
  }
}

bool LibserialportPeer::start() {
  if (command_.row == PeerRow::ports) {
    return start_ports();
  }
  if (sp_get_port_by_name(command_.device.c_str(), &port_) != SP_OK) {
    // Keeps the destructor from freeing a handle that was never obtained.
    port_ = nullptr;
    PeerReport::refused("sp_get_port_by_name: " + last_error());
    return false;
  }
  if (sp_open(port_, SP_MODE_READ_WRITE) != SP_OK) {
    PeerReport::refused("sp_open: " + last_error());
    return false;
  }
  // Set before the line settings, so that a refused setting still leads to a close in the
  // destructor.
  open_ = true;
  // 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control. The chain stops at the first
  // failure, so last_error() describes that one.
  if (sp_set_baudrate(port_, 115200) != SP_OK || sp_set_bits(port_, 8) != SP_OK ||
      sp_set_parity(port_, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port_, 1) != SP_OK ||
      sp_set_flowcontrol(port_, SP_FLOWCONTROL_NONE) != SP_OK) {
    PeerReport::refused("sp_set_*: " + last_error());
    return false;
  }
  return true;
}

bool LibserialportPeer::start_ports() {
  if (sp_new_event_set(&events_) != SP_OK) {
    events_ = nullptr;
    PeerReport::refused("sp_new_event_set: " + last_error());
    return false;
  }
  for (const std::string& device : command_.devices) {
    sp_port* port = nullptr;
    if (sp_get_port_by_name(device.c_str(), &port) != SP_OK) {
      PeerReport::refused("sp_get_port_by_name: " + last_error());
      return false;
    }
    if (sp_open(port, SP_MODE_READ) != SP_OK) {
      // This port is not in ports_ yet, so the destructor would not see it and it is freed here.
      sp_free_port(port);
      PeerReport::refused("sp_open: " + last_error());
      return false;
    }
    // Stored as soon as it is open and before it is configured: a failure below leaves closing and
    // freeing to the destructor, which relies on each entry being open.
    ports_.push_back(port);
    if (sp_set_baudrate(port, 115200) != SP_OK || sp_set_bits(port, 8) != SP_OK ||
        sp_set_parity(port, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port, 1) != SP_OK ||
        sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE) != SP_OK ||
        sp_add_port_events(events_, port, SP_EVENT_RX_READY) != SP_OK) {
      PeerReport::refused("sp_set_*: " + last_error());
      return false;
    }
  }
  return true;
}

// sp_wait says that some port has bytes, not which: every port is asked, without blocking.
void LibserialportPeer::serve_ports() {
  std::array<unsigned char, 2048> buffer{};
  PortsWindow window(command_.seconds, ports_.size());
  while (!window.over()) {
    // A time-out of 0 waits for as long as it takes.
    const int timeout = window.timeout_ms();
    // A negative value from the window means no deadline, which the library spells as 0.
    if (sp_wait(events_, timeout < 0 ? 0 : static_cast<unsigned int>(timeout)) != SP_OK) {
      PeerReport::error("sp_wait: " + last_error());
      return;
    }
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      // One read of at most 2048 bytes per port and round, so a busy port cannot hold up the
      // others; what is left makes the next sp_wait return at once. A result of 0 means this port
      // had nothing.
      const int n = sp_nonblocking_read(ports_[i], buffer.data(), buffer.size());
      if (n < 0) {
        PeerReport::error("sp_nonblocking_read: " + last_error());
        return;
      }
      if (n > 0) {
        window.delivered(i, static_cast<std::size_t>(n));
      }
    }
    // Runs after each round, also one that ended by time-out, so a phase can end with no bytes
    // arriving.
    window.advance();
  }
}

void LibserialportPeer::run() {
  PeerReport::ready();
  switch (command_.row) {
    case PeerRow::ports:
      serve_ports();
      break;
    case PeerRow::rx:
      receive_stream();
      break;
    case PeerRow::tx:
      send_stream();
      break;
    case PeerRow::delay:
      deliver_bursts();
      break;
    case PeerRow::idle:
    case PeerRow::hangup:
      wait_for_hangup();
      break;
  }
}

void LibserialportPeer::receive_stream() {
  std::array<unsigned char, 2048> buffer{};
  std::size_t received = 0;
  std::uint64_t sum = 0;
  while (received < command_.bytes) {
    // A time-out of 0 waits for as long as it takes.
    const int n = sp_blocking_read_next(port_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      PeerReport::error("sp_blocking_read_next: " + last_error());
      return;
    }
    for (int i = 0; i < n; ++i) {
      sum += buffer[static_cast<std::size_t>(i)];
    }
    received += static_cast<std::size_t>(n);
  }
  // The clock is read after the last chunk has been summed, so the summing counts towards the
  // measured time.
  PeerReport::done(MonotonicClock::now_ns(), sum);
}

void LibserialportPeer::send_stream() {
  std::array<unsigned char, 65536> block{};
  PeerReport::start(MonotonicClock::now_ns());
  for (std::size_t sent = 0; sent < command_.bytes; sent += command_.block) {
    // The last block may be short: 5000 bytes in blocks of 2048 go out as 2048, 2048 and 904.
    const std::size_t n = std::min({command_.block, command_.bytes - sent, block.size()});
    for (std::size_t i = 0; i < n; ++i) {
      // The pattern runs on across blocks instead of restarting: the second block of 2048 begins
      // with 2048 % 251 = 40.
      block[i] = static_cast<unsigned char>((sent + i) % 251);
    }
    if (sp_blocking_write(port_, block.data(), n, 0) < 0) {
      PeerReport::error("sp_blocking_write: " + last_error());
      return;
    }
  }
}

// libserialport has no inter-byte time-out either: after the first byte, each further read
// waits at most the interval, and a read that times out ends the burst.
void LibserialportPeer::deliver_bursts() {
  std::array<unsigned char, 2048> buffer{};
  for (;;) {
    int n = sp_blocking_read_next(port_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      PeerReport::error("sp_blocking_read_next: " + last_error());
      return;
    }
    std::size_t burst = static_cast<std::size_t>(n);
    // Chunks of 100 and 28 bytes closer together than the interval count as one burst of 128. An
    // error ends the burst as well, and what had arrived is still reported. The time reported
    // below is read after the closing wait, so it includes that wait.
    while ((n = sp_blocking_read_next(port_, buffer.data(), buffer.size(),
                                      PeerCommand::interval_ms)) > 0) {
      burst += static_cast<std::size_t>(n);
    }
    PeerReport::received(burst, MonotonicClock::now_ns());
  }
}

// Arriving bytes are dropped; only a failing read ends the loop, and the moment after it is
// reported as the hang-up. The idle row uses the same loop simply to sit in a blocked read.
void LibserialportPeer::wait_for_hangup() {
  std::array<unsigned char, 2048> buffer{};
  for (;;) {
    const int n = sp_blocking_read_next(port_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      PeerReport::hangup(MonotonicClock::now_ns(), "sp_blocking_read_next: " + last_error());
      return;
    }
  }
}

}  // namespace bench
