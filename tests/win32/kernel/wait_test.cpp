/*
 * Exercises WaitForSingleObject, WaitForMultipleObjects and Sleep: which handle a wait reports,
 * what it consumes, how it times out and which errors it gives. Events supplies arrays of
 * unsignalled events, and parameter rows choose which to signal or how to spoil the call. Whether
 * events are manual-reset or auto-reset matters throughout, since a successful wait resets only
 * the latter. Tests that block run under a Watchdog, which is declared first so that it outlives
 * the other locals.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "common/watchdog.h"

namespace {

using WaitTest = ::testing::Test;

// Owns a set of events, all created unsignalled, and closes them on destruction. Copying is
// deleted because two copies would close the same handles twice. data() and size() fit the array
// and count parameters of WaitForMultipleObjects.
class Events {
 public:
  Events(std::size_t count, BOOL manual) {
    for (std::size_t i = 0; i < count; ++i)
      handles_.push_back(CreateEventA(nullptr, manual, FALSE, nullptr));
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;
  ~Events() {
    for (HANDLE handle : handles_)
      CloseHandle(handle);
  }
  HANDLE operator[](std::size_t i) const { return handles_[i]; }
  const HANDLE* data() const { return handles_.data(); }
  DWORD size() const { return static_cast<DWORD>(handles_.size()); }

 private:
  std::vector<HANDLE> handles_;
};

struct IndexRow {
  std::vector<std::size_t> signalled;
  DWORD expected;
};

class LowestIndex : public ::testing::TestWithParam<IndexRow> {};

// When several are signalled, the lowest index is reported, and only that auto-reset event is
// consumed: the others are still signalled for the next wait.
TEST_P(LowestIndex, WinsAndOnlyItIsConsumed) {
  const IndexRow& row = GetParam();
  // Auto-reset, so a successful wait leaves its mark: the event it took is unsignalled afterwards.
  Events events(5, FALSE);
  for (std::size_t i : row.signalled)
    ASSERT_TRUE(SetEvent(events[i]));
  EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0),
            WAIT_OBJECT_0 + row.expected);
  for (std::size_t i : row.signalled) {
    // For the row {3, 0, 2} with 0 expected, event 3 gives WAIT_OBJECT_0, event 0 gives
    // WAIT_TIMEOUT because the wait above took it, and event 2 gives WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(events[i], 0), i == row.expected ? WAIT_TIMEOUT : WAIT_OBJECT_0)
        << "event " << i;
  }
}

// Some rows signal a higher index first, such as {4, 2}, so a wait that favoured the earliest
// signal over the lowest index would fail.
INSTANTIATE_TEST_SUITE_P(Sets, LowestIndex,
                         ::testing::Values(IndexRow{{4}, 4}, IndexRow{{1, 3}, 1},
                                           IndexRow{{3, 0, 2}, 0}, IndexRow{{4, 2}, 2},
                                           IndexRow{{0, 1, 2, 3, 4}, 0}));

TEST_F(WaitTest, TimeOutWhenNothingIsSignalled) {
  quorvant::test::Watchdog watchdog;
  Events events(3, TRUE);
  // 0 only polls, while 1 and 50 go through a real timed wait; the answer must be the same.
  for (DWORD timeout : {0u, 1u, 50u}) {
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, timeout), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[0], timeout), WAIT_TIMEOUT);
  }
}

TEST_F(WaitTest, InfiniteWaitEndsWhenAnotherThreadSignals) {
  quorvant::test::Watchdog watchdog;
  Events events(3, FALSE);
  // The delay lets the main thread block first. If it is late, the auto-reset event stays
  // signalled until its wait takes it, so the result is still index 2.
  std::thread setter([&] {
    Sleep(50);
    SetEvent(events[2]);
  });
  EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, INFINITE),
            WAIT_OBJECT_0 + 2);
  setter.join();
}

struct FailRow {
  const char* what;
  DWORD count;
  bool with_bad_handle;
  DWORD error;
};

class WaitFailures : public ::testing::TestWithParam<FailRow> {};

TEST_P(WaitFailures, FailWithTheDocumentedError) {
  const FailRow& row = GetParam();
  std::vector<HANDLE> handles;
  // One more than a wait accepts, so the "too many" row passes a count backed by real handles and
  // fails for the count alone.
  Events events(MAXIMUM_WAIT_OBJECTS + 1, TRUE);
  for (DWORD i = 0; i < events.size(); ++i)
    handles.push_back(events[i]);
  if (row.with_bad_handle) {
    HANDLE gone = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(gone);
    // Replaced in the copied array, so Events still closes its own handle 1. The "closed handle"
    // row waits on 3 handles, which puts this one within the range examined.
    handles[1] = gone;
  }
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(row.count, handles.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), row.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitFailures,
                         ::testing::Values(FailRow{"no handles", 0, false, ERROR_INVALID_PARAMETER},
                                           FailRow{"too many", MAXIMUM_WAIT_OBJECTS + 1, false,
                                                   ERROR_INVALID_PARAMETER},
                                           FailRow{"closed handle", 3, true, ERROR_INVALID_HANDLE}),
                         [](const ::testing::TestParamInfo<FailRow>& row) {
                           // GoogleTest allows no spaces in parameter names, so "too many" becomes
                           // "too_many".
                           std::string name = row.param.what;
                           for (char& c : name) {
                             if (c == ' ')
                               c = '_';
                           }
                           return name;
                         });

// Closing a handle another thread is blocked on does not free the object under it.
TEST_F(WaitTest, CloseWhileAnotherThreadWaits) {
  quorvant::test::Watchdog watchdog;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT); });
  // Time for the waiter to block before the handle is closed; most of its 200 ms wait should still
  // lie ahead, and it must end as an ordinary time-out.
  Sleep(20);
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  CloseHandle(go);
}

// Sleep(n) waits at least n ms on the steady clock; how much longer it takes is the
// scheduler's business on a loaded machine, so only the watchdog bounds it. Sleep(0) only
// gives up the rest of the time slice, so it returns well within a generous bound.
class SleepWaits : public ::testing::TestWithParam<DWORD> {};

TEST_P(SleepWaits, AtLeastTheGivenTime) {
  quorvant::test::Watchdog watchdog;
  const DWORD milliseconds = GetParam();
  const auto start = std::chrono::steady_clock::now();
  Sleep(milliseconds);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The comparison converts both durations to a common unit without rounding, so a sleep of 49.9
  // ms would fail the 50 ms row.
  EXPECT_GE(elapsed, std::chrono::milliseconds(milliseconds));
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, SleepWaits, ::testing::Values(1u, 10u, 50u, 200u));

TEST_F(WaitTest, SleepZeroReturnsAtOnce) {
  quorvant::test::Watchdog watchdog;
  const auto start = std::chrono::steady_clock::now();
  Sleep(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
