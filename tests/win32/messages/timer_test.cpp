#include <windows.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"

namespace {

constexpr UINT kData = WM_USER + 3;

using TimerTest = quorvant::test::TimerFixture<::testing::Test>;

TEST_F(TimerTest, TickCarriesTheWindowAndTheId) {
  quorvant::test::Watchdog watchdog;
  ASSERT_EQ(SetTimer(hwnd_, 7, 10, nullptr), 7u);
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, hwnd_);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_TRUE(KillTimer(hwnd_, 7));
}

// Data posted while a tick is already due is still handled first.
TEST_F(TimerTest, APostedMessageIsNeverOvertakenByATick) {
  quorvant::test::Watchdog watchdog;
  ASSERT_NE(SetTimer(hwnd_, 1, 10, nullptr), 0u);
  wait_for_tick();
  // The tick was due before either post, so plain arrival order would put it first. It must come
  // third.
  ASSERT_TRUE(PostMessageA(hwnd_, kData, 1, 0));
  ASSERT_TRUE(PostMessageA(hwnd_, kData, 2, 0));
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kData);
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kData);
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_TIMER);
  KillTimer(hwnd_, 1);
}

// Many intervals pass unserved: one tick waits, not one per interval. (The interval is long
// enough that a loaded machine does not reach the next tick between the two looks.)
TEST_F(TimerTest, TicksDoNotPileUp) {
  quorvant::test::Watchdog watchdog;
  let_ten_intervals_pass();
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  KillTimer(hwnd_, 1);
}

TEST_F(TimerTest, NoRemoveLeavesTheTickPending) {
  quorvant::test::Watchdog watchdog;
  SetTimer(hwnd_, 1, 10, nullptr);
  wait_for_tick();
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  KillTimer(hwnd_, 1);
}

TEST_F(TimerTest, KillTimerDropsAPendingTick) {
  quorvant::test::Watchdog watchdog;
  SetTimer(hwnd_, 1, 10, nullptr);
  wait_for_tick();
  EXPECT_TRUE(KillTimer(hwnd_, 1));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  SetLastError(0);
  EXPECT_FALSE(KillTimer(hwnd_, 1));
}

TEST_F(TimerTest, DestroyingTheWindowEndsItsTimers) {
  SetTimer(hwnd_, 1, 10, nullptr);
  DestroyWindow(hwnd_);
  SetLastError(0);
  EXPECT_EQ(SetTimer(hwnd_, 1, 10, nullptr), 0u);
  // SetTimer's documentation names no error for a window that does not exist: our layer (as
  // Windows' window functions) reports ERROR_INVALID_WINDOW_HANDLE, Wine ERROR_INVALID_HANDLE.
  EXPECT_TRUE(GetLastError() == ERROR_INVALID_WINDOW_HANDLE ||
              GetLastError() == ERROR_INVALID_HANDLE)
      << GetLastError();
}

// Each timer has its own pending tick; the one due first goes first.
TEST_F(TimerTest, TwoTimersTickIndependently) {
  quorvant::test::Watchdog watchdog;
  SetTimer(hwnd_, 1, 100, nullptr);
  SetTimer(hwnd_, 2, 300, nullptr);
  // By now both timers are due, the first since 100 ms and the second since 300 ms. Taking the
  // first rearms it about 100 ms ahead, so the next peek finds the second and the third finds
  // nothing.
  Sleep(1000);
  MSG first{};
  MSG second{};
  ASSERT_TRUE(PeekMessageA(&first, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&second, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(first.wParam, 1u);
  EXPECT_EQ(second.wParam, 2u);
  MSG none;
  EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PM_REMOVE));
  KillTimer(hwnd_, 1);
  KillTimer(hwnd_, 2);
}

// A timer procedure receives no caller context, so the count is global and the test resets it
// before use.
int g_proc_calls = 0;
void CALLBACK count_tick(HWND, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER)
    ++g_proc_calls;
}

TEST_F(TimerTest, AThreadTimerWithAProcedure) {
  quorvant::test::Watchdog watchdog;
  g_proc_calls = 0;
  // Without a window the id argument is not used to name the timer. The returned id is the one
  // that ticks carry and that KillTimer needs.
  const UINT_PTR id = SetTimer(nullptr, 0, 10, count_tick);
  ASSERT_NE(id, 0u);
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, id);
  // The message has no window to go to; dispatching calls the procedure given to SetTimer.
  DispatchMessageA(&msg);
  EXPECT_EQ(g_proc_calls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

}  // namespace
