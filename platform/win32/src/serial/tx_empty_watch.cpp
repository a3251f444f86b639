/*
 * Estimates when a device's output queue will have drained: saw() schedules the next look and
 * take_due() hands it out once.
 */
#include "serial/tx_empty_watch.h"

#include <algorithm>

namespace win32::serial {

bool TxEmptyWatch::saw(std::size_t queued, Clock::time_point now, bool again, DWORD baud_rate) {
  if (queued == 0) {
    delay_ = Millis(0);
    return true;
  }
  // 96 bytes at 9600 baud give 100 ms; a zero rate counts as 1 to avoid dividing by zero.
  const auto line_time =
      Millis(static_cast<long long>(queued) * 10'000 / std::max<DWORD>(baud_rate, 1));
  Millis delay = std::clamp(line_time, Millis(5), Millis(1000));
  if (again && queued >= queued_)
    delay = std::min(Millis(1000), delay_ * 2);
  queued_ = queued;
  delay_ = std::max(delay, Millis(5));
  next_ = now + delay_;
  return false;
}

bool TxEmptyWatch::take_due(Clock::time_point now) {
  if (!next_ || now < *next_)
    return false;
  next_.reset();
  return true;
}

}  // namespace win32::serial
