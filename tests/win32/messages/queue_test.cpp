#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"
#include "support/wine_difference.h"

namespace {

using QueueTest = ::testing::Test;

// Message numbers from WM_USER up are free for an application's own use, so no system message is
// mistaken for this one.
constexpr UINT kPing = WM_USER + 1;

// Drains the calling thread's queue, so a test starts from an empty one.
void drain() {
  quorvant::test::drain_queue();
}

// A thread that makes its queue only when told to, then collects one message and ends.
class LateQueueThread {
 public:
  // The constructor returns after the thread has stored its id and signalled started_, which lets
  // id() be read without a lock. At that point the thread is parked on make_queue_ and has made no
  // message call, so it still has no queue.
  LateQueueThread() {
    thread_ = std::thread([this] {
      id_ = GetCurrentThreadId();
      SetEvent(started_);
      WaitForSingleObject(make_queue_, INFINITE);
      MSG msg;
      // The peek is there for its side effect of creating the queue. PM_NOREMOVE means that a
      // message already posted would stay for the GetMessageA below.
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
      SetEvent(has_queue_);
      // GetMessageA gives 0 for WM_QUIT and -1 for an error. In both cases received_ keeps its 0,
      // which differs from kPing.
      if (GetMessageA(&msg, nullptr, 0, 0) > 0)
        received_ = msg.message;
    });
    WaitForSingleObject(started_, INFINITE);
  }
  LateQueueThread(const LateQueueThread&) = delete;
  LateQueueThread& operator=(const LateQueueThread&) = delete;
  // Joins unless join() already did, and closes the events after that, since the thread waits on
  // them and sets them. The thread ends once make_queue() has run and a message has come, so an
  // owner has to do both before destruction can finish.
  ~LateQueueThread() {
    if (thread_.joinable())
      thread_.join();
    CloseHandle(started_);
    CloseHandle(make_queue_);
    CloseHandle(has_queue_);
  }

  DWORD id() const { return id_; }
  // Returns after the thread has peeked, so a post made after this call finds a queue.
  void make_queue() {
    SetEvent(make_queue_);
    WaitForSingleObject(has_queue_, INFINITE);
  }
  // Waits for the thread to end before reading received_, so the read cannot race with the write.
  // It may be called once, as a second join on the same std::thread throws.
  UINT join() {
    thread_.join();
    return received_;
  }

 private:
  // The events are manual-reset and start unset. A signal given before the other side begins to
  // wait is therefore kept, not lost.
  HANDLE started_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE make_queue_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE has_queue_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id_ = 0;
  UINT received_ = 0;
  std::thread thread_;
};

constexpr const char* kNoQueueRule =
    "PostThreadMessage: \"GetLastError returns ERROR_INVALID_THREAD_ID if idThread is not a valid "
    "thread identifier, or if the thread specified by idThread does not have a message queue.\"";

// Wine 8.0 fails these posts with ERROR_INVALID_PARAMETER: before the queue exists, and after
// the thread has ended once nothing holds the thread any more.
TEST_F(QueueTest, PostBeforeTheFirstPeekFailsAndAfterItArrives) {
  quorvant::test::Watchdog watchdog;
  LateQueueThread thread;
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(thread.id(), kPing, 0, 0));
  const DWORD before = GetLastError();
  quorvant::test::known_wine_difference(kNoQueueRule,
                                        [&] { EXPECT_EQ(before, ERROR_INVALID_THREAD_ID); });
  thread.make_queue();
  EXPECT_TRUE(PostThreadMessageA(thread.id(), kPing, 0, 0));
  EXPECT_EQ(thread.join(), kPing);
  // And once it has ended, the queue is gone with it.
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(thread.id(), kPing, 0, 0));
  const DWORD after = GetLastError();
  quorvant::test::known_wine_difference(kNoQueueRule,
                                        [&] { EXPECT_EQ(after, ERROR_INVALID_THREAD_ID); });
}

// Gives its thread a queue before ending, so the later refusal comes from the thread's end and not
// from a queue that was never made.
DWORD WINAPI peek_once(LPVOID) {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  return 0;
}

