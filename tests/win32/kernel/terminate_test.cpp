/*
 * Calls TerminateThread on threads that are pumping messages, still suspended, already returned,
 * or terminating themselves. The routines come from terminate_routines.h and share a Work with the
 * test, so its fields must be filled in before the thread reads them. A return from a blocking
 * call shows in g_returned, which spans the process, so it is compared with its value at the
 * test's start, not with zero.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "common/wait_until.h"
#include "common/watchdog.h"
#include "kernel/terminate_routines.h"
#include "support/wine_difference.h"

namespace {

using TerminateTest = ::testing::Test;
using quorvant::test::g_returned;
using quorvant::test::pumps_messages;
using quorvant::test::terminates_itself;
using quorvant::test::waits_forever;
using quorvant::test::Work;

// An abandoned thread takes no more messages: its queue went with it.
TEST_F(TerminateTest, ATerminatedThreadsQueueIsGone) {
  quorvant::test::Watchdog watchdog;
  auto work = std::make_unique<Work>();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, pumps_messages, work.get(), 0, &id);
  ASSERT_TRUE(quorvant::test::wait_until([&] { return work->started.load(); }));
  // pumps_messages sets started after its PeekMessageA has made the queue, so once the wait above
  // succeeds this post has a queue to land in.
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
  ASSERT_TRUE(TerminateThread(thread, 1));
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  CloseHandle(thread);
}

TEST_F(TerminateTest, SuspendedThreadNeverRuns) {
  quorvant::test::Watchdog watchdog;
  const int returned_before = g_returned;
  Work work;
  // Already signalled, so waits_forever would run straight through and leave its marks in started
  // and g_returned if the thread ran at all.
  work.event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waits_forever, &work, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(TerminateThread(thread, 3));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  // ResumeThread returns the previous suspend count, here the 1 from CREATE_SUSPENDED; lifting it
  // must still not run the routine.
  EXPECT_EQ(ResumeThread(thread), 1u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(work.started);
  EXPECT_EQ(g_returned, returned_before);
  CloseHandle(thread);
  CloseHandle(work.event);
}

// Windows changes a thread's termination status from STILL_ACTIVE only: a thread that has
// returned has its status, and a later TerminateThread leaves it. Wine 8.0 writes the new code
// over the old one.
TEST_F(TerminateTest, AnEndedThreadKeepsItsExitCode) {
  quorvant::test::Watchdog watchdog;
  Work work;
  // Signalled from the start, so waits_forever returns 0 by itself, and 0 rather than 42 is the
  // code to keep.
  work.event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waits_forever, &work, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(TerminateThread(thread, 42));
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  quorvant::test::known_wine_difference(
      "TerminateThread: \"The thread's termination status changes from STILL_ACTIVE to the value "
      "of the dwExitCode parameter.\"",
      [&] { EXPECT_EQ(code, 0u); });
  CloseHandle(thread);
  CloseHandle(work.event);
}

TEST_F(TerminateTest, AThreadThatTerminatesItselfStopsThere) {
  quorvant::test::Watchdog watchdog;
  const int returned_before = g_returned;
  Work work;
  // Suspended because terminates_itself reads work.self, which is known only once CreateThread has
  // returned.
  HANDLE thread = CreateThread(nullptr, 0, terminates_itself, &work, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  work.self = thread;
  ResumeThread(thread);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(g_returned, returned_before);
  CloseHandle(thread);
}

}  // namespace
