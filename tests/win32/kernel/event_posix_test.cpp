// Events as only our layer has them: its internal setters, and the names it does not offer.
#include <windows.h>

#include <gtest/gtest.h>

#include "kernel/object.h"
#include "support/win32_test.h"

namespace {

using EventTest = quorvant::test::Win32Test;

TEST_F(EventTest, KernelSetEventIgnoresNullAndStaleHandles) {
  EXPECT_FALSE(win32::kernel::set_event(nullptr));
  EXPECT_FALSE(win32::kernel::reset_event(nullptr));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(win32::kernel::set_event(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(win32::kernel::reset_event(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  // Made inside Win32 calls about to report their own outcome: a miss leaves the last error.
  SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_FALSE(win32::kernel::set_event(event));
  EXPECT_FALSE(win32::kernel::reset_event(event));
  EXPECT_EQ(win32::kernel::lookup(event), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(EventTest, NamedEventsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
