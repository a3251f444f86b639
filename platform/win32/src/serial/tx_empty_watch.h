// When to look at a device's output queue for EV_TXEMPTY. The device cannot say when its queue
// has drained, so the queue is looked at again when it should have gone out at the line rate (ten
// bits a byte), and at growing intervals while it does not shrink (output held by flow control),
// never more often than every 5 ms and never less often than every second.
//
// Given the time and what the queue held; it reads no clock. Used under the engine's lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

#include "serial/device.h"
#include "serial/timeouts.h"

namespace win32::serial {

class TxEmptyWatch {
 public:
  // The device's output queue held `queued` bytes at `now`; `again`: this look is one the watch
  // asked for itself (a queue that has not shrunk since doubles the wait). True when the queue is
  // empty, which is EV_TXEMPTY.
  bool saw(std::size_t queued, Clock::time_point now, bool again, DWORD baud_rate);
  // The next look, while one is wanted.
  std::optional<Clock::time_point> next() const { return next_; }
  // Whether the next look is due at `now`; it is then no longer scheduled.
  bool take_due(Clock::time_point now);
  void stop() { next_.reset(); }

 private:
  std::optional<Clock::time_point> next_;
  std::size_t queued_ = 0;  // the output queue at the last look
  Millis delay_{0};
};

}  // namespace win32::serial
