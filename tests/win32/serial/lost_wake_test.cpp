// The I/O thread of a port sleeps in poll() until its device, its eventfd or a request's timer
// says otherwise. A wake that cannot be written to the eventfd must not strand a request behind
// that sleep: the request below needs the thread to take its timer on, and ends by it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial_support.h"

namespace {

using namespace quorvant::test;

class LostWakeTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    map_.link("COM2", pty_.slave_path());
    port_ = open_port("COM2");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    // Also with every wake failing, closing stops the thread.
    if (port_ != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(port_));
    }
    SerialTest::TearDown();
  }

  // Starts an overlapped read of a few bytes; false when it did not go pending.
  bool start_read(OVERLAPPED& o) {
    return !ReadFile(port_, buffer_, sizeof buffer_, nullptr, &o) &&
           GetLastError() == ERROR_IO_PENDING;
  }

  PtyPair pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  char buffer_[16] = {};
};

TEST_F(LostWakeTest, AReadStartedWhileEveryWakeFailsStillEndsByItsTimeOut) {
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 100));
  // A first read, ended by its timer, leaves the I/O thread asleep with nothing left to time.
  Event first;
  OVERLAPPED o1 = overlapped_for(first);
  ASSERT_TRUE(start_read(o1));
  ASSERT_TRUE(first.signalled(5000));
  win32ext::clear_debug_output();
  win32ext::fail_next("write(eventfd)", win32ext::Errno{EBADF}, 1'000'000);
  Event second;
  OVERLAPPED o2 = overlapped_for(second);
  ASSERT_TRUE(start_read(o2));
  EXPECT_TRUE(second.signalled(5000)) << "the read waited on a wake that never came";
  DWORD got = 1;
  EXPECT_TRUE(GetOverlappedResult(port_, &o2, &got, FALSE)) << GetLastError();
  EXPECT_EQ(got, 0u);
  // Data that comes later is still served, though no wake reaches the thread any more.
  Event third;
  OVERLAPPED o3 = overlapped_for(third);
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  ASSERT_TRUE(start_read(o3));
  ASSERT_TRUE(pty_.send(std::string(sizeof buffer_, 'x')));
  EXPECT_TRUE(third.signalled(5000));
  EXPECT_NE(win32ext::debug_output().find("serial I/O thread wake: write(eventfd): "),
            std::string::npos)
      << win32ext::debug_output();
}

}  // namespace
