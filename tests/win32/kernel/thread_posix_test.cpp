// Threads as only our layer can show them: creation failing on demand, and how Win32's priority
// levels reach the OS threads' nice values.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "posix/system.h"
#include "common/watchdog.h"
#include "kernel/thread_routines.h"
#include "support/win32_test.h"

namespace {

using ThreadTest = quorvant::test::Win32Test;
using quorvant::test::return_seven;
using quorvant::test::Shared;
using quorvant::test::wait_for_event;

TEST_F(ThreadTest, CreateThreadFailsOnDemand) {
  Shared shared;
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, return_seven, &shared, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(shared.ran);
}

struct PriorityRow {
  int priority;
  int nice_offset;  // expected change of the OS thread's nice value when applied
};

class ThreadPriorities : public quorvant::test::Win32Test,
                         public ::testing::WithParamInterface<PriorityRow> {};

// Every Win32 priority is accepted and reported back; lowering one always reaches the OS,
// raising one does where the OS allows, and is recorded otherwise.
TEST_P(ThreadPriorities, AreRecordedAndAppliedWhereAllowed) {
  quorvant::test::Watchdog watchdog;
  const PriorityRow row = GetParam();
  Shared shared;
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, wait_for_event, &shared, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  const auto before = win32::sys::thread_nice(id);
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, row.priority));
  EXPECT_EQ(GetThreadPriority(thread), row.priority);
  const auto after = win32::sys::thread_nice(id);
  ASSERT_TRUE(after.ok());
  if (win32ext::thread_priority_applied(thread)) {
    EXPECT_EQ(after.value(), std::clamp(before.value() + row.nice_offset, -20, 19));
  } else {
    EXPECT_LT(row.nice_offset, 0) << "lowering a priority must reach the OS";
    EXPECT_EQ(after.value(), before.value());
  }
  ResumeThread(thread);
  SetEvent(shared.event);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(shared.event);
}

INSTANTIATE_TEST_SUITE_P(Win32Levels, ThreadPriorities,
                         ::testing::Values(PriorityRow{THREAD_PRIORITY_IDLE, 19},
                                           PriorityRow{THREAD_PRIORITY_LOWEST, 10},
                                           PriorityRow{THREAD_PRIORITY_BELOW_NORMAL, 5},
                                           PriorityRow{THREAD_PRIORITY_NORMAL, 0},
                                           PriorityRow{THREAD_PRIORITY_ABOVE_NORMAL, -5},
                                           PriorityRow{THREAD_PRIORITY_HIGHEST, -10},
                                           PriorityRow{THREAD_PRIORITY_TIME_CRITICAL, -20}));

}  // namespace