TEST_F(QueueTest, PostToACreateThreadThreadThatEndedFails) {
  quorvant::test::Watchdog watchdog;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, peek_once, nullptr, 0, &id);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(id, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  CloseHandle(thread);
}

TEST_F(QueueTest, MessagesArriveInPostingOrder) {
  quorvant::test::Watchdog watchdog;
  drain();
  const DWORD me = GetCurrentThreadId();
  // 5000 stays under the 10000 messages a queue holds, so the posts succeed even if the reader has
  // not started taking them.
  constexpr int kCount = 5000;
  std::thread poster([&] {
    // The index travels in both parameters, once negated: the third message carries 2 and -2. A
    // swapped, lost or truncated parameter shows at once.
    for (int i = 0; i < kCount; ++i)
      ASSERT_TRUE(PostThreadMessageA(me, kPing, i, -i));
  });
  for (int i = 0; i < kCount; ++i) {
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    ASSERT_EQ(msg.message, kPing);
    ASSERT_EQ(msg.wParam, static_cast<WPARAM>(i));
    ASSERT_EQ(msg.lParam, -i);
    ASSERT_EQ(msg.hwnd, nullptr);
  }
  poster.join();
}

// Several threads posting at once: nothing is lost or doubled, and each poster's messages arrive
// in the order it posted them.
TEST_F(QueueTest, PostsFromManyThreadsKeepEachPostersOrder) {
  quorvant::test::Watchdog watchdog;
  drain();
  const DWORD me = GetCurrentThreadId();
  constexpr int kPosters = 4;
  constexpr int kEach = 6000;  // together more than the queue holds, and more than once round
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // all at once, to meet
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([me, poster, start] {
      WaitForSingleObject(start, INFINITE);
      for (int i = 0; i < kEach; ++i) {
        // Four posters with 6000 messages each make 24000, against room for 10000, so a poster may
        // find the queue full. It retries the same i until there is room, which keeps its own
        // order; another error ends the poster.
        while (!PostThreadMessageA(me, kPing, poster, i))
          ASSERT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
      }
    });
  }
  SetEvent(start);
  // Holds the lParam expected next from each poster. If poster 2 has delivered 0 to 4, next[2] is
  // 5: a 6 would mean a lost message and a 4 a doubled one.
  std::vector<LPARAM> next(kPosters, 0);
  for (int n = 0; n < kPosters * kEach; ++n) {
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    // Checked before wParam is used as an index into next.
    ASSERT_LT(msg.wParam, static_cast<WPARAM>(kPosters));
    ASSERT_EQ(msg.lParam, next[msg.wParam]) << "poster " << msg.wParam;
    ++next[msg.wParam];
  }
  for (std::thread& poster : posters)
    poster.join();
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a message came twice";
  CloseHandle(start);
}

// Posts of different threads arrive in the order they happened in: a post made after another
// thread's post was seen to be made comes after it, although each poster posts its own kind of
// message (so a queue that kept posters or kinds apart and merged them later would show it).
TEST_F(QueueTest, APostAfterAnotherThreadsPostArrivesAfterIt) {
  quorvant::test::Watchdog watchdog;
  drain();
  const DWORD me = GetCurrentThreadId();
  constexpr int kPosts = 3000;  // the two posters together, in turns, fewer than the queue holds
  std::atomic<int> made{0};     // posts made so far; the poster of post n waits to see n - 1
  // Called with 0 it posts the even numbers, with 1 the odd ones, so the two threads take strict
  // turns.
  const auto poster = [&](int first) {
    for (int n = first; n < kPosts; n += 2) {
      // The acquire load pairs with the release store below: a thread that sees n knows that post
      // n - 1 has returned.
      while (made.load(std::memory_order_acquire) != n)
        std::this_thread::yield();
      ASSERT_TRUE(PostThreadMessageA(me, kPing + first, n, 0));
      made.store(n + 1, std::memory_order_release);
    }
  };
  std::thread even(poster, 0);
  std::thread odd(poster, 1);
  // Both posters finish before reading starts. The messages are then all queued, and a peek that
  // finds nothing means a lost post, not a late one.
  even.join();
  odd.join();
  ASSERT_EQ(made.load(), kPosts);
  for (int n = 0; n < kPosts; ++n) {
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "post " << n;
    ASSERT_EQ(msg.wParam, static_cast<WPARAM>(n));
    // Post 5, for example, comes from the odd poster and must be kPing + 1.
    ASSERT_EQ(msg.message, kPing + static_cast<UINT>(n % 2));
  }
}

