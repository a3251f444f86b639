/*
 * Carries the measurement through its phases by comparing the clock with phase_end_ns_. Totals run
 * from the first byte on; the figures are their differences from a snapshot taken when the window
 * opens. Phases end only when the loop calls advance(), so the report gives the time that really
 * passed, not the nominal seconds.
 */
#include "PortsWindow.h"

#include "MonotonicClock.h"
#include "PeerReport.h"
#include "PeerCommand.h"
#include "ProcessTasks.h"

#include <time.h>

#include <string>

namespace bench {

void PortsWindow::first_byte() {
  const std::int64_t now = MonotonicClock::now_ns();
  PeerReport::streaming(now);
  phase_ = Phase::warm_up;
  phase_end_ns_ = now + std::int64_t{PeerCommand::warm_up_ms} * 1'000'000;
}

void PortsWindow::advance() {
  if (phase_ != Phase::warm_up && phase_ != Phase::window) {
    return;
  }
  const std::int64_t now = MonotonicClock::now_ns();
  if (now < phase_end_ns_) {
    return;
  }
  if (phase_ == Phase::warm_up) {
    phase_ = Phase::window;
    bytes_at_start_ = bytes_;
    calls_at_start_ = calls_;
    port_bytes_at_start_ = port_bytes_;
    threads_at_start_ = process_threads();
    // The CPU and wall clocks are read last, so listing the threads is not charged to the window.
    cpu_at_start_ns_ = process_cpu_ns();
    start_ns_ = MonotonicClock::now_ns();
    phase_end_ns_ = start_ns_ + std::int64_t{seconds_} * 1'000'000'000;
    return;
  }
  // Read before the per-port check and the thread listing, which would otherwise count as the
  // peer's work.
  const std::int64_t cpu = process_cpu_ns() - cpu_at_start_ns_;
  phase_ = Phase::over;
  std::size_t silent = 0;
  for (std::size_t i = 0; i < port_bytes_.size(); ++i) {
    silent += port_bytes_[i] == port_bytes_at_start_[i] ? 1 : 0;
  }
  if (silent != 0) {
    PeerReport::error(std::to_string(silent) + " of " + std::to_string(port_bytes_.size()) +
                      " ports delivered nothing in the window");
    // The phase is already over here, so the caller's loop still ends, without figures.
    return;
  }
  PeerReport::ports(bytes_ - bytes_at_start_, now - start_ns_, cpu, process_threads(),
                    calls_ - calls_at_start_, threads_at_start_);
}

int PortsWindow::timeout_ms() const {
  if (phase_ != Phase::warm_up && phase_ != Phase::window) {
    return -1;
  }
  const std::int64_t left = phase_end_ns_ - MonotonicClock::now_ns();
  // Rounded up so that a wait does not end just short of the phase: 1.5 ms left gives 2.
  return left <= 0 ? 1 : static_cast<int>(left / 1'000'000) + 1;
}

std::int64_t PortsWindow::process_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int PortsWindow::process_threads() {
  return static_cast<int>(process_tasks("self").size());
}

}  // namespace bench
