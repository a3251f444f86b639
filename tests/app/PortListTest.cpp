// The report's --ports list: names and ranges in the order given, COM1 to COM256, and what is
// refused with the reason the user sees.
#include "app/PortList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two tables of list texts drive ParsePortList: accepted texts must give exactly the expected
// numbers, refused ones no ports and an error holding a given fragment. Numbers turns the parsed
// TPort values into plain unsigned so they compare with the tables, and Range builds the long
// expected lists. The last test checks PortName and WindowPorts without the parser.
std::vector<unsigned> Numbers(const std::vector<TPort>& Ports) {
  return std::vector<unsigned>(Ports.begin(), Ports.end());
}

// Both ends are included: Range(1, 8) gives eight numbers, and First above Last gives an empty
// vector.
std::vector<unsigned> Range(unsigned First, unsigned Last) {
  std::vector<unsigned> All;
  for (unsigned n = First; n <= Last; ++n) {
    All.push_back(n);
  }
  return All;
}

struct Accepted {
  std::string text;
  std::vector<unsigned> ports;
};

class PortListAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(PortListAccepted, GivesThePortsInTheOrderWritten) {
  const TPortListParse Parsed = ParsePortList(GetParam().text);
  // Stops the test here on a refusal, because the next line dereferences Ports.
  ASSERT_TRUE(Parsed.Ports) << Parsed.Error;
  EXPECT_EQ(Numbers(*Parsed.Ports), GetParam().ports);
}

// A range expands where it stands and nothing is sorted: COM10-COM12,COM2 gives 10, 11, 12, 2.
INSTANTIATE_TEST_SUITE_P(
    Lists, PortListAccepted,
    ::testing::Values(Accepted{"COM1", {1}}, Accepted{"com7", {7}}, Accepted{"COM3,COM7", {3, 7}},
                      Accepted{"COM7,COM3", {7, 3}}, Accepted{"COM1-COM8", Range(1, 8)},
                      Accepted{"COM1-COM256", Range(1, 256)}, Accepted{"COM256", {256}},
                      Accepted{"COM5-COM5", {5}}, Accepted{"COM10-COM12,COM2", {10, 11, 12, 2}}));

struct Refused {
  std::string text;
  // Matched anywhere in the error, so the rest of the wording may change; an empty reason would
  // match every error.
  std::string reason;
};

class PortListRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(PortListRefused, SaysWhy) {
  const TPortListParse Parsed = ParsePortList(GetParam().text);
  EXPECT_FALSE(Parsed.Ports);
  EXPECT_NE(Parsed.Error.find(GetParam().reason), std::string::npos) << Parsed.Error;
}

// An empty item is refused wherever it falls, so COM1, fails on the '' after its comma. Duplicates
// count across ranges: COM1-COM4 already holds 3.
INSTANTIATE_TEST_SUITE_P(
    Lists, PortListRefused,
    ::testing::Values(Refused{"", "'' is not a COM name"}, Refused{"COM0", "'COM0'"},
                      Refused{"COM257", "COM1 to COM256"}, Refused{"COM01", "'COM01'"},
                      Refused{"COM", "'COM'"}, Refused{"LPT1", "'LPT1'"},
                      Refused{"COM1,", "'' is not"}, Refused{"COM1,,COM2", "'' is not"},
                      Refused{"COM2-", "'COM2-'"}, Refused{"COM1-COM2-COM3", "'COM1-COM2-COM3'"},
                      Refused{"COM 1", "'COM 1'"}, Refused{"COM1-COM999999", "COM1 to COM256"},
                      Refused{"COM8-COM3", "runs downwards"},
                      Refused{"COM1-COM4,COM3", "COM3 is listed twice"},
                      Refused{"COM2,COM2", "COM2 is listed twice"}));

TEST(PortList, NamesAPortAsWindowsDoes) {
  EXPECT_EQ(PortName(tptOne), "COM1");
  EXPECT_EQ(PortName(static_cast<TPort>(256)), "COM256");
  EXPECT_EQ(Numbers(WindowPorts()), Range(1, 8));
}

}  // namespace
