/*
 * Faults are armed by Win32 function name, and the calls that follow show which of them take the
 * fault and what they report. Event creation covers the chosen error, the count and skip, and
 * disarming; the wait tests run each case once per wait function, for failures and for forced
 * return values. An arming is used up by later calls of the named function, so each test arms
 * first and then makes its calls in a fixed order.
 */
#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/watchdog.h"
#include "support/win32_test.h"

namespace {

using FaultsTest = quorvant::test::Win32Test;

// Manual-reset and unsignalled, so a wait on it can only time out or block. It goes through
// CreateEventA and so takes a fault armed under that name.
HANDLE new_event() {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TEST_F(FaultsTest, NextCallFailsWithTheChosenErrorThenCallsSucceed) {
  // With count and skip left out, one call fails and none is skipped first.
  win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_QUOTA);
  SetLastError(0);
  EXPECT_EQ(new_event(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  HANDLE event = new_event();
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

struct Pattern {
  int count;
  // Calls let through before the failures begin: count 2 and skip 2 give success for calls 0 and
  // 1, failure for 2 and 3, then success.
  int skip;
  std::vector<bool> fails;  // outcome of the calls in order
};

class FaultPatterns : public quorvant::test::Win32Test,
                      public ::testing::WithParamInterface<Pattern> {};

TEST_P(FaultPatterns, CountAndSkipChooseTheFailingCalls) {
  const Pattern& p = GetParam();
  win32ext::fail_next("CreateEventA", ERROR_OUTOFMEMORY, p.count, p.skip);
  for (std::size_t i = 0; i < p.fails.size(); ++i) {
    HANDLE event = new_event();
    EXPECT_EQ(event == nullptr, p.fails[i]) << "call " << i;
    if (event)
      CloseHandle(event);
  }
}

// Each row ends with a call that succeeds, which shows the fault is spent; a count of 0 arms
// nothing.
INSTANTIATE_TEST_SUITE_P(Rows, FaultPatterns,
                         ::testing::Values(Pattern{1, 0, {true, false}},
                                           Pattern{2, 0, {true, true, false}},
                                           Pattern{1, 1, {false, true, false}},
                                           Pattern{2, 2, {false, false, true, true, false}},
                                           Pattern{0, 0, {false}}));

TEST_F(FaultsTest, ClearFaultsDisarms) {
  // A count above one, so that using up a single failure would not pass for disarming.
  win32ext::fail_next("CreateEventA", ERROR_OUTOFMEMORY, 5);
  win32ext::clear_faults();
  HANDLE event = new_event();
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

TEST_F(FaultsTest, AFaultForOneFunctionLeavesOthersAlone) {
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  HANDLE event = new_event();
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

// ---- The waits -------------------------------------------------------------------------------
// Each wait is made on an event nothing signals, so a wait that ignored its fault would hang (and
// the watchdog end the test) or, with no time to wait, report WAIT_TIMEOUT.
struct WaitRow {
  const char* name;  // the Win32 name the fault is armed under
  DWORD (*wait)(HANDLE event, DWORD milliseconds);
};

const WaitRow WaitRows[] = {
    {"WaitForSingleObject",
     [](HANDLE event, DWORD milliseconds) { return WaitForSingleObject(event, milliseconds); }},
    {"WaitForMultipleObjects",
     [](HANDLE event, DWORD milliseconds) {
       const HANDLE handles[] = {event, event};
       return WaitForMultipleObjects(2, handles, FALSE, milliseconds);
     }},
    {"MsgWaitForMultipleObjects",
     [](HANDLE event, DWORD milliseconds) {
       // QS_ALLINPUT also ends the wait on queued input, so a WAIT_TIMEOUT here needs an empty
       // message queue.
       return MsgWaitForMultipleObjects(1, &event, FALSE, milliseconds, QS_ALLINPUT);
     }},
};

class WaitFaults : public quorvant::test::Win32Test, public ::testing::WithParamInterface<WaitRow> {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    event_ = new_event();
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    CloseHandle(event_);
    Win32Test::TearDown();
  }
  DWORD wait(DWORD milliseconds) const { return GetParam().wait(event_, milliseconds); }

  // A member, so it already runs during SetUp() and covers the INFINITE waits of every test.
  quorvant::test::Watchdog watchdog_;
  HANDLE event_ = nullptr;
};

TEST_P(WaitFaults, AFailureReturnsWaitFailedWithTheErrorThenWaitsWork) {
  win32ext::fail_next(GetParam().name, ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(wait(INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(wait(0), WAIT_TIMEOUT);
}

TEST_P(WaitFaults, AnArmedValueIsReturnedAtOnceAfterTheSkippedCalls) {
  // Count 2, skip 1: the first wait is real, the second and third return the value, the fourth is
  // real again.
  win32ext::return_next(GetParam().name, WAIT_ABANDONED_0, 2, 1);
  SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(wait(0), WAIT_TIMEOUT);  // skipped: a real wait
  EXPECT_EQ(wait(INFINITE), WAIT_ABANDONED_0);
  EXPECT_EQ(wait(INFINITE), WAIT_ABANDONED_0);
  // A forced return value leaves the last error as it was, unlike fail_next.
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(wait(0), WAIT_TIMEOUT);
}

TEST_P(WaitFaults, TheLatestArmingOfAFunctionReplacesTheEarlier) {
  win32ext::fail_next(GetParam().name, ERROR_NOT_ENOUGH_MEMORY, 3);
  win32ext::return_next(GetParam().name, WAIT_TIMEOUT);
  // An INFINITE wait cannot time out by itself, so this result comes from the second arming.
  EXPECT_EQ(wait(INFINITE), WAIT_TIMEOUT);
  // Had the three earlier failures stayed queued behind it, this would be WAIT_FAILED.
  EXPECT_EQ(wait(0), WAIT_TIMEOUT);
  win32ext::return_next(GetParam().name, WAIT_TIMEOUT, 3);
  win32ext::fail_next(GetParam().name, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(wait(INFINITE), WAIT_FAILED);
  EXPECT_EQ(wait(0), WAIT_TIMEOUT);
}

// WaitForSingleObject is not a WaitForMultipleObjects of one handle as far as faults go: a
// fault of one wait is taken only by that wait, and the others' calls do not count as skips.
TEST_P(WaitFaults, OnlyTheNamedWaitTakesTheFault) {
  win32ext::return_next(GetParam().name, WAIT_ABANDONED_0);
  for (const WaitRow& other : WaitRows) {
    // Compared as strings, since the names are char pointers.
    if (std::string(other.name) != GetParam().name) {
      EXPECT_EQ(other.wait(event_, 0), WAIT_TIMEOUT) << other.name;
    }
  }
  EXPECT_EQ(wait(INFINITE), WAIT_ABANDONED_0);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitFaults, ::testing::ValuesIn(WaitRows),
                         [](const ::testing::TestParamInfo<WaitRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
