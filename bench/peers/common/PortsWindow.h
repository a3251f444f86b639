// The measured window of the ports row, as every C++ peer keeps it (pyserial_peer.py keeps the
// same phases): idle until the first byte reaches a handler, then a warm-up that lets every port
// get under way, then the window itself, whose figures it reports (PeerReport::ports). The CPU
// time is the process's own clock, so it counts every thread the library runs, also its own.
//
// One thread: the one that runs the peer's event loop and its handlers. A handler calls
// delivered(); the loop calls advance() after each wait or batch of handlers, and waits at most
// timeout_ms() so that a phase ends on time. A port that delivers nothing in the window (its
// reader gave up, or the loop starved it) makes the window end in an error report instead of
// figures: the others' total would pass for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class PortsWindow {
 public:
  // `ports` ports, numbered from 0 in command-line order.
  PortsWindow(int seconds, std::size_t ports) : seconds_(seconds), port_bytes_(ports, 0) {}

  // What a handler does with each block port `port` delivered: the same work in every peer.
  void delivered(std::size_t port, std::size_t count) {
    bytes_ += count;
    ++calls_;
    port_bytes_[port] += count;
    if (phase_ == Phase::idle) {
      first_byte();
    }
  }

  // Ends the phase whose time is up; writes the report when the window closes.
  void advance();

  // Milliseconds until the current phase ends (at least 1), or -1 while the phase waits for
  // bytes (before the first) or for nothing (after the window).
  int timeout_ms() const;

  bool over() const { return phase_ == Phase::over; }

  // The process's CPU time (all threads) and its threads now.
  static std::int64_t process_cpu_ns();
  static int process_threads();

 private:
  enum class Phase { idle, warm_up, window, over };

  void first_byte();

  int seconds_;
  Phase phase_ = Phase::idle;
  std::uint64_t bytes_ = 0;
  std::int64_t phase_end_ns_ = 0;
  std::uint64_t bytes_at_start_ = 0;
  std::uint64_t calls_ = 0;
  std::uint64_t calls_at_start_ = 0;
  std::int64_t start_ns_ = 0;
  std::int64_t cpu_at_start_ns_ = 0;
  int threads_at_start_ = 0;
  // Per port, the bytes so far; at the window's start, the ports' counts then.
  std::vector<std::uint64_t> port_bytes_;
  std::vector<std::uint64_t> port_bytes_at_start_;
};

}  // namespace bench
