#include <windows.h>
#include <win32ext.h>

#include <gtest/gtest.h>

#include "support/watchdog.h"

namespace {

// The clock runs on across 2^32: read modulo 2^32, the difference of two readings is the time
// between them, also when the second has wrapped past zero.
TEST(Clock, WrapsAt32BitsAndDifferencesStayRight) {
  quorvant::test::Watchdog watchdog;
  win32ext::set_time_origin(0xFFFFFFFFu - 20);
  const DWORD start = timeGetTime();
  EXPECT_GE(start, 0xFFFFFFFFu - 40);
  DWORD now = start;
  while (now >= start) {
    Sleep(5);
    now = timeGetTime();
  }
  EXPECT_LT(now, 1000u) << "wrapped to a small value";
  EXPECT_GE(static_cast<DWORD>(now - start), 21u);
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
