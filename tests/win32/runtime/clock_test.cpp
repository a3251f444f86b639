#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/watchdog.h"

namespace {

// Readings are taken modulo 2^32, as a caller of the clocks computes time between them: the
// clocks count from the system's start and may wrap during a test.
DWORD since(DWORD earlier, DWORD later) {
  return later - earlier;
}

// timeGetTime counts milliseconds: a Sleep of 200 ms takes 200 of them, less at most the
// clock's own resolution (several milliseconds on Windows), and the machine's load adds only
// what the watchdog allows.
TEST(SystemClock, TimeGetTimeCountsMilliseconds) {
  quorvant::test::Watchdog watchdog;
  const DWORD start = timeGetTime();
  const auto steady_start = std::chrono::steady_clock::now();
  Sleep(200);
  const DWORD elapsed = since(start, timeGetTime());
  const auto steady = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - steady_start);
  EXPECT_GE(elapsed, 180u);
  EXPECT_LE(elapsed, static_cast<DWORD>(steady.count()) + 20);
}

TEST(SystemClock, NeverGoesBack) {
  DWORD previous = timeGetTime();
  for (int i = 0; i < 100000; ++i) {
    const DWORD now = timeGetTime();
    ASSERT_LT(since(previous, now), 0x80000000u) << previous << " then " << now;
    previous = now;
  }
}

// Both count the milliseconds since the system started: they read alike, the tick count at the
// system timer's coarser resolution.
TEST(SystemClock, TheTickCountAndTimeGetTimeReadAlike) {
  const DWORD ticks = GetTickCount();
  const DWORD fine = timeGetTime();
  const DWORD apart = std::min(since(ticks, fine), since(fine, ticks));
  EXPECT_LE(apart, 100u) << "ticks " << ticks << ", fine " << fine;
}

}  // namespace
