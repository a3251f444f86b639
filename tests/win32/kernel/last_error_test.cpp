// "The last-error code is maintained on a per-thread basis. Multiple threads do not overwrite
// each other's last-error code." Between setting a last error and reading it the threads meet by
// spinning on an atomic: nothing else runs there (the C++ library's own waits and thread starts
// call Win32 and change the last error on Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/watchdog.h"

namespace {

// Steps taken in turn by two threads: each waits for the other's step before its own.
class Steps {
 public:
  void wait_for(int step) const {
    while (done_.load() < step) {
    }
  }
  void done(int step) { done_.store(step); }

 private:
  std::atomic<int> done_{0};
};

TEST(LastError, EachThreadKeepsItsOwn) {
  quorvant::test::Watchdog watchdog;
  Steps steps;
  DWORD seen_by_other = 0;
  std::thread other([&] {
    SetLastError(2222);
    steps.done(1);
    steps.wait_for(2);
    seen_by_other = GetLastError();
    steps.done(3);
  });
  steps.wait_for(1);
  SetLastError(1111);
  steps.done(2);
  steps.wait_for(3);
  const DWORD seen_here = GetLastError();
  other.join();
  EXPECT_EQ(seen_by_other, 2222u);
  EXPECT_EQ(seen_here, 1111u);
}

// A call that fails on one thread sets that thread's last error alone.
TEST(LastError, AFailureOnAnotherThreadLeavesThisThreadsAlone) {
  quorvant::test::Watchdog watchdog;
  Steps steps;
  DWORD failed_with = 0;
  std::thread other([&] {
    steps.wait_for(1);
    SetLastError(0);
    if (!CloseHandle(nullptr))
      failed_with = GetLastError();
    steps.done(2);
  });
  SetLastError(1111);
  steps.done(1);
  steps.wait_for(2);
  const DWORD seen_here = GetLastError();
  other.join();
  EXPECT_EQ(failed_with, ERROR_INVALID_HANDLE);
  EXPECT_EQ(seen_here, 1111u);
}

}  // namespace
