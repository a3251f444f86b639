// The clock every process of a side-by-side run reads: CLOCK_MONOTONIC is one clock for the whole
// machine, so a time stamp a peer prints can be compared with the harness's own (Python's
// time.monotonic_ns() reads the same clock).
#pragma once

#include <cstdint>

namespace bench {

class MonotonicClock {
 public:
  static std::int64_t now_ns();
};

}  // namespace bench
