// Opening a terminal is a sequence of system calls, each of which can fail after the ones before
// it took something: the descriptor, the device's lock, its exclusive mode, its settings. A
// failure at any step fails CreateFileA with that call's Win32 code and gives every one of them
// back, which a second open afterwards and the process's descriptor table show. The debug output
// names the call that refused, which the Win32 code cannot.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "serial_support.h"

namespace {

using namespace quorvant::test;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

struct RefusedStep {
  const char* name;
  const char* call;  // as win32ext::fail_next names a system call
  int error_number;
  int skip;  // calls of it that work first
  DWORD win32;
};

void PrintTo(const RefusedStep& row, std::ostream* out) {
  *out << row.name;
}

class OpenCleanUp : public SerialTest, public ::testing::WithParamInterface<RefusedStep> {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    map_.link("COM2", pty_.slave_path());
    // A second descriptor on the terminal, held all along, through which its exclusive mode can
    // be read (the mode lasts while anyone has the terminal open).
    watcher_ = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watcher_, 0);
  }
  void TearDown() override {
    if (watcher_ >= 0)
      ::close(watcher_);
    SerialTest::TearDown();
  }
  int exclusive_mode() const {
    int exclusive = -1;
    EXPECT_EQ(::ioctl(watcher_, TIOCGEXCL, &exclusive), 0);
    return exclusive;
  }

  PtyPair pty_;
  int watcher_ = -1;
};

TEST_P(OpenCleanUp, FailsWithTheCallsCodeAndLeavesNothingHeld) {
  const RefusedStep& row = GetParam();
  const std::size_t descriptors = open_descriptors();
  win32ext::clear_debug_output();
  win32ext::fail_next(row.call, win32ext::Errno{row.error_number}, 1, row.skip);
  SetLastError(0);
  EXPECT_EQ(open_port("COM2"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), row.win32);
  win32ext::clear_faults();
  EXPECT_EQ(win32ext::debug_output(), "CreateFileA: " + pty_.slave_path() + ": " + row.call + ": " +
                                          std::strerror(row.error_number) + "\n");
  EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was left open";
  EXPECT_EQ(exclusive_mode(), 0) << "the terminal was left in exclusive mode";
  HANDLE again = open_port("COM2");
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the next open was refused: " << GetLastError();
  if (again != INVALID_HANDLE_VALUE)
    CloseHandle(again);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenCleanUp,
    ::testing::Values(
        RefusedStep{"OpenRefused", "open", EACCES, 0, ERROR_ACCESS_DENIED},
        RefusedStep{"KindUnknown", "fstat", EIO, 0, ERROR_DEVICE_NOT_CONNECTED},
        RefusedStep{"LockRefused", "flock", EWOULDBLOCK, 0, ERROR_ACCESS_DENIED},
        RefusedStep{"ExclusiveModeRefused", "ioctl(TIOCEXCL)", EIO, 0, ERROR_DEVICE_NOT_CONNECTED},
        RefusedStep{"FlushRefused", "tcflush", EIO, 0, ERROR_DEVICE_NOT_CONNECTED},
        RefusedStep{"SettingsUnreadable", "tcgetattr", ENOTTY, 0, ERROR_NOT_SUPPORTED},
        RefusedStep{"SettingsUnreadableWhenApplied", "tcgetattr", EIO, 1,
                    ERROR_DEVICE_NOT_CONNECTED},
        RefusedStep{"SettingsRefused", "ioctl(TCSETS)", EINVAL, 0, ERROR_INVALID_PARAMETER},
        RefusedStep{"DtrRefused", "ioctl(TIOCMBIS)", EIO, 0, ERROR_DEVICE_NOT_CONNECTED}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
