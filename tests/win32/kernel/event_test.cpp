#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/watchdog.h"

namespace {

using EventTest = ::testing::Test;

struct EventRow {
  BOOL manual;
  BOOL initial;
  DWORD first_wait;   // result of a zero time-out wait right after creation
  DWORD second_wait;  // result of a second one
};

class EventStates : public ::testing::TestWithParam<EventRow> {};

TEST_P(EventStates, InitialStateAndResetKind) {
  const EventRow row = GetParam();
  HANDLE event = CreateEventA(nullptr, row.manual, row.initial, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), row.first_wait);
  EXPECT_EQ(WaitForSingleObject(event, 0), row.second_wait);
  EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventStates,
                         ::testing::Values(EventRow{TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                           EventRow{TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventRow{FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           EventRow{FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}));

TEST_F(EventTest, SetAndResetChangeTheState) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// One SetEvent of an auto-reset event releases exactly one of the threads blocked on it.
TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
  quorvant::test::Watchdog watchdog;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE released = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      ++woken;
      SetEvent(released);
    });
  }
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(released, 5000), WAIT_OBJECT_0);
    // A second waiter released by the same set would show here or at the next round.
    EXPECT_EQ(WaitForSingleObject(released, 100), WAIT_TIMEOUT);
    EXPECT_EQ(woken.load(), round);
  }
  for (auto& waiter : waiters)
    waiter.join();
  CloseHandle(event);
  CloseHandle(released);
}

TEST_F(EventTest, ManualResetReleasesEveryWaiter) {
  quorvant::test::Watchdog watchdog;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] { EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0); });
  }
  ASSERT_TRUE(SetEvent(event));
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

// Two threads hand a token back and forth through auto-reset events. A set that falls between a
// waiter's check and its sleep and is lost stops the exchange, and the watchdog fires.
TEST_F(EventTest, NoWakeUpIsLostBetweenCheckAndSleep) {
  quorvant::test::Watchdog watchdog(std::chrono::seconds(30));
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  constexpr int kRounds = 20000;
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitForSingleObject(ping, INFINITE), WAIT_OBJECT_0);
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping);
    ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
  }
  partner.join();
  CloseHandle(ping);
  CloseHandle(pong);
}

}  // namespace
