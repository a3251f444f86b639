#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <string>

#include "support/win32_test.h"

namespace {

struct TextRow {
  DWORD code;
  const char* text;
};

// The texts, byte for byte, as the shared table of system texts gives them.
const TextRow kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {21, "The device is not ready."},
    {22, "The device does not recognize the command."},
    {23, "Data error (cyclic redundancy check)."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {170, "The requested resource is in use."},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1167, "The device is not connected."},
    {1400, "Invalid window handle."},
    {1444, "Invalid thread identifier."},
    {1460, "This operation returned because the timeout period expired."},
    {1816, "Not enough quota is available to process this command."},
};

constexpr DWORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class SystemTexts : public quorvant::test::Win32Test,
                    public ::testing::WithParamInterface<TextRow> {};

TEST_P(SystemTexts, IntoTheCallersBuffer) {
  const std::string expected = std::string(GetParam().text) + "\r\n";
  char buffer[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetParam().code,
                                      kEnglishUs, buffer, sizeof buffer, nullptr);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::string(buffer), expected);
}

TEST_P(SystemTexts, InABlockTheHeapAllocates) {
  const std::string expected = std::string(GetParam().text) + "\r\n";
  const long before = win32ext::local_blocks_outstanding();
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                     GetParam().code, kEnglishUs, reinterpret_cast<LPSTR>(&text), 1, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before + 1);
  EXPECT_EQ(LocalFree(text), nullptr);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemTexts, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextRow>& row) {
                           return "code_" + std::to_string(row.param.code);
                         });

using FormatMessageTest = quorvant::test::Win32Test;

TEST_F(FormatMessageTest, ACodeWithoutTextFails) {
  for (DWORD code : {7u, 317u, 10000u, 0x80000005u}) {
    for (DWORD flags : {0u, FORMAT_MESSAGE_ALLOCATE_BUFFER}) {
      char buffer[256] = "untouched";
      char* text = buffer;
      LPSTR target = flags != 0 ? reinterpret_cast<LPSTR>(&text) : buffer;
      SetLastError(0);
      EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, code, kEnglishUs,
                               target, sizeof buffer, nullptr),
                0u);
      EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
      if (flags != 0) {
        EXPECT_EQ(text, nullptr) << "no block is left for the caller to free";
      }
    }
  }
}

TEST_F(FormatMessageTest, LanguageZeroMeansTheUsersWhichIsEnglish) {
  char buffer[256];
  EXPECT_GT(
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, sizeof buffer, nullptr),
      0u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, MAKELANGID(0x07, 0x01), buffer,
                           sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST_F(FormatMessageTest, ABufferTooSmallFails) {
  // "Access is denied.\r\n" is 19 characters and needs 20 with the NUL.
  for (DWORD size : {0u, 1u, 19u}) {
    char buffer[32];
    SetLastError(0);
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, buffer, size, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  char buffer[20];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, buffer, 20, nullptr),
            19u);
}

TEST_F(FormatMessageTest, FailsOnDemandInBothModes) {
  const long before = win32ext::local_blocks_outstanding();
  win32ext::fail_next("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY, 2);
  char buffer[256];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, buffer,
                           sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  char* text = buffer;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5,
                           kEnglishUs, reinterpret_cast<LPSTR>(&text), 1, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
}

// The heap's own allocations do not use up a LocalAlloc fault armed for the caller's calls.
TEST_F(FormatMessageTest, ItsBlockIsNotTheCallersLocalAlloc) {
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  char* text = nullptr;
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 6,
                           kEnglishUs, reinterpret_cast<LPSTR>(&text), 1, nullptr),
            0u);
  LocalFree(text);
  EXPECT_EQ(LocalAlloc(LPTR, 4), nullptr) << "the armed fault is still there for the caller";
}

TEST_F(FormatMessageTest, OnlySystemTextsAreOffered) {
  char buffer[64];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buffer, sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
