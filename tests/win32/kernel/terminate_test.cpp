#include <windows.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "common/wait_until.h"
#include "common/watchdog.h"
#include "support/win32_test.h"

namespace {

using TerminateTest = quorvant::test::Win32Test;

// What an abandoned thread works on. Tests free it right after TerminateThread, as an owner
// would free its worker: the parked thread must never come back to touch it.
struct Work {
  HANDLE event = nullptr;
  HANDLE self = nullptr;
  std::atomic<bool> go{false};
  std::atomic<bool> started{false};
};

// Set by a thread that returned from a call it should never have returned from; static so that
// writing it is harmless even when the test has gone.
std::atomic<int> g_returned{0};

DWORD WINAPI waits_forever(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  WaitForSingleObject(work->event, INFINITE);
  ++g_returned;
  return 0;
}

DWORD WINAPI waits_with_time_out(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  HANDLE handles[] = {work->event, work->event};
  WaitForMultipleObjects(2, handles, FALSE, 60000);
  ++g_returned;
  return 0;
}

DWORD WINAPI sleeps_forever(LPVOID parameter) {
  static_cast<Work*>(parameter)->started = true;
  Sleep(INFINITE);
  ++g_returned;
  return 0;
}

// Busy in its own code when terminated, then meets the layer.
DWORD WINAPI computes_then_sleeps(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  while (!work->go) {
  }
  Sleep(1);
  ++g_returned;
  return 0;
}

DWORD WINAPI pumps_messages(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  work->started = true;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
  }
  ++g_returned;
  return 0;
}

DWORD WINAPI waits_for_messages_or_stop(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  work->started = true;
  MsgWaitForMultipleObjects(1, &work->event, FALSE, INFINITE, 0xFF);
  ++g_returned;
  return 0;
}

DWORD WINAPI terminates_itself(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  TerminateThread(work->self, 5);
  ++g_returned;
  return 0;
}

struct StuckRow {
  const char* name;
  LPTHREAD_START_ROUTINE routine;
};

class StuckThreads : public quorvant::test::Win32Test,
                     public ::testing::WithParamInterface<StuckRow> {};

// A thread that will not end on its own does not hang its owner: TerminateThread signals its
// handle at once, the thread parks, and it never runs on into memory the owner freed.
TEST_P(StuckThreads, TerminateReleasesTheOwnerAndParksTheThread) {
  quorvant::test::Watchdog watchdog;
  const int returned_before = g_returned;
  const long parked_before = win32ext::threads_parked();
  auto work = std::make_unique<Work>();
  work->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, GetParam().routine, work.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(quorvant::test::wait_until([&] { return work->started.load(); }));
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateThread(thread, 99));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);

  // The owner tears down what the thread used, as it would after giving up on it.
  CloseHandle(work->event);
  work->go = true;
  ASSERT_TRUE(
      quorvant::test::wait_until([&] { return win32ext::threads_parked() > parked_before; }));
  work.reset();
  EXPECT_EQ(g_returned, returned_before);
  EXPECT_TRUE(CloseHandle(thread));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StuckThreads,
                         ::testing::Values(StuckRow{"infinite_wait", waits_forever},
                                           StuckRow{"wait_with_time_out", waits_with_time_out},
                                           StuckRow{"sleep", sleeps_forever},
                                           StuckRow{"busy_then_sleep", computes_then_sleeps},
                                           StuckRow{"get_message", pumps_messages},
                                           StuckRow{"msg_wait", waits_for_messages_or_stop}),
                         [](const ::testing::TestParamInfo<StuckRow>& row) {
                           return std::string(row.param.name);
                         });

// An abandoned thread takes no more messages: its queue went with it.
TEST_F(TerminateTest, ATerminatedThreadsQueueIsGone) {
  quorvant::test::Watchdog watchdog;
  auto work = std::make_unique<Work>();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, pumps_messages, work.get(), 0, &id);
  ASSERT_TRUE(quorvant::test::wait_until([&] { return work->started.load(); }));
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
  work.event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waits_forever, &work, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(TerminateThread(thread, 3));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(thread), 1u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(work.started);
  EXPECT_EQ(g_returned, returned_before);
  CloseHandle(thread);
  CloseHandle(work.event);
}

TEST_F(TerminateTest, AnEndedThreadKeepsItsExitCode) {
  quorvant::test::Watchdog watchdog;
  Work work;
  work.event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waits_forever, &work, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(TerminateThread(thread, 42));
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
  CloseHandle(work.event);
}

TEST_F(TerminateTest, AThreadThatTerminatesItselfStopsThere) {
  quorvant::test::Watchdog watchdog;
  const int returned_before = g_returned;
  Work work;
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