TEST_F(QueueTest, NoRemoveLeavesTheMessageRemoveTakesIt) {
  drain();
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 7, 0));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// One filter passed to PeekMessageA and the result it should give. A min and max of 0 together
// mean no filter.
struct RangeRow {
  UINT min;
  UINT max;
  UINT expected;  // the first message let through, 0 for none
};

class MessageRanges : public ::testing::TestWithParam<RangeRow> {};

TEST_P(MessageRanges, LetThroughOnlyTheirMessages) {
  drain();
  // Posted out of numeric order, so that the oldest match can be told from the smallest one.
  for (UINT message : {WM_USER + 5, WM_USER + 1, WM_USER + 9}) {
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), message, 0, 0));
  }
  MSG msg{};
  const BOOL found = PeekMessageA(&msg, nullptr, GetParam().min, GetParam().max, PM_REMOVE);
  EXPECT_EQ(found != FALSE, GetParam().expected != 0);
  if (found) {
    EXPECT_EQ(msg.message, GetParam().expected);
  }
  drain();
}

// The first row has no filter and gets the oldest message, + 5. The second passes over + 5 to
// reach + 1. The third skips both and finds + 9 on its upper bound, which is inclusive. The last
// matches nothing.
INSTANTIATE_TEST_SUITE_P(Rows, MessageRanges,
                         ::testing::Values(RangeRow{0, 0, WM_USER + 5},
                                           RangeRow{WM_USER, WM_USER + 2, WM_USER + 1},
                                           RangeRow{WM_USER + 6, WM_USER + 9, WM_USER + 9},
                                           RangeRow{WM_USER + 10, WM_USER + 20, 0}));

TEST_F(QueueTest, GetMessageEndsOnQuitAfterThePostedMessages) {
  quorvant::test::Watchdog watchdog;
  drain();
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 1, 0));
  // The quit request is held apart from the posted messages and delivered when none are left. The
  // message with wParam 2, posted after it, still comes out before it.
  PostQuitMessage(42);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 2, 0));
  MSG msg{};
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 42u);
  // WM_QUIT was used up by the GetMessageA that returned it.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, GetMessageSleepsUntilAnotherThreadPosts) {
  quorvant::test::Watchdog watchdog;
  drain();
  const DWORD me = GetCurrentThreadId();
  std::thread poster([&] {
    // Gives the reader time to go to sleep inside GetMessageA. If the post came first the test
    // would still pass, without having exercised the wake-up.
    Sleep(50);
    PostThreadMessageA(me, kPing, 3, 0);
  });
  MSG msg{};
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 3u);
  poster.join();
}

// A flooded queue refuses posts instead of growing without bound, as Win32's does. (The posts
// stop a little past the limit, so that a queue without one fails the test instead of growing.)
TEST_F(QueueTest, AFullQueueRefusesPosts) {
  drain();
  const DWORD me = GetCurrentThreadId();
  constexpr int kLimit = 10000;
  int posted = 0;
  while (posted <= kLimit && PostThreadMessageA(me, kPing, 0, 0))
    ++posted;
  const DWORD error = GetLastError();
  quorvant::test::known_wine_difference(
      "PostThreadMessage: \"There is a limit of 10,000 posted messages per message queue.\" and "
      "\"GetLastError returns ERROR_NOT_ENOUGH_QUOTA when the message limit is hit.\"",
      [&] {
        EXPECT_EQ(posted, kLimit);
        EXPECT_EQ(error, ERROR_NOT_ENOUGH_QUOTA);
      });
  drain();
  EXPECT_TRUE(PostThreadMessageA(me, kPing, 0, 0));
  drain();
}

}  // namespace
