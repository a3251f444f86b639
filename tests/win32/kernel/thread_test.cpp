/*
 * Follows threads through creation, suspension, running and exit, and checks what their handles
 * report on the way: signalled state, exit code, id, suspend count and priority. A Shared on the
 * test's stack carries data to and from the routines in thread_routines.h, so a test waits for its
 * thread to end before that Shared goes out of scope. The waits for an end are bounded at 5000 ms,
 * so a stuck thread fails an assertion there.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "kernel/thread_routines.h"

namespace {

using ThreadTest = ::testing::Test;
using quorvant::test::return_seven;
using quorvant::test::Shared;
using quorvant::test::wait_for_event;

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
  // seen_id is a plain DWORD, not an atomic; reading it here relies on the wait above, which
  // succeeds only after the thread has written it and ended.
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
  // The event is still unsignalled, so the thread cannot have returned, whether or not it has been
  // scheduled yet; the result does not depend on timing.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(shared.event);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // wait_for_event returns 1, which replaces STILL_ACTIVE once the thread has ended.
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
  // A thread that wrongly started would have 100 ms to run return_seven and set ran, so the check
  // below is not passed merely by looking too early.
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  EXPECT_FALSE(shared.ran);
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(shared.ran);
  EXPECT_EQ(shared.seen_id, id);
  // The return value is the count before the call: 1 for the first resume, 0 now that nothing is
  // left to lift. A failure would give -1 instead.
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST_F(ThreadTest, ThreadFunctionsRefuseOtherHandles) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Two kinds of wrong handle: null, and a valid handle to an object that is not a thread. The
  // second shows that the object's type is checked as well as its existence.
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

class ThreadPriorityLevels : public ::testing::TestWithParam<int> {};

// Each of Win32's levels is taken and reported back as it was set.
TEST_P(ThreadPriorityLevels, AreReportedBackAsSet) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Created suspended so that the priority is read and changed before the routine runs; the thread
  // cannot end in the meantime.
  HANDLE thread = CreateThread(nullptr, 0, wait_for_event, &shared, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, GetParam()));
  EXPECT_EQ(GetThreadPriority(thread), GetParam());
  ResumeThread(thread);
  // The event is manual-reset and stays signalled, so the thread gets through its wait even if it
  // reaches it after this call.
  SetEvent(shared.event);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(shared.event);
}

// The levels are not contiguous: -2 to 2 in steps of one, plus -15 for idle and 15 for time
// critical.
INSTANTIATE_TEST_SUITE_P(Win32Levels, ThreadPriorityLevels,
                         ::testing::Values(THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST,
                                           THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                           THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                           THREAD_PRIORITY_TIME_CRITICAL));

TEST_F(ThreadTest, PriorityOutsideWin32sLevelsIsRefused) {
  quorvant::test::Watchdog watchdog;
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, return_seven, &shared, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // Values beside the accepted ones: 3 is one above HIGHEST, -3 one below LOWEST and 16 one above
  // TIME_CRITICAL. THREAD_PRIORITY_ERROR_RETURN is what GetThreadPriority returns on failure, so
  // it must not be settable as a level.
  for (int priority : {3, -3, 16, THREAD_PRIORITY_ERROR_RETURN}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  CloseHandle(thread);
}

}  // namespace
