// What the TThread tests share: the watchdog and a thread that counts its runs. The cases that
// hold on every system are in ThreadTest.cpp; those that make Win32 calls fail on demand (the
// POSIX layer's faults) in ThreadPosixTest.cpp.
#pragma once

#include <vcl/Classes.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"

#include <atomic>
#include <chrono>

namespace vcl_test {

class ThreadTest : public ::testing::Test {
 protected:
  quorvant::test::Watchdog Watchdog{std::chrono::seconds(60), "thread test"};
};

// Counts its runs and ends with a given exit code.
class TCounting : public TThread {
 public:
  explicit TCounting(bool CreateSuspended) : TThread(CreateSuspended) {}
  std::atomic<int> Runs{0};
  DWORD Code = 7;

 protected:
  void Execute() override {
    ++Runs;
    SetReturnValue(Code);
  }
};

}  // namespace vcl_test
