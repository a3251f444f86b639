// The I/O thread of the ports sleeps in epoll_wait until a device, its eventfd or a request's
// timer says otherwise. A wake the eventfd will not take (it fails only when it is not an
// eventfd) is told on the debug output and otherwise let go: the thread looks round at its next
// cause, and the port goes on from there.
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

TEST_F(LostWakeTest, AWakeTheEventfdRefusesIsReportedAndThePortGoesOnAtItsNextEvent) {
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 100));
  // A first read, ended by its timer, leaves the I/O thread asleep with nothing left to time.
  Event first;
  OVERLAPPED o1 = overlapped_for(first);
  ASSERT_TRUE(start_read(o1));
  ASSERT_TRUE(first.signalled(5000));
  win32ext::clear_debug_output();
  win32ext::fail_next("write(eventfd)", win32ext::Errno{EBADF});
  // Its timer needs the thread to look round, and the wake that asks is refused.
  Event second;
  OVERLAPPED o2 = overlapped_for(second);
  ASSERT_TRUE(start_read(o2));
  EXPECT_NE(win32ext::debug_output().find("serial I/O thread wake: write(eventfd): "),
            std::string::npos)
      << win32ext::debug_output();
  // Bytes from the far end are the thread's next cause: it serves the read, and its timer.
  ASSERT_TRUE(pty_.send("x"));
  EXPECT_TRUE(second.signalled(5000));
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(port_, &o2, &got, FALSE)) << GetLastError();
  EXPECT_EQ(got, 1u);
}

}  // namespace
