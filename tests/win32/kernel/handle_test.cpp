#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/win32_test.h"

namespace {

using HandleTest = quorvant::test::Win32Test;

TEST_F(HandleTest, ClosedHandleFailsEverywhere) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));

  SetLastError(0);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(ResetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HandleTest, HandlesThatNeverExistedFail) {
  for (HANDLE bogus : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7),
                       reinterpret_cast<HANDLE>(0x12345678)}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bogus));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// A stale handle must never reach an object created later: values are not reused.
TEST_F(HandleTest, ValuesAreNeverReused) {
  std::set<HANDLE> seen;
  for (int i = 0; i < 2000; ++i) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(seen.insert(event).second) << "handle value given out twice";
    ASSERT_TRUE(CloseHandle(event));
  }
}

TEST_F(HandleTest, StaleHandleDoesNotTouchALiveObject) {
  HANDLE stale = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(stale));
  HANDLE live = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(SetEvent(stale));
  EXPECT_EQ(WaitForSingleObject(live, 0), WAIT_TIMEOUT);
  CloseHandle(live);
}

}  // namespace
