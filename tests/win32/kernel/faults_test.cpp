#include <windows.h>
#include <win32ext.h>

#include <gtest/gtest.h>

#include "support/win32_test.h"

namespace {

using FaultsTest = quorvant::test::Win32Test;

HANDLE new_event() {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TEST_F(FaultsTest, NextCallFailsWithTheChosenErrorThenCallsSucceed) {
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

INSTANTIATE_TEST_SUITE_P(Rows, FaultPatterns,
                         ::testing::Values(Pattern{1, 0, {true, false}},
                                           Pattern{2, 0, {true, true, false}},
                                           Pattern{1, 1, {false, true, false}},
                                           Pattern{2, 2, {false, false, true, true, false}},
                                           Pattern{0, 0, {false}}));

TEST_F(FaultsTest, ClearFaultsDisarms) {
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

}  // namespace
