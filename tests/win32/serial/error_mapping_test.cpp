// The one errno -> Win32 mapping, row by row, and faults armed on CreateFileA.
#include "posix/system.h"

#include <gtest/gtest.h>

#include <scripted_device.h>

#include "serial_support.h"

namespace {

// Checks how failures surface as Win32 error codes, at two levels. Each ErrnoRow pairs an errno
// with the code win32_error_from_errno must return, and runs as a test of its own. The fixture
// tests go through the Win32 calls instead: a fault armed by call name must fail that call with
// its code, and port calls on a handle that is no port must report ERROR_INVALID_HANDLE.
struct ErrnoRow {
  int error;
  DWORD win32;
};

class ErrnoMapping : public ::testing::TestWithParam<ErrnoRow> {};

TEST_P(ErrnoMapping, Maps) {
  EXPECT_EQ(win32::sys::win32_error_from_errno(GetParam().error), GetParam().win32);
}

// Several errnos share a code (four give ERROR_ACCESS_DENIED), so a code cannot be turned back
// into its errno.
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrnoMapping,
    ::testing::Values(
        ErrnoRow{0, ERROR_SUCCESS}, ErrnoRow{ENOENT, ERROR_FILE_NOT_FOUND},
        ErrnoRow{ENODEV, ERROR_FILE_NOT_FOUND}, ErrnoRow{ENOTDIR, ERROR_PATH_NOT_FOUND},
        ErrnoRow{EACCES, ERROR_ACCESS_DENIED}, ErrnoRow{EPERM, ERROR_ACCESS_DENIED},
        ErrnoRow{EBUSY, ERROR_ACCESS_DENIED}, ErrnoRow{EWOULDBLOCK, ERROR_ACCESS_DENIED},
        ErrnoRow{EBADF, ERROR_INVALID_HANDLE}, ErrnoRow{ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        ErrnoRow{EMFILE, ERROR_TOO_MANY_OPEN_FILES}, ErrnoRow{EINVAL, ERROR_INVALID_PARAMETER},
        ErrnoRow{ENOTTY, ERROR_NOT_SUPPORTED}, ErrnoRow{EPIPE, ERROR_BROKEN_PIPE},
        ErrnoRow{EIO, ERROR_DEVICE_NOT_CONNECTED}, ErrnoRow{ENXIO, ERROR_DEVICE_NOT_CONNECTED},
        ErrnoRow{ETIMEDOUT, ERROR_SEM_TIMEOUT}, ErrnoRow{EXDEV, ERROR_GEN_FAILURE}));

using quorvant::test::SerialTest;
using CreateFileFaults = SerialTest;

TEST_F(CreateFileFaults, ArmedFaultFailsTheOpenWithItsCode) {
  win32ext::ScriptedDevice device;
  ASSERT_TRUE(device.link_as("COM1"));
  win32ext::fail_next("CreateFileA", ERROR_ACCESS_DENIED);
  EXPECT_EQ(quorvant::test::open_port("COM1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(device.is_open());
  // One arming fails one call: the same open now works without the fault being cleared.
  HANDLE port = quorvant::test::open_port("COM1");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  // Armed by name, the fault passes over GetCommState and waits for SetCommState.
  win32ext::fail_next("SetCommState", ERROR_GEN_FAILURE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_FALSE(SetCommState(port, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  // The refused call applied nothing, and opening the port records no applied state either.
  EXPECT_TRUE(device.applied_states().empty());
  EXPECT_TRUE(CloseHandle(port));
}

TEST_F(CreateFileFaults, CallsOnAHandleThatIsNotAPortFail) {
  // A live handle of another kind: the calls are refused for its type, not for being closed.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DCB dcb{};
  EXPECT_FALSE(GetCommState(event, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  char buffer[4];
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(event, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(PurgeComm(nullptr, PURGE_RXCLEAR));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
