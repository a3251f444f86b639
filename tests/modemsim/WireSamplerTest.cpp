// The mismatched wire: what a UART at one speed makes of bytes sent at another.

#include "WireSampler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct Case {
  std::string sent;
  int sender;
  int receiver;
  std::string heard;
};

class Resampling : public ::testing::TestWithParam<Case> {};

TEST_P(Resampling, MatchesTheBitsWorkedOutByHand) {
  const Case& c = GetParam();
  EXPECT_EQ(modemsim::Resample(c.sent, c.sender, c.receiver), c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resampling,
    ::testing::Values(
        // Same speed: what is sent is heard.
        Case{"ATI3\r", 2400, 2400, "ATI3\r"},
        // 0xFF at four times the speed: its start bit is over before the receiver checks it.
        Case{"\xFF", 9600, 2400, ""},
        // 0x00 at half the speed: nine low bits last eighteen receiver bits, so the stop bit reads
        // low (a framing error) and one zero byte is heard.
        Case{"\0"s, 2400, 4800, "\0"s},
        // 0x00 0xFF at twice the speed: data bits are sampled at sender bits 3, 5, ... 17, which
        // are low, low, low, then high from bit 9 (the stop bit) on: 0xF8.
        Case{"\0\xFF"s, 4800, 2400, "\xF8"}));

TEST(Resampling, GarblesTextAtAnotherSpeed) {
  const std::string text = "ATI3\r\r\nOK\r\n";
  const std::string heard = modemsim::Resample(text, 9600, 2400);
  EXPECT_NE(heard, text);
  EXPECT_LT(heard.size(), text.size());
}

}  // namespace
