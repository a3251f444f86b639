// The system's requests to end the program become WM_QUIT on the main thread's queue, and the
// request is remembered for the exit status. A program of its own: a request is aimed at the
// whole process, and a thread another test left behind (with the requests not blocked) would
// take it and end the process instead.
#include <vcl/TQuitOnTermination.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/wait_until.h"
#include "common/watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// True once WM_QUIT reached the calling thread's queue, within 10 s.
bool QuitArrives() {
  return quorvant::test::wait_until(
      [] {
        MSG Message{};
        while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
          if (Message.message == WM_QUIT) {
            return true;
          }
        }
        return false;
      },
      10s,
      [](std::chrono::milliseconds Left) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(Left.count(), 100)),
                                  QS_ALLINPUT);
      });
}

struct TRequestRow {
  const char* Name;
  int Signal;
};

class QuitOnTermination : public ::testing::TestWithParam<TRequestRow> {};

TEST_P(QuitOnTermination, ARequestAsksTheMainLoopToQuitAndGivesItsExitStatus) {
  // Made before the watchdog's thread, which then leaves the requests to it as every later
  // thread must.
  const TQuitOnTermination Quit;
  quorvant::test::Watchdog Watchdog{60s, "quit on termination test"};
  EXPECT_FALSE(Quit.Requested());
  EXPECT_EQ(Quit.RequestExitStatus(), 0);

  ASSERT_EQ(kill(getpid(), GetParam().Signal), 0);
  EXPECT_TRUE(QuitArrives());
  EXPECT_TRUE(Quit.Requested());
  EXPECT_EQ(Quit.RequestExitStatus(), 128 + GetParam().Signal);
}

INSTANTIATE_TEST_SUITE_P(Requests, QuitOnTermination,
                         ::testing::Values(TRequestRow{"Interrupt", SIGINT},
                                           TRequestRow{"Terminate", SIGTERM}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
