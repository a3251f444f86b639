// Faults on demand inside the system-call wrappers (win32ext::fail_next with an Errno): a call
// armed to fail fails as the real call would, so the wrapper's own handling of its errno runs and
// the Win32 function above reports the Win32 code it gives any such failure. Shown on a plain file,
// the simplest thing CreateFileA opens.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/win32_test.h"

namespace {

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

class SyscallFaults : public quorvant::test::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    char pattern[] = "/tmp/quorvant-syscall-faults-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);
    path_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove(path_, error);
    Win32Test::TearDown();
  }
  HANDLE open_file() const {
    return CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // ReadFile at offset 0 (pread), so every call can read the same bytes.
  static BOOL read_at_start(HANDLE file) {
    char buffer[8] = {};
    DWORD got = 0;
    OVERLAPPED o{};
    return ReadFile(file, buffer, sizeof buffer, &got, &o);
  }

  std::string path_;
};

TEST_F(SyscallFaults, TheArmedCallFailsWithItsErrnoAsTheWin32CallsCodeThenWorks) {
  win32ext::fail_next("open", win32ext::Errno{EACCES});
  SetLastError(0);
  EXPECT_EQ(open_file(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE file = open_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  win32ext::fail_next("pread", win32ext::Errno{EIO});
  EXPECT_FALSE(read_at_start(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(read_at_start(file));
  CloseHandle(file);
}

// A failure a person may have to act on is told with its call; a name that names nothing is not.
TEST_F(SyscallFaults, AFailedCallIsToldOnTheDebugOutputWithItsName) {
  win32ext::clear_debug_output();
  win32ext::fail_next("open", win32ext::Errno{EACCES});
  EXPECT_EQ(open_file(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32ext::debug_output(), "CreateFileA: " + path_ + ": open: Permission denied\n");
  win32ext::clear_debug_output();
  EXPECT_EQ(CreateFileA((path_ + ".missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(win32ext::debug_output(), "");
  win32ext::fail_next("pthread_create", win32ext::Errno{EAGAIN});
  EXPECT_EQ(CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr),
            nullptr);
  EXPECT_EQ(win32ext::debug_output(),
            "CreateThread: pthread_create: Resource temporarily unavailable\n");
}

// EINTR is retried by the wrapper, as for a real interrupted open: the caller never sees it.
TEST_F(SyscallFaults, TheWrappersOwnHandlingOfTheErrnoRuns) {
  win32ext::fail_next("open", win32ext::Errno{EINTR}, 3);
  HANDLE file = open_file();
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

TEST_F(SyscallFaults, Win32NamesAndCallNamesAreApart) {
  win32ext::fail_next("open", ERROR_ACCESS_DENIED);
  win32ext::fail_next("CreateFileA", win32ext::Errno{EACCES});
  HANDLE file = open_file();
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

TEST_F(SyscallFaults, ClearFaultsAndErrnoZeroDisarm) {
  win32ext::fail_next("open", win32ext::Errno{EACCES}, 5);
  win32ext::clear_faults();
  HANDLE file = open_file();
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  win32ext::fail_next("open", win32ext::Errno{EACCES}, 5);
  win32ext::fail_next("open", win32ext::Errno{0});
  file = open_file();
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// As on Linux, a close that reports failure has freed the descriptor all the same.
TEST_F(SyscallFaults, AFailedCloseStillFreesTheDescriptor) {
  const std::size_t before = open_descriptors();
  HANDLE file = open_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_descriptors(), before + 1);
  win32ext::fail_next("close", win32ext::Errno{EIO});
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(open_descriptors(), before);
}

struct Pattern {
  int count;
  int skip;
  std::vector<bool> fails;  // outcome of the calls in order
};

class SyscallFaultPatterns : public SyscallFaults, public ::testing::WithParamInterface<Pattern> {};

TEST_P(SyscallFaultPatterns, CountAndSkipChooseTheFailingCalls) {
  const Pattern& p = GetParam();
  HANDLE file = open_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  win32ext::fail_next("pread", win32ext::Errno{EIO}, p.count, p.skip);
  for (std::size_t i = 0; i < p.fails.size(); ++i)
    EXPECT_EQ(!read_at_start(file), p.fails[i]) << "call " << i;
  CloseHandle(file);
}

INSTANTIATE_TEST_SUITE_P(Rows, SyscallFaultPatterns,
                         ::testing::Values(Pattern{1, 0, {true, false}},
                                           Pattern{2, 0, {true, true, false}},
                                           Pattern{1, 1, {false, true, false}},
                                           Pattern{2, 2, {false, false, true, true, false}},
                                           Pattern{0, 0, {false}}));

}  // namespace
