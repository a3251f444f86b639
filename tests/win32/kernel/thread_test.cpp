#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <atomic>

#include "posix/system.h"
#include "common/watchdog.h"
#include "support/win32_test.h"

namespace {

using ThreadTest = quorvant::test::Win32Test;

struct Shared {
  HANDLE event = nullptr;  // what the thread waits on, or sets
  HANDLE self = nullptr;   // the thread's own handle, for tests that need it
  DWORD seen_id = 0;       // GetCurrentThreadId() inside the thread
  std::atomic<bool> ran{false};
  std::atomic<bool> go{false};
  std::atomic<bool> returned{false};  // set by code after a call that should never return
  DWORD result = 0;
};

DWORD WINAPI return_seven(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->seen_id = GetCurrentThreadId();
  shared->ran = true;
  return 7;
}

DWORD WINAPI wait_for_event(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->result = WaitForSingleObject(shared->event, INFINITE);
  shared->returned = true;
  return 1;
}

TEST_F(ThreadTest, RunsReportsItsIdAndExitCode) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, return_seven, &shared, 0, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(shared.seen_id, id);
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_NE(id, GetCurrentThreadId());
  // The handle outlives the OS thread and stays signalled.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ThreadTest, StillActiveUntilItEnds) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, wait_for_event, &shared, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(shared.event);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(thread);
  CloseHandle(shared.event);
}

TEST_F(ThreadTest, SuspendedThreadWaitsForResume) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 64 * 1024, return_seven, &shared, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  EXPECT_FALSE(shared.ran);
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(shared.ran);
  EXPECT_EQ(shared.seen_id, id);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST_F(ThreadTest, ThreadFunctionsRefuseOtherHandles) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE bogus : {HANDLE{nullptr}, event}) {
    DWORD code = 0;
    SetLastError(0);
    EXPECT_EQ(ResumeThread(bogus), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(bogus, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetThreadPriority(bogus), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_FALSE(SetThreadPriority(bogus, THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(TerminateThread(bogus, 0));
    EXPECT_EQ(GetThreadId(bogus), 0u);
  }
  CloseHandle(event);
}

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

TEST_F(ThreadTest, PriorityOutsideWin32sLevelsIsRefused) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, return_seven, &shared, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  for (int priority : {3, -3, 16, THREAD_PRIORITY_ERROR_RETURN}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  CloseHandle(thread);
}

}  // namespace
