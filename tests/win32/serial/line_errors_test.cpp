// Undoing the kernel's error marks, and what Win32 makes of marked bytes.
#include "serial/line_errors.h"

#include <gtest/gtest.h>

#include "serial/dcb_termios.h"
#include "serial/mark_decoder.h"

namespace {

using win32::serial::apply_line_rules;
using win32::serial::ErrorCounts;
using win32::serial::Mark;
using win32::serial::MarkDecoder;

struct DecodeRow {
  const char* name;
  std::vector<std::string> chunks;
  std::string data;
  std::vector<std::pair<std::size_t, int>> marks;  // position, byte
};

class Decoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(Decoding, Decodes) {
  const DecodeRow& row = GetParam();
  MarkDecoder decoder;
  std::string data;
  std::vector<Mark> marks;
  for (const auto& chunk : row.chunks)
    decoder.decode(chunk, data, marks);
  EXPECT_EQ(data, row.data);
  ASSERT_EQ(marks.size(), row.marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].position, row.marks[i].first);
    EXPECT_EQ(marks[i].byte, row.marks[i].second);
  }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Rows, Decoding,
    ::testing::Values(DecodeRow{"Plain", {"hello"}, "hello", {}},
                      DecodeRow{"DoubledFF",
                                {"a\xff\xff"s
                                 "b"},
                                "a\xff"
                                "b",
                                {}},
                      DecodeRow{"DoubledFFSplit",
                                {"a\xff",
                                 "\xff"
                                 "b"},
                                "a\xff"
                                "b",
                                {}},
                      DecodeRow{"MarkedByte",
                                {"ab\xff\x00X"s
                                 "c"},
                                "abc",
                                {{2, 'X'}}},
                      DecodeRow{"MarkSplitThreeWays", {"a\xff", "\x00"s, "Yb"}, "ab", {{1, 'Y'}}},
                      DecodeRow{"Break",
                                {"\xff\x00\x00"s
                                 "z"},
                                "z",
                                {{0, 0}}},
                      DecodeRow{"MarkedFF", {"\xff\x00\xff"s}, "", {{0, 0xff}}}),
    [](const auto& row) { return std::string(row.param.name); });

struct RuleRow {
  const char* name;
  BYTE parity;
  bool fParity;
  bool fErrorChar;
  std::optional<ErrorCounts> counts;
  std::vector<Mark> marks;  // against data "ab"
  std::string bytes;
  DWORD errors;
  DWORD events;
};

class Rules : public ::testing::TestWithParam<RuleRow> {};

TEST_P(Rules, Apply) {
  const RuleRow& row = GetParam();
  DCB dcb = win32::serial::default_dcb();
  dcb.Parity = row.parity;
  dcb.fParity = row.fParity;
  dcb.fErrorChar = row.fErrorChar;
  dcb.ErrorChar = '?';
  const auto out = apply_line_rules("ab", row.marks, dcb, row.counts);
  EXPECT_EQ(out.bytes, row.bytes);
  EXPECT_EQ(out.errors, row.errors);
  EXPECT_EQ(out.events, row.events);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Rules,
    ::testing::Values(
        RuleRow{"ParityChecked",
                EVENPARITY,
                true,
                false,
                std::nullopt,
                {{1, 'X'}},
                "aXb",
                CE_RXPARITY,
                EV_ERR},
        RuleRow{"ParityReplaced",
                EVENPARITY,
                true,
                true,
                std::nullopt,
                {{1, 'X'}},
                "a?b",
                CE_RXPARITY,
                EV_ERR},
        RuleRow{"ParityNotChecked", EVENPARITY, false, true, std::nullopt, {{1, 'X'}}, "aXb", 0, 0},
        RuleRow{"FrameWithoutParity",
                NOPARITY,
                true,
                true,
                std::nullopt,
                {{1, 'X'}},
                "aXb",
                CE_FRAME,
                EV_ERR},
        RuleRow{"BreakWithoutCounters",
                NOPARITY,
                false,
                false,
                std::nullopt,
                {{2, 0}},
                "ab",
                CE_BREAK,
                EV_BREAK},
        RuleRow{"CountersSayFrame",
                EVENPARITY,
                true,
                false,
                ErrorCounts{1, 0, 0, 0, 0},
                {{0, 'X'}},
                "Xab",
                CE_FRAME,
                EV_ERR},
        RuleRow{"CountersSayParity",
                NOPARITY,
                true,
                false,
                ErrorCounts{0, 1, 0, 0, 0},
                {{0, 'X'}},
                "Xab",
                CE_RXPARITY,
                EV_ERR},
        RuleRow{"CountersSayBreak",
                NOPARITY,
                true,
                false,
                ErrorCounts{0, 0, 0, 1, 0},
                {{0, 0}},
                "ab",
                CE_BREAK,
                EV_BREAK},
        RuleRow{"CountersSayNulIsAFrameError",
                NOPARITY,
                true,
                false,
                ErrorCounts{1, 0, 0, 0, 0},
                {{0, 0}},
                std::string("\0ab", 3),
                CE_FRAME,
                EV_ERR},
        RuleRow{"Overruns",
                NOPARITY,
                false,
                false,
                ErrorCounts{0, 0, 2, 0, 1},
                {},
                "ab",
                CE_OVERRUN | CE_RXOVER,
                EV_ERR}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
