// Bad input through the memo and the cells, as the probe's window takes it: every byte value in
// every position of a reply, replies of 2047, 2048 and 2049 bytes (one block, one full block, a
// full block and one byte more), CR and LF alone, and a 64 KiB line. What the cells must show
// follows from the rules of the window alone: a block goes into the memo up to its first NUL as
// a line of its own, only CR LF ends a memo line, and a cell takes the first 80 characters of
// memo line 1 (ATI3) or 6 (ATH3).
#include "common/lines.h"
#include "support/FormBench.h"
#include "common/port_map.h"
#include "common/watchdog.h"

#include <scripted_device.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The memo's lines for text made of the given blocks, where no line is wide enough to wrap.
std::vector<std::string> memo_lines_of(const std::vector<std::string>& blocks) {
  std::string text;
  for (const std::string& b : blocks) {
    text += b.substr(0, b.find('\0'));
    text += "\r\n";
  }
  return quorvant::test::split_lines(text);
}

std::string cell_of(const std::vector<std::string>& lines, std::size_t index) {
  return index < lines.size() ? lines[index].substr(0, 80) : std::string();
}

// Feeds one block to the form the way the component does (the block followed by a NUL) and
// runs the result step for row COM1.
void receive_and_copy(TForm1& form, const std::string& block) {
  form.Memo1->Clear();
  std::string buffer = block;
  buffer.push_back('\0');
  form.Comm1Receive(buffer.data(), static_cast<WORD>(block.size()));
  PortIndex = 1;
  form.Timer2Timer(nullptr);
  // The result step turns the next-port step on; no scan runs in this test.
  form.Timer1->SetEnabled(false);
}

TEST(BadInput, EveryByteInEveryPositionOfAReply) {
  quorvant::test::Watchdog dog(300s, "every byte in every position");
  quorvant::test::PortMap map;
  stress::FormBench bench;
  TForm1& form = bench.form();
  form.Timer1->SetEnabled(false);
  const std::string reply = "\r\n0123456789ABCDEF\r\n";
  int cases = 0;
  for (int value = 0; value <= 0xFF; ++value) {
    for (std::size_t position = 0; position <= reply.size(); ++position) {
      std::string block = reply;
      block.insert(position, 1, static_cast<char>(value));
      receive_and_copy(form, block);
      const auto lines = memo_lines_of({block});
      ASSERT_EQ(form.Panel21->Caption(), cell_of(lines, 1))
          << "byte " << value << " at " << position;
      ASSERT_EQ(form.Panel13->Caption(), cell_of(lines, 6))
          << "byte " << value << " at " << position;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 256 * 21);
}

struct LoneBreakRow {
  const char* name;
  std::string block;
};

class LoneBreaks : public ::testing::TestWithParam<LoneBreakRow> {};

TEST_P(LoneBreaks, StayInTheirLine) {
  quorvant::test::Watchdog dog(60s, "CR and LF alone");
  quorvant::test::PortMap map;
  stress::FormBench bench;
  bench.form().Timer1->SetEnabled(false);
  receive_and_copy(bench.form(), GetParam().block);
  const auto lines = memo_lines_of({GetParam().block});
  EXPECT_EQ(bench.form().Panel21->Caption(), cell_of(lines, 1));
  EXPECT_EQ(bench.form().Panel13->Caption(), cell_of(lines, 6));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoneBreaks,
    ::testing::Values(LoneBreakRow{"CrAlone", "\r"}, LoneBreakRow{"LfAlone", "\n"},
                      LoneBreakRow{"CrInsideALine", "\r\nA\rB\r\n"},
                      LoneBreakRow{"LfInsideALine", "\r\nA\nB\r\n"},
                      LoneBreakRow{"LfCr", "\n\r\n\rX\r\n"},
                      LoneBreakRow{"SevenLinesOfCrs", "\r\r\n\r\r\n\r\r\n\r\r\n\r\r\n\r\r\nsix\r"}),
    [](const ::testing::TestParamInfo<LoneBreakRow>& row) { return std::string(row.param.name); });

// ---- Through the serial path: the component cuts the reply into blocks of at most 2048 -------

struct LongReplyRow {
  const char* name;
  std::size_t size;
};

class LongReplies : public ::testing::TestWithParam<LongReplyRow> {};

TEST_P(LongReplies, TheCellsShowLinesOneAndSixOfTheBlocksAsDelivered) {
  quorvant::test::Watchdog dog(120s, "long replies");
  win32ext::clear_faults();
  quorvant::test::PortMap map;
  win32ext::ScriptedDevice device;
  ASSERT_TRUE(device.link_as("COM1"));
  std::string reply(GetParam().size, '\0');
  for (std::size_t i = 0; i < reply.size(); ++i) {
    // Printable bytes with a blank now and then, so the memo's wrapping has places to break.
    reply[i] = i % 37 == 36 ? ' ' : static_cast<char>('!' + i % 90);
  }
  const std::string ath3_reply = "\r\nOK\r\n";
  stress::FormBench bench;
  std::size_t answered = 0;
  const bool over =
      bench.pump_until([&] { return bench.scan_over(); }, 60s,
                       [&] {
                         const std::string written = device.written();
                         if (answered == 0 && written.find("ATI3\r") != std::string::npos) {
                           device.deliver(reply);
                           answered = 1;
                         } else if (answered == 1 && written.find("ATH3\r") != std::string::npos) {
                           device.deliver(ath3_reply);
                           answered = 2;
                         }
                       });
  ASSERT_TRUE(over);
  ASSERT_EQ(answered, 2u);
  const stress::Grid grid = bench.grid();

  // The same blocks into the same memo give the lines the result step must have read.
  TMemo& memo = *bench.form().Memo1;
  memo.Clear();
  for (std::size_t at = 0; at < reply.size(); at += 2048) {
    memo.Lines().Add(reply.substr(at, 2048));
  }
  memo.Lines().Add(ath3_reply);
  EXPECT_EQ(grid[0].first, memo.Line(1).substr(0, 80));
  EXPECT_EQ(grid[0].second, memo.Line(6).substr(0, 80));
  EXPECT_LE(grid[0].first.size(), 80u);
  for (std::size_t row = 1; row < grid.size(); ++row) {
    EXPECT_EQ(grid[row], std::make_pair(std::string("NO Response"), std::string("NO Response")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongReplies,
    ::testing::Values(LongReplyRow{"OneShortOfABlock", 2047}, LongReplyRow{"OneBlock", 2048},
                      LongReplyRow{"OneByteOver", 2049}, LongReplyRow{"A64KiBLine", 65536}),
    [](const ::testing::TestParamInfo<LongReplyRow>& row) { return std::string(row.param.name); });

}  // namespace
