// The clocks as only our layer can show them: their origin moved to a chosen value (the wrap at
// 2^32 reached in a test), and the debug output's sink.
#include <windows.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"

namespace {

// The clock runs on across 2^32: read modulo 2^32, the difference of two readings is the time
// between them, also when the second has wrapped past zero.
TEST(Clock, WrapsAt32BitsAndDifferencesStayRight) {
  quorvant::test::Watchdog watchdog;
  constexpr DWORD kOrigin = 0xFFFFFF00u;  // 256 ms before the wrap
  win32ext::set_time_origin(kOrigin);
  const DWORD start = timeGetTime();
  ASSERT_GE(start, kOrigin);
  DWORD now = start;
  while (now >= start) {
    Sleep(5);
    now = timeGetTime();
  }
  EXPECT_LT(now, 5000u) << "wrapped to a small value";
  const DWORD elapsed = now - start;  // modulo 2^32, as a caller of the clock computes it
  EXPECT_GE(elapsed, 0xFFFFFFFFu - start + 1);
  EXPECT_LT(elapsed, 10000u);
  win32ext::set_time_origin(0);
}

TEST(Clock, OriginIsWhereTheClockReadsNow) {
  win32ext::set_time_origin(1000000);
  const DWORD now = timeGetTime();
  EXPECT_GE(now, 1000000u);
  EXPECT_LT(now, 1000000u + 1000);
}

TEST(Clock, NeverGoesBack) {
  win32ext::set_time_origin(5);
  DWORD previous = timeGetTime();
  for (int i = 0; i < 100000; ++i) {
    const DWORD now = timeGetTime();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

// The tick count is the same clock read at the system timer's resolution: from any origin,
// including the one just before the wrap, it trails timeGetTime by at most a few ticks of the
// timer (never runs ahead), and it moves on.
class TickCount : public ::testing::TestWithParam<DWORD> {
 protected:
  void TearDown() override { win32ext::set_time_origin(0); }
};

TEST_P(TickCount, TrailsTheFineClockByLessThanATickAndMovesOn) {
  quorvant::test::Watchdog watchdog;
  win32ext::set_time_origin(GetParam());
  const DWORD ticks = GetTickCount();
  const DWORD fine = timeGetTime();
  // Modulo 2^32: a tick count ahead of the fine clock would read as a lag near 2^32.
  EXPECT_LE(static_cast<DWORD>(fine - ticks), 100u)
      << "fine " << fine << ", ticks " << ticks << " from origin " << GetParam();
  DWORD now = ticks;
  while (now == ticks) {
    Sleep(5);
    now = GetTickCount();
  }
  EXPECT_LT(static_cast<DWORD>(now - ticks), 5000u);
}

INSTANTIATE_TEST_SUITE_P(Origins, TickCount, ::testing::Values(0u, 1000000u, 0xFFFFFFF0u));

TEST(DebugOutput, ReachesTheSinkUnchanged) {
  win32ext::clear_debug_output();
  OutputDebugStringA("Time to Exit");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("50% \r\n");
  EXPECT_EQ(win32ext::debug_output(), "Time to Exit50% \r\n");
  win32ext::clear_debug_output();
  EXPECT_EQ(win32ext::debug_output(), "");
}

}  // namespace
