// The measured window of the ports row, as every C++ peer keeps it (pyserial_peer.py keeps the
// same phases): idle until the first byte reaches a handler, then a warm-up that lets every port
// get under way, then the window itself, whose figures it reports (PeerReport::ports). The CPU
// time is the process's own clock, so it counts every thread the library runs, also its own.
//
// One thread: the one that runs the peer's event loop and its handlers. A handler calls
// delivered(); the loop calls advance() after each wait or batch of handlers, and waits at most
// timeout_ms() so that a phase ends on time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

class PortsWindow {
 public:
  explicit PortsWindow(int seconds) : seconds_(seconds) {}

  // What a handler does with each delivered block: the same work in every peer.
  void delivered(std::size_t count) {
    bytes_ += count;
    ++calls_;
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
};

}  // namespace bench
