// What a process holds that a leak would grow: open descriptors, threads and the Win32 local
// heap blocks not yet freed. Stress tests take one before and one after and compare.
#pragma once

#include <chrono>
#include <ostream>

namespace stress {

struct ResourceCounts {
  int descriptors = 0;
  int threads = 0;
  long local_blocks = 0;

  static ResourceCounts now();
  // Waits (up to `timeout`) until no count is above `start`'s: a worker thread that has
  // signalled its end may still be leaving the kernel for a moment. Returns the last counts.
  static ResourceCounts settle_to(const ResourceCounts& start, std::chrono::milliseconds timeout);
  bool within(const ResourceCounts& start) const {
    return descriptors <= start.descriptors && threads <= start.threads &&
           local_blocks <= start.local_blocks;
  }
};

std::ostream& operator<<(std::ostream& out, const ResourceCounts& counts);

}  // namespace stress
