/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into one 64-bit count.
 */
#include "MonotonicClock.h"

#include <time.h>

namespace bench {

std::int64_t MonotonicClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace bench
