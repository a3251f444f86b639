/*
 * Checks the text wsprintfA stores and the count it returns, first for single conversions and then
 * at its output limit. Each table row formats into a buffer lent by the parameterized test, and
 * the shared helper compares the count with the stored length before handing the text back for
 * comparison. Checks on which Wine is known to differ go through known_wine_difference with the
 * documented rule.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/wine_difference.h"

namespace {

struct FormatRow {
  // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  // A plain function pointer, so a row's lambda can capture nothing. The buffer needs room for
  // 1024 bytes, since wsprintfA is told no size.
  std::string (*format)(char* out);
  const char* expected;
  // The documentation's words for the row's rule where Wine is known not to follow it.
  const char* wine_departs = nullptr;
};

// The argument types reach the variadic call as each row spells them, so they must suit the
// format; this is why the null string is cast to const char*.
template <class... Args>
std::string run(char* out, const char* format, Args... args) {
  const int stored = wsprintfA(out, format, args...);
  EXPECT_EQ(stored, static_cast<int>(std::strlen(out)));
  return out;
}

// Some results need working out: 65535 is 0xFFFF, which %hd reads as a signed 16-bit -1; in "%05d"
// the sign counts towards the width, giving -0042.
const FormatRow kRows[] = {
    {"plain", [](char* o) { return run(o, "no conversions"); }, "no conversions"},
    {"string", [](char* o) { return run(o, "[%s]", "abc"); }, "[abc]"},
    {"null_string", [](char* o) { return run(o, "%s", static_cast<const char*>(nullptr)); },
     "(null)"},
    {"percent_in_argument", [](char* o) { return run(o, "%s", "100% sure"); }, "100% sure"},
    {"signed", [](char* o) { return run(o, "%d|%d|%i", 0, -42, 2147483647); }, "0|-42|2147483647"},
    {"min_int", [](char* o) { return run(o, "%d", -2147483647 - 1); }, "-2147483648"},
    {"unsigned", [](char* o) { return run(o, "%u", 4294967295u); }, "4294967295"},
    {"hex", [](char* o) { return run(o, "%x %X", 0xbeefu, 0xbeefu); }, "beef BEEF"},
    {"alternate_hex", [](char* o) { return run(o, "%#x", 255u); }, "0xff"},
    {"char", [](char* o) { return run(o, "%c%c", 'o', 'k'); }, "ok"},
    {"long_is_32_bits", [](char* o) { return run(o, "%ld %lu", LONG{-7}, DWORD{7}); }, "-7 7"},
    {"short", [](char* o) { return run(o, "%hd", 65535); }, "-1",
     "wsprintfA: hd: \"Signed short integer argument.\""},
    {"literal_percent", [](char* o) { return run(o, "50%%"); }, "50%"},
    {"width", [](char* o) { return run(o, "[%5d][%-5d][%05d]", 42, 42, 42); },
     "[   42][42   ][00042]"},
    {"negative_zero_pad", [](char* o) { return run(o, "%05d", -42); }, "-0042"},
    {"string_width", [](char* o) { return run(o, "[%6s][%-6s]", "ab", "ab"); }, "[    ab][ab    ]"},
    {"string_precision", [](char* o) { return run(o, "%.3s", "abcdef"); }, "abc"},
    {"integer_precision", [](char* o) { return run(o, "%.4u", 7u); }, "0007"},
    {"unknown_conversion", [](char* o) { return run(o, "%y"); }, "y"},
};

class WsprintfFormats : public ::testing::TestWithParam<FormatRow> {};

TEST_P(WsprintfFormats, ProduceWin32Output) {
  char out[1024];
  const std::string produced = GetParam().format(out);
  if (GetParam().wine_departs == nullptr) {
    EXPECT_EQ(produced, GetParam().expected);
  } else {
    // Only the text comparison is wrapped: the count check inside run has already been applied to
    // this row as to the others.
    quorvant::test::known_wine_difference(GetParam().wine_departs,
                                          [&] { EXPECT_EQ(produced, GetParam().expected); });
  }
}

constexpr const char* kStoredRule =
    "wsprintfA: \"If the function succeeds, the return value is the number of characters stored "
    "in the output buffer, not counting the terminating null character.\"";

INSTANTIATE_TEST_SUITE_P(Rows, WsprintfFormats, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FormatRow>& row) {
                           return std::string(row.param.name);
                         });

// Output stops at 1023 characters and a NUL, whatever the format or arguments would give, and
// nothing beyond byte 1024 is touched.
TEST(WsprintfLimit, OutputIsCutAt1023Characters) {
  const std::string long_text(3000, 'x');
  // The lengths straddle the limit: 1022 and 1023 fit whole, 1024 is the first to lose a
  // character.
  for (std::size_t length : {1022u, 1023u, 1024u, 3000u}) {
    // The 76 bytes past 1024 are guards, filled with '#' to reveal a write too far.
    char out[1100];
    std::memset(out, '#', sizeof out);
    const std::string argument = long_text.substr(0, length);
    const int stored = wsprintfA(out, "%s", argument.c_str());
    const int expected = static_cast<int>(std::min<std::size_t>(length, 1023));
    // Wine 8.0 stores the 1023 characters and their NUL, and answers 1024.
    quorvant::test::known_wine_difference(kStoredRule,
                                          [&] { EXPECT_EQ(stored, expected) << length; });
    EXPECT_EQ(out[expected], '\0');
    EXPECT_EQ(std::string(out), argument.substr(0, static_cast<std::size_t>(expected)));
    for (std::size_t i = 1024; i < sizeof out; ++i)
      ASSERT_EQ(out[i], '#') << "byte " << i;
  }
  char out[1024];
  // The text holds no percent sign, so it is a valid format without arguments.
  const int stored = wsprintfA(out, long_text.c_str());
  EXPECT_EQ(std::strlen(out), 1023u) << "a long format is cut the same";
  quorvant::test::known_wine_difference(kStoredRule, [&] { EXPECT_EQ(stored, 1023); });
}

}  // namespace
