// FormatMessageA as only our layer can show it: its table's codes alone have texts, its block is
// one of the local heap's (counted, and not the caller's LocalAlloc), faults on demand, and the
// system texts alone are on offer.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/system_texts_table.h"
#include "support/win32_test.h"

namespace {

using quorvant::test::kEnglishUs;

using FormatMessageTest = quorvant::test::Win32Test;

TEST_F(FormatMessageTest, ItsBlockIsALocalBlockUntilFreed) {
  const long before = win32ext::local_blocks_outstanding();
  char* text = nullptr;
  ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5,
                           kEnglishUs, reinterpret_cast<LPSTR>(&text), 1, nullptr),
            0u);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before + 1);
  EXPECT_EQ(LocalFree(text), nullptr);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
}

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

// The table holds US English alone: another language has no text.
TEST_F(FormatMessageTest, OnlyEnglishTextsAreHeld) {
  char buffer[256];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, MAKELANGID(0x07, 0x01), buffer,
                           sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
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
