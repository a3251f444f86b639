#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/system_texts_table.h"
#include "support/wine_difference.h"

namespace {

using quorvant::test::kEnglishUs;
using quorvant::test::kSystemTexts;
using quorvant::test::TextRow;

// Windows documents each code's text in its System Error Codes pages, the texts of our table;
// Wine words many of them its own way ("Invalid handle." for 6).
std::string documented(const TextRow& row) {
  return "System Error Codes: " + std::to_string(row.code) + ": \"" + row.text + "\"";
}

class SystemTexts : public ::testing::TestWithParam<TextRow> {};

TEST_P(SystemTexts, IntoTheCallersBuffer) {
  const std::string expected = std::string(GetParam().text) + "\r\n";
  char buffer[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetParam().code,
                                      kEnglishUs, buffer, sizeof buffer, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(buffer).size(), length);
  quorvant::test::known_wine_difference(documented(GetParam()), [&] {
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer), expected);
  });
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER: the text comes in a block for the caller to give to LocalFree.
TEST_P(SystemTexts, InABlockForLocalFree) {
  const std::string expected = std::string(GetParam().text) + "\r\n";
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                     GetParam().code, kEnglishUs, reinterpret_cast<LPSTR>(&text), 1, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).size(), length);
  quorvant::test::known_wine_difference(documented(GetParam()),
                                        [&] { EXPECT_EQ(std::string(text), expected); });
  EXPECT_EQ(LocalFree(text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemTexts, ::testing::ValuesIn(kSystemTexts),
                         [](const ::testing::TestParamInfo<TextRow>& row) {
                           return "code_" + std::to_string(row.param.code);
                         });

using FormatMessageTest = ::testing::Test;

// No system code has bit 29 set (it marks codes of applications), so none has a text: the call
// fails with ERROR_MR_MID_NOT_FOUND, in both modes, and leaves no block to free.
TEST_F(FormatMessageTest, ACodeTheSystemHasNoTextForFails) {
  constexpr DWORD kApplicationCode = 0x20000001u;
  for (DWORD flags : {DWORD{0}, DWORD{FORMAT_MESSAGE_ALLOCATE_BUFFER}}) {
    char buffer[256] = "untouched";
    char* text = nullptr;
    LPSTR target = flags != 0 ? reinterpret_cast<LPSTR>(&text) : buffer;
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, kApplicationCode,
                             kEnglishUs, target, sizeof buffer, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr) << "no block is left for the caller to free";
  }
}

TEST_F(FormatMessageTest, LanguageZeroMeansTheUsersAndANamedOneThatLanguageOnly) {
  char buffer[256];
  EXPECT_GT(
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, sizeof buffer, nullptr),
      0u);
  quorvant::test::known_wine_difference(documented(TextRow{5, "Access is denied."}),
                                        [&] { EXPECT_STREQ(buffer, "Access is denied.\r\n"); });
  // A language asked for by name gives that language's text or none: "If the function cannot
  // find a message for that LANGID, it sets Last-Error to ERROR_RESOURCE_LANG_NOT_FOUND."
  // Which languages a system holds is its own (Wine has German texts; our layer English
  // alone, format_message_posix_test.cpp), so either answer keeps the rule.
  SetLastError(0);
  const DWORD german = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5,
                                      MAKELANGID(0x07, 0x01), buffer, sizeof buffer, nullptr);
  if (german == 0) {
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
  } else {
    EXPECT_EQ(std::string(buffer).size(), german);
  }
}

// A buffer must hold the text and its NUL: one character less fails with
// ERROR_INSUFFICIENT_BUFFER, whatever the text's wording.
TEST_F(FormatMessageTest, ABufferTooSmallFails) {
  char whole[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, whole,
                                      sizeof whole, nullptr);
  ASSERT_GT(length, 0u);
  for (DWORD size : {DWORD{0}, DWORD{1}, length}) {
    char buffer[512];
    SetLastError(0);
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, buffer, size, nullptr),
        0u)
        << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
  }
  char buffer[512];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, kEnglishUs, buffer, length + 1,
                           nullptr),
            length);
}

}  // namespace
