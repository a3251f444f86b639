// TTimer on Win32 timers, driven by a plain Win32 loop: when the next tick is due, which only the
// POSIX layer tells (win32ext::next_timer_due; Windows has no such question).
#include <vcl/ExtCtrls.h>
#include <vcl/SysUtils.h>

#include <windows.h>
#include <win32ext/message_pump.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "common/message_pump.h"

namespace {

using namespace std::chrono_literals;

// Checks whether a timer has a Win32 timer pending and how long its next tick is away, by changing
// the interval, handler and enabled state and then asking next_timer_due. An empty answer means
// nothing is pending, so each case needs the earlier ones to leave no timer running. Only the
// first case pumps messages; the others read the remaining time instead of waiting for a tick.
class TimerDueTest : public ::testing::Test {
 protected:
  quorvant::test::Watchdog Watchdog{60s, "timer test"};
};

// No pending timer becomes the largest duration, so an upper-bound check fails if the timer has
// vanished.
std::chrono::milliseconds NextDue() {
  const auto Due = win32ext::next_timer_due();
  return Due ? *Due : std::chrono::milliseconds::max();
}

TEST_F(TimerDueTest, TicksRaiseOnTimerWhileEnabled) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(20);
  Timer.SetOnTimer([&](TObject* Sender) {
    EXPECT_EQ(Sender, &Timer);
    // Disabling inside the third tick keeps the count at 3, which the equality test below relies
    // on.
    if (++Ticks == 3) {
      Timer.SetEnabled(false);
    }
  });
  EXPECT_TRUE(quorvant::test::pump_until([&] { return Ticks == 3; }));
  EXPECT_EQ(win32ext::next_timer_due(), std::nullopt) << "disabled: no Win32 timer left";
}

TEST_F(TimerDueTest, EnablingARunningTimerDoesNotRestartItsInterval) {
  TTimer Timer(nullptr);
  Timer.SetInterval(10000);
  Timer.SetOnTimer([](TObject*) {});
  ASSERT_TRUE(Timer.Enabled());
  // Leaves at most about 9950 ms, so a restart to 10000 ms would show.
  Sleep(50);
  const auto Before = NextDue();
  ASSERT_LT(Before, 10000ms);
  Timer.SetEnabled(true);
  EXPECT_LE(NextDue(), Before) << "a restart would have pushed the tick back to 10 s";
  // Assigning the handler again does not restart it either.
  Timer.SetOnTimer([](TObject*) {});
  EXPECT_LE(NextDue(), Before);
}

TEST_F(TimerDueTest, ANewIntervalOrAnOffOnCycleStartsTheIntervalAnew) {
  TTimer Timer(nullptr);
  Timer.SetInterval(10000);
  Timer.SetOnTimer([](TObject*) {});
  Sleep(50);
  const auto Before = NextDue();
  Timer.SetEnabled(false);
  EXPECT_EQ(win32ext::next_timer_due(), std::nullopt);
  Timer.SetEnabled(true);
  EXPECT_GT(NextDue(), Before);
  Timer.SetInterval(20000);
  // More than 10000 ms can't remain from the old interval.
  EXPECT_GT(NextDue(), 10000ms);
}

TEST_F(TimerDueTest, NoWin32TimerRunsWithoutAHandlerOrWithIntervalZero) {
  TTimer Timer(nullptr);
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_EQ(Timer.Interval(), 1000u);
  EXPECT_EQ(win32ext::next_timer_due(), std::nullopt) << "no OnTimer yet";
  Timer.SetOnTimer([](TObject*) {});
  EXPECT_NE(win32ext::next_timer_due(), std::nullopt);
  // Handler and Enabled stay set, so the zero interval alone stops it.
  Timer.SetInterval(0);
  EXPECT_EQ(win32ext::next_timer_due(), std::nullopt);
}

TEST_F(TimerDueTest, FreeingATimerStopsIt) {
  auto* Timer = new TTimer(nullptr);
  Timer->SetOnTimer([](TObject*) {});
  EXPECT_NE(win32ext::next_timer_due(), std::nullopt);
  FreeAndNil(Timer);
  EXPECT_EQ(win32ext::next_timer_due(), std::nullopt);
}

}  // namespace
