#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"

namespace {

constexpr UINT kPing = WM_USER + 4;

using MsgWaitTest = quorvant::test::MsgWaitFixture<::testing::Test>;

struct MaskRow {
  const char* name;
  DWORD mask;
};

class WakeMasks : public MsgWaitTest, public ::testing::WithParamInterface<MaskRow> {};

// The classic value 0xFF and today's QS_ALLINPUT both wake on a message posted from another
// thread and on a timer, and report the handle count.
TEST_P(WakeMasks, WakeOnAPostFromAnotherThread) {
  quorvant::test::Watchdog watchdog;
  const DWORD me = GetCurrentThreadId();
  std::thread poster([&] {
    Sleep(30);
    PostThreadMessageA(me, kPing, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, INFINITE, GetParam().mask),
            WAIT_OBJECT_0 + 1);
  poster.join();
}

TEST_P(WakeMasks, WakeOnATimer) {
  quorvant::test::Watchdog watchdog;
  const UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, INFINITE, GetParam().mask),
            WAIT_OBJECT_0 + 1);
  KillTimer(nullptr, id);
}

INSTANTIATE_TEST_SUITE_P(Masks, WakeMasks,
                         ::testing::Values(MaskRow{"classic_0xFF", 0xFF},
                                           MaskRow{"QS_ALLINPUT", QS_ALLINPUT}),
                         [](const ::testing::TestParamInfo<MaskRow>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(MsgWaitTest, AQueuedMessageEndsTheWaitAtOnce) {
  quorvant::test::Watchdog watchdog;
  PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, INFINITE, 0xFF), WAIT_OBJECT_0 + 1);
}

TEST_F(MsgWaitTest, HandlesComeBeforeTheQueue) {
  PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0);
  SetEvent(event_);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, 0, 0xFF), WAIT_OBJECT_0);
}

TEST_F(MsgWaitTest, AnotherThreadsSetEventEndsTheWait) {
  quorvant::test::Watchdog watchdog;
  std::thread setter([&] {
    Sleep(30);
    SetEvent(event_);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, INFINITE, 0xFF), WAIT_OBJECT_0);
  setter.join();
}

TEST_F(MsgWaitTest, TimesOutWithNothingToDo) {
  quorvant::test::Watchdog watchdog;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, 0, 0xFF), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, 30, 0xFF), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, 0xFF), WAIT_TIMEOUT);
}

// Input the mask does not name does not end the wait.
TEST_F(MsgWaitTest, AMaskWithoutPostedMessagesIgnoresPosts) {
  quorvant::test::Watchdog watchdog;
  PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, FALSE, 50, QS_TIMER), WAIT_TIMEOUT);
}

// The write worker's loop: peek, and wait only when the queue is empty. A post that falls
// between the empty peek and the wait must still end the wait, or the loop stalls.
TEST_F(MsgWaitTest, NoPostIsLostBetweenPeekAndWait) {
  quorvant::test::Watchdog watchdog(std::chrono::seconds(30));
  constexpr int kCount = 20000;
  DWORD worker_id = 0;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int received = 0;
  std::thread worker([&] {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    worker_id = GetCurrentThreadId();
    SetEvent(ready);
    while (received < kCount) {
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++received;
        continue;
      }
      MsgWaitForMultipleObjects(1, &event_, FALSE, INFINITE, 0xFF);
    }
  });
  WaitForSingleObject(ready, INFINITE);
  for (int i = 0; i < kCount; ++i) {
    while (!PostThreadMessageA(worker_id, kPing, i, 0))
      Sleep(1);  // queue full: let it drain
  }
  worker.join();
  EXPECT_EQ(received, kCount);
  CloseHandle(ready);
}

}  // namespace
