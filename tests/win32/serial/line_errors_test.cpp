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

// Follows received bytes through two stages. MarkDecoder takes the escaped stream in chunks and
// splits it into plain data and marks, each holding a bad byte and the index in the data where it
// belongs. apply_line_rules then puts those bytes back, replaces or drops them according to the
// DCB and any error counters, and reports CE_ errors and EV_ events. The decoder keeps an
// unfinished escape between calls, so one decoder must see a stream's chunks in order.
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
  // decode appends to data and marks, and mark positions count from the start of data, so all
  // three objects live across the chunks.
  for (const auto& chunk : row.chunks)
    decoder.decode(chunk, data, marks);
  EXPECT_EQ(data, row.data);
  // Stops here on a mismatch, as the loop indexes both lists by the same i.
  ASSERT_EQ(marks.size(), row.marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].position, row.marks[i].first);
    EXPECT_EQ(marks[i].byte, row.marks[i].second);
  }
}

using namespace std::string_literals;

// In the escaped stream \377\377 is one good \377, and \377\0 followed by a byte marks that byte.
// In MarkedByte, "ab" goes to data, X is taken out as mark {2, 'X'}, and "c" lands at index 2. The
// s suffix keeps a literal from ending at its \x00, and the literals are split because "\xffb"
// would read b as another hex digit.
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

// However the kernel splits its reads, the decoded bytes and marks are those of the whole: every
// cut of a stream holding each kind of mark among good runs, and byte by byte.
TEST(DecodingSplit, EveryCutGivesWhatTheWholeGives) {
  const std::string stream =
      "good run\xff\xff"
      "more\xff\x00X"
      "tail\xff\x00\x00\xff\x00\xff"
      "end\xff"s;
  // Starts a fresh decoder each time, so no run inherits a pending escape, and returns pairs that
  // compare with ==.
  const auto decode = [](const std::vector<std::string_view>& chunks) {
    MarkDecoder decoder;
    std::string data;
    std::vector<Mark> marks;
    for (std::string_view chunk : chunks)
      decoder.decode(chunk, data, marks);
    std::vector<std::pair<std::size_t, int>> found;
    for (const Mark& mark : marks)
      found.emplace_back(mark.position, mark.byte);
    return std::make_pair(data, found);
  };
  const auto whole = decode({stream});
  // The trailing \377 waits for its partner: it is neither data nor a mark yet.
  EXPECT_EQ(whole.first,
            "good run\xff"
            "moretailend"s);
  // Marked bytes take no room in data: "good run\377" is 9 bytes and "more" makes 13, where X
  // sits; "tail" makes 17, shared by the break and the marked \377, which stay in arrival order.
  EXPECT_EQ(whole.second,
            (std::vector<std::pair<std::size_t, int>>{{13, 'X'}, {17, 0}, {17, 0xff}}));
  const std::string_view all(stream);
  // The bound is inclusive: cuts at 0 and at the full size pass an empty chunk, which must change
  // nothing.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut)
    EXPECT_EQ(decode({all.substr(0, cut), all.substr(cut)}), whole) << "cut at " << cut;
  std::vector<std::string_view> bytes;
  // Single bytes break a three-byte escape at both of its inner gaps, which a single cut cannot
  // do.
  for (std::size_t i = 0; i < stream.size(); ++i)
    bytes.push_back(all.substr(i, 1));
  EXPECT_EQ(decode(bytes), whole);
}

struct RuleRow {
  const char* name;
  BYTE parity;
  bool fParity;
  bool fErrorChar;
  // Without counters the kind of error is inferred: byte 0 is a break, another byte a parity error
  // if Parity is set, else a frame error. With counters, the count that is not zero decides. The
  // rows show the order: first frame, second parity, fourth break, third and fifth overruns.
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
  // Set in every row, so a '?' in the output can only come from the rule that replaces the byte.
  dcb.ErrorChar = '?';
  const auto out = apply_line_rules("ab", row.marks, dcb, row.counts);
  EXPECT_EQ(out.bytes, row.bytes);
  EXPECT_EQ(out.errors, row.errors);
  EXPECT_EQ(out.events, row.events);
}

// A mark's byte goes in before the data at its position: {1, 'X'} turns "ab" into "aXb". ErrorChar
// replaces it only for a checked parity error; a frame error keeps X even with fErrorChar set, and
// with fParity off a parity error is not reported at all. Counters outrank the Parity setting, and
// they tell a break, whose 0 is dropped, from a NUL with a frame error, which stays in the bytes.
// Overruns need no mark and leave the data alone.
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
