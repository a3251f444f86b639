// Waits as only our layer has them: the subset offers no wait for all of several objects, and it
// refuses a null array of handles (Windows documents no answer for one; Wine reads through it
// and the program dies of the page fault).
#include <windows.h>

#include <gtest/gtest.h>

#include "support/win32_test.h"

namespace {

using WaitTest = quorvant::test::Win32Test;

TEST_F(WaitTest, WaitAllIsNotOffered) {
  HANDLE events[] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                     CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  for (HANDLE event : events)
    CloseHandle(event);
}

TEST_F(WaitTest, ANullArrayIsRefused) {
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
