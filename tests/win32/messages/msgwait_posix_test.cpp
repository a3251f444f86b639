// The wait on the queue as only our layer can show it: the descriptor another event loop (the VCL
// layer's, on Qt) watches for posted messages and the next timer's deadline beside it, posts
// racing the owner's way to sleep on each of them, and arguments the subset refuses.
#include <windows.h>
#include <win32ext/message_pump.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"
#include "support/win32_test.h"

namespace {

constexpr UINT kPing = WM_USER + 4;

using MsgWaitTest = quorvant::test::MsgWaitFixture<quorvant::test::Win32Test>;

TEST_F(MsgWaitTest, BadArgumentsFail) {
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(gone);
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &gone, FALSE, 0, 0xFF), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event_, TRUE, 0, 0xFF), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, &event_, FALSE, 0, 0xFF), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

// The descriptor another event loop watches: readable while posted messages wait, until the
// queue is drained, and again for a quit request.
TEST_F(MsgWaitTest, WakeDescriptorFollowsThePostedMessages) {
  quorvant::test::Watchdog watchdog;
  const int fd = win32ext::queue_wake_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(win32ext::queue_wake_fd(), fd) << "one descriptor for the queue's life";
  EXPECT_FALSE(readable(fd));

  const DWORD me = GetCurrentThreadId();
  std::thread poster([&] {
    PostThreadMessageA(me, kPing, 1, 0);
    PostThreadMessageA(me, kPing, 2, 0);
  });
  EXPECT_TRUE(readable_within(fd, 5000));
  poster.join();
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(readable(fd)) << "looking does not drain";
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(readable(fd)) << "one message still waits";
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(readable(fd));

  PostQuitMessage(0);
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_FALSE(readable(fd));
}

// Posts that each come once the queue has gone quiet make the descriptor readable again every
// time, and once everything is taken and the posters are done it is quiet: an event loop misses
// no post and does not spin. (A poster's signal may come a moment after its message was taken,
// so the descriptor may be readable a moment before the next message is there.)
TEST_F(MsgWaitTest, WakeDescriptorWakesForEveryPostAfterTheQueueWentQuiet) {
  quorvant::test::Watchdog watchdog;
  const int fd = win32ext::queue_wake_fd();
  ASSERT_GE(fd, 0);
  const DWORD me = GetCurrentThreadId();
  constexpr int kRounds = 300;
  HANDLE next = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      WaitForSingleObject(next, INFINITE);
      PostThreadMessageA(me, kPing, i, 0);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    MSG msg;
    ASSERT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "round " << i;
    SetEvent(next);
    ASSERT_TRUE(readable_within(fd, 5000)) << "round " << i;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE) << "round " << i;
    ASSERT_EQ(msg.wParam, static_cast<WPARAM>(i));
  }
  poster.join();
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(readable(fd)) << "nothing waits";
  CloseHandle(next);
}

// One message at a time, each posted as its receiver is on its way to sleep for it, for each way
// a queue's owner sleeps: a post that races the sleep must end it, or the sleep runs to its
// bound (the bounded ones) or hangs (GetMessageA: the watchdog). A short delay, different each
// round, moves the post along the receiver's path from its last look to its sleep.
enum class SleepIn { kMsgWait, kGetMessage, kWakeDescriptor };

struct RaceRow {
  const char* name;
  SleepIn sleep;
};

void PrintTo(const RaceRow& row, std::ostream* out) {
  *out << row.name;
}

class PostRaces : public MsgWaitTest, public ::testing::WithParamInterface<RaceRow> {};

TEST_P(PostRaces, APostAsTheOwnerGoesToSleepEndsTheSleep) {
  quorvant::test::Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kRounds = 20000;
  constexpr DWORD kBound = 10000;  // ms: a sleep this long means its post went unseen
  const RaceRow row = GetParam();
  std::atomic<int> sleeping_for{-1};  // the round the receiver is about to sleep for
  std::atomic<DWORD> receiver_id{0};
  std::atomic<bool> done{false};
  int lost = -1;  // the first round whose sleep ran to its bound with its message posted
  int out_of_order = -1;
  std::thread receiver([&] {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    const int fd = row.sleep == SleepIn::kWakeDescriptor ? win32ext::queue_wake_fd() : -1;
    receiver_id = GetCurrentThreadId();
    for (int i = 0; i < kRounds && lost < 0 && out_of_order < 0; ++i) {
      sleeping_for.store(i, std::memory_order_release);
      for (bool got = false; !got && lost < 0;) {
        switch (row.sleep) {
          case SleepIn::kMsgWait:
            got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
            if (!got) {
              // A wait its post did not wake sees the message only at its bound.
              const DWORD start = timeGetTime();
              MsgWaitForMultipleObjects(0, nullptr, FALSE, kBound, QS_POSTMESSAGE);
              if (timeGetTime() - start >= kBound)
                lost = i;
            }
            break;
          case SleepIn::kGetMessage:
            got = GetMessageA(&msg, nullptr, 0, 0) > 0;
            break;
          case SleepIn::kWakeDescriptor:
            got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
            if (!got && !readable_within(fd, static_cast<int>(kBound)))
              lost = i;
            break;
        }
      }
      if (lost < 0 && msg.wParam != static_cast<WPARAM>(i))
        out_of_order = i;
    }
    done = true;
  });
  while (receiver_id.load() == 0)
    std::this_thread::yield();
  for (int i = 0; i < kRounds && !done.load(); ++i) {
    while (sleeping_for.load(std::memory_order_acquire) != i && !done.load())
      std::this_thread::yield();
    for (int spin = 0; spin < (i % 512) * 16; ++spin)
      std::atomic_signal_fence(std::memory_order_seq_cst);  // kept: the loop is the delay
    if (!PostThreadMessageA(receiver_id, kPing, static_cast<WPARAM>(i), 0)) {
      EXPECT_TRUE(done.load()) << "a post to the receiver failed while it was waiting for it";
      break;  // the receiver has ended (its queue with it): what it saw is below
    }
  }
  receiver.join();
  EXPECT_EQ(lost, -1) << "the post of this round did not end the sleep";
  EXPECT_EQ(out_of_order, -1) << "this round took another round's message";
}

INSTANTIATE_TEST_SUITE_P(Sleeps, PostRaces,
                         ::testing::Values(RaceRow{"MsgWaitForMultipleObjects", SleepIn::kMsgWait},
                                           RaceRow{"GetMessageA", SleepIn::kGetMessage},
                                           RaceRow{"WakeDescriptor", SleepIn::kWakeDescriptor}),
                         [](const ::testing::TestParamInfo<RaceRow>& race) {
                           return std::string(race.param.name);
                         });

TEST_F(MsgWaitTest, TimersAreNotOnTheDescriptorButInNextTimerDue) {
  const int fd = win32ext::queue_wake_fd();
  EXPECT_FALSE(win32ext::next_timer_due().has_value());
  const UINT_PTR id = SetTimer(nullptr, 0, 1000, nullptr);
  const auto due = win32ext::next_timer_due();
  ASSERT_TRUE(due.has_value());
  EXPECT_GT(due->count(), 0);
  EXPECT_LE(due->count(), 1000);
  EXPECT_FALSE(readable(fd));
  KillTimer(nullptr, id);
  EXPECT_FALSE(win32ext::next_timer_due().has_value());
}

}  // namespace
