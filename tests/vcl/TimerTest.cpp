// TTimer on Win32 timers, driven by a plain Win32 loop, on every system (the main thread's Qt pump
// is tested with the forms).
#include <vcl/ExtCtrls.h>
#include <vcl/SysUtils.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "common/message_pump.h"

#include <string>

namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
 protected:
  quorvant::test::Watchdog Watchdog{60s, "timer test"};
};

TEST_F(TimerTest, AnExceptionFromOnTimerGoesToTheDefaultHandlingAndTheTimerGoesOn) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(10);
  Timer.SetOnTimer([&](TObject*) {
    ++Ticks;
    throw Exception("tick failed");
  });
  testing::internal::CaptureStderr();
  const bool Done = quorvant::test::pump_until([&] { return Ticks >= 2; });
  const std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Done);
  EXPECT_NE(Errors.find("tick failed"), std::string::npos) << Errors;
}

}  // namespace
