// Timers as only our layer can show them: when the next tick is due (what the VCL layer's pump
// reads to wake Qt's loop), and SetTimer failing on demand.
#include <windows.h>
#include <win32ext/message_pump.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"
#include "support/win32_test.h"

namespace {

using TimerTest = quorvant::test::TimerFixture<quorvant::test::Win32Test>;

// After many unserved intervals, the next tick counts from the one just taken.
TEST_F(TimerTest, TheNextTickCountsFromTheOneTaken) {
  quorvant::test::Watchdog watchdog;
  let_ten_intervals_pass();
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  const auto next = win32ext::next_timer_due();
  ASSERT_TRUE(next.has_value());
  EXPECT_GT(next->count(), 0) << "the next tick counts from the one just taken";
  EXPECT_LE(next->count(), 100);
  KillTimer(hwnd_, 1);
}

TEST_F(TimerTest, ATickLeftPendingIsDueNow) {
  quorvant::test::Watchdog watchdog;
  SetTimer(hwnd_, 1, 10, nullptr);
  wait_for_tick();
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(win32ext::next_timer_due(), std::chrono::milliseconds(0));
  KillTimer(hwnd_, 1);
}

TEST_F(TimerTest, NoTickIsDueOnceTheTimerIsKilledOrItsWindowDestroyed) {
  quorvant::test::Watchdog watchdog;
  SetTimer(hwnd_, 1, 10, nullptr);
  wait_for_tick();
  EXPECT_TRUE(KillTimer(hwnd_, 1));
  EXPECT_FALSE(win32ext::next_timer_due().has_value());
  SetTimer(hwnd_, 1, 10, nullptr);
  ASSERT_TRUE(win32ext::next_timer_due().has_value());
  DestroyWindow(hwnd_);
  EXPECT_FALSE(win32ext::next_timer_due().has_value());
}

TEST_F(TimerTest, SetTimerFailsOnDemand) {
  win32ext::fail_next("SetTimer", ERROR_NOT_ENOUGH_QUOTA);
  SetLastError(0);
  EXPECT_EQ(SetTimer(hwnd_, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_FALSE(win32ext::next_timer_due().has_value());
}

}  // namespace
