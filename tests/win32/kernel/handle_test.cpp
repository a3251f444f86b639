#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel/handle_checks.h"

namespace {

using HandleTest = ::testing::Test;

TEST_F(HandleTest, ClosedHandleFailsEverywhere) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));

  // The last error is cleared before each call, so that a code left by the previous failure cannot
  // pass for this one's.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(ResetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The layer's own look-ups leave the last error alone; each Win32 function that finds no object
// behind its handle says so itself.
struct HandleCall {
  const char* name;
  // Functions signal failure in different ways, so each row turns its own convention into one
  // bool.
  bool (*fails)(HANDLE closed);  // makes the call; whether it reported failure
};

// The failure values differ: FALSE for many, WAIT_FAILED for waits, -1 as a DWORD for
// ResumeThread, 0 for GetThreadId, and THREAD_PRIORITY_ERROR_RETURN for GetThreadPriority. A new
// row must test for the value its own function uses.
const HandleCall kHandleCalls[] = {
    {"SetEvent", [](HANDLE h) { return !SetEvent(h); }},
    {"WaitForMultipleObjects",
     [](HANDLE h) { return WaitForMultipleObjects(1, &h, FALSE, 0) == WAIT_FAILED; }},
    {"MsgWaitForMultipleObjects",
     [](HANDLE h) {
       return MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT) == WAIT_FAILED;
     }},
    {"ResumeThread", [](HANDLE h) { return ResumeThread(h) == static_cast<DWORD>(-1); }},
    {"GetThreadId", [](HANDLE h) { return GetThreadId(h) == 0; }},
    {"SetThreadPriority", [](HANDLE h) { return !SetThreadPriority(h, THREAD_PRIORITY_NORMAL); }},
    {"GetThreadPriority",
     [](HANDLE h) { return GetThreadPriority(h) == THREAD_PRIORITY_ERROR_RETURN; }},
    {"GetExitCodeThread",
     [](HANDLE h) {
       DWORD code = 0;
       return !GetExitCodeThread(h, &code);
     }},
    {"TerminateThread", [](HANDLE h) { return !TerminateThread(h, 0); }},
    {"GetCommState",
     [](HANDLE h) {
       DCB dcb{};
       return !GetCommState(h, &dcb);
     }},
    {"PurgeComm", [](HANDLE h) { return !PurgeComm(h, PURGE_RXCLEAR); }},
    {"ReadFile",
     [](HANDLE h) {
       char byte = 0;
       DWORD n = 0;
       return !ReadFile(h, &byte, 1, &n, nullptr);
     }},
    {"GetFileType", [](HANDLE h) { return GetFileType(h) == FILE_TYPE_UNKNOWN; }},
};

// Found by googletest through the argument's type; without it a failure would show the row as raw
// bytes.
void PrintTo(const HandleCall& row, std::ostream* out) {
  *out << row.name;
}

class ClosedHandleCalls : public ::testing::TestWithParam<HandleCall> {};

// Windows gives a closed handle's value to the next handle the process opens, its own too: Wine
// opens a handle to the thread's message queue at the thread's first wait that includes the
// queue, which would take the closed value. That wait is made before the handle is closed, so
// that each call meets the closed handle.
TEST_P(ClosedHandleCalls, ReportInvalidHandle) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  SetLastError(0);
  EXPECT_TRUE(GetParam().fails(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClosedHandleCalls, ::testing::ValuesIn(kHandleCalls),
                         [](const auto& row) { return std::string(row.param.name); });

// Values no handle of the process can have. (On Windows INVALID_HANDLE_VALUE is also the current
// process's pseudo handle, and small values may name handles the system opened for the process:
// handle_posix_test.cpp holds those for our layer, which has neither.)
TEST_F(HandleTest, HandlesThatNeverExistedFail) {
  for (HANDLE bogus : {HANDLE{nullptr}, reinterpret_cast<HANDLE>(0x12345678)}) {
    quorvant::test::expect_no_handle(bogus);
  }
}

}  // namespace
