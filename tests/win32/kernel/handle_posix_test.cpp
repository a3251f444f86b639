// Handles as our layer keeps them: values never reused, calls racing a close, and the count of
// open handles that leak checks rely on.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/watchdog.h"
#include "kernel/handle_checks.h"
#include "support/win32_test.h"

namespace {

using HandleTest = quorvant::test::Win32Test;

// Our layer offers no process object, so the value Windows keeps for the current process's pseudo
// handle is no handle here, and it opens nothing for the process behind the program's back.
TEST_F(HandleTest, ThePseudoHandleAndSmallValuesAreNoHandles) {
  for (HANDLE bogus :
       {INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x4), reinterpret_cast<HANDLE>(0x7)}) {
    quorvant::test::expect_no_handle(bogus);
  }
}

// A stale handle must never reach an object created later: values are not reused.
TEST_F(HandleTest, ValuesAreNeverReused) {
  std::set<HANDLE> seen;
  for (int i = 0; i < 2000; ++i) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(seen.insert(event).second) << "handle value given out twice";
    ASSERT_TRUE(CloseHandle(event));
  }
}

TEST_F(HandleTest, StaleHandleDoesNotTouchALiveObject) {
  HANDLE stale = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(stale));
  HANDLE live = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(SetEvent(stale));
  EXPECT_EQ(WaitForSingleObject(live, 0), WAIT_TIMEOUT);
  CloseHandle(live);
}

// Handles are closed and made again while other threads keep calling on them: each call either
// works on the event its handle named or fails with ERROR_INVALID_HANDLE, and none touches an
// object after it was freed (the AddressSanitizer build reports that as a use after free).
TEST_F(HandleTest, ClosingWhileOtherThreadsCallOnTheHandleIsSafe) {
  quorvant::test::Watchdog watchdog(std::chrono::seconds(60));
  constexpr int kSlots = 8;
  constexpr int kReplacements = 3000;
  std::array<std::atomic<HANDLE>, kSlots> handles;
  for (auto& handle : handles)
    handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> done{false};
  std::atomic<long> unexpected{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; !done.load(); ++i) {
        HANDLE h = handles[static_cast<std::size_t>(i % kSlots)].load();
        SetLastError(0);
        const BOOL set = SetEvent(h);
        if (!set && GetLastError() != ERROR_INVALID_HANDLE)
          ++unexpected;
        const DWORD waited = WaitForMultipleObjects(1, &h, FALSE, 0);
        if (waited == WAIT_FAILED ? GetLastError() != ERROR_INVALID_HANDLE
                                  : waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT)
          ++unexpected;
      }
    });
  }
  for (int i = 0; i < kReplacements; ++i) {
    auto& slot = handles[static_cast<std::size_t>(i % kSlots)];
    HANDLE old = slot.exchange(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(CloseHandle(old));
  }
  done = true;
  for (auto& caller : callers)
    caller.join();
  EXPECT_EQ(unexpected.load(), 0);
  for (auto& handle : handles)
    ASSERT_TRUE(CloseHandle(handle.load()));
}

// ---- The count of open handles, which leak checks rely on ---------------------------------------

DWORD WINAPI return_at_once(LPVOID) {
  return 0;
}

HANDLE open_event() {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

HANDLE open_thread() {
  return CreateThread(nullptr, 0, return_at_once, nullptr, 0, nullptr);
}

struct HandleKind {
  const char* name;
  HANDLE (*open)();
  const char* create_function;  // the Win32 name a fault is armed on
  bool ends;                    // a thread: its object becomes signalled when it returns
};

class HandleCountTest : public quorvant::test::Win32Test,
                        public ::testing::WithParamInterface<HandleKind> {};

TEST_P(HandleCountTest, EveryOpenCountsUntilItsClose) {
  quorvant::test::Watchdog watchdog;
  const long before = win32ext::handles_outstanding();
  std::vector<HANDLE> opened;
  for (int i = 1; i <= 5; ++i) {
    HANDLE handle = GetParam().open();
    ASSERT_NE(handle, nullptr);
    opened.push_back(handle);
    EXPECT_EQ(win32ext::handles_outstanding(), before + i);
  }
  // A thread that has ended keeps its handle (and its count) until the handle is closed.
  if (GetParam().ends) {
    for (HANDLE handle : opened)
      ASSERT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0) << GetParam().name;
  }
  EXPECT_EQ(win32ext::handles_outstanding(), before + 5);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    ASSERT_TRUE(CloseHandle(opened[i]));
    EXPECT_EQ(win32ext::handles_outstanding(), before + 4 - static_cast<long>(i));
  }
}

TEST_P(HandleCountTest, ClosingTwiceDoesNotGoBelowWhatIsOpen) {
  const long before = win32ext::handles_outstanding();
  HANDLE kept = open_event();  // another open handle, which a second close must not take away
  HANDLE handle = GetParam().open();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(win32ext::handles_outstanding(), before + 2);
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(win32ext::handles_outstanding(), before + 1);
  for (int again = 0; again < 3; ++again) {
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(win32ext::handles_outstanding(), before + 1);
  }
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(win32ext::handles_outstanding(), before + 1);
  ASSERT_TRUE(CloseHandle(kept));
  EXPECT_EQ(win32ext::handles_outstanding(), before);
  EXPECT_GE(win32ext::handles_outstanding(), 0);
}

TEST_P(HandleCountTest, FailedCreationCountsNothing) {
  const long before = win32ext::handles_outstanding();
  win32ext::fail_next(GetParam().create_function, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetParam().open(), nullptr);
  EXPECT_EQ(win32ext::handles_outstanding(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandleCountTest,
                         ::testing::Values(HandleKind{"event", open_event, "CreateEventA", false},
                                           HandleKind{"thread", open_thread, "CreateThread", true}),
                         [](const auto& kind) { return std::string(kind.param.name); });

// The count is process-wide: a handle another thread opened shows here too.
DWORD WINAPI open_one_event(LPVOID parameter) {
  *static_cast<HANDLE*>(parameter) = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return 0;
}

TEST_F(HandleTest, CountSeesHandlesOfOtherThreads) {
  quorvant::test::Watchdog watchdog;
  const long before = win32ext::handles_outstanding();
  HANDLE from_thread = nullptr;
  HANDLE thread = CreateThread(nullptr, 0, open_one_event, &from_thread, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  ASSERT_NE(from_thread, nullptr);
  EXPECT_EQ(win32ext::handles_outstanding(), before + 2);
  ASSERT_TRUE(CloseHandle(thread));
  ASSERT_TRUE(CloseHandle(from_thread));
  EXPECT_EQ(win32ext::handles_outstanding(), before);
}

}  // namespace
