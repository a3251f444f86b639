// The report's JSON form: the cells' Windows-1252 bytes as Unicode text, byte by byte, and one
// array of objects with the fields in their order, whatever the cells and sentences hold.
#include "app/ReportJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

struct CodeRow {
  std::string bytes;
  std::string utf8;
};

class Windows1252Rows : public ::testing::TestWithParam<CodeRow> {};

TEST_P(Windows1252Rows, EachByteBecomesItsCharacter) {
  EXPECT_EQ(Windows1252ToUtf8(GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Windows1252Rows,
    ::testing::Values(CodeRow{"", ""}, CodeRow{"ATI3\r\n", "ATI3\r\n"},
                      CodeRow{std::string(1, '\0'), std::string(1, '\0')},
                      CodeRow{"\x80", "\xe2\x82\xac"},          // the euro sign
                      CodeRow{"\x81", "\xc2\x81"},              // undefined: the C1 control
                      CodeRow{"\x9f", "\xc5\xb8"},              // Y with diaeresis
                      CodeRow{"\xa0\xe9", "\xc2\xa0\xc3\xa9"},  // Latin-1 from 0xA0 up
                      CodeRow{"\xff", "\xc3\xbf"}));

TEST(ReportJson, OneArrayOfPortsWithTheirFieldsInOrder) {
  const std::vector<TPortReport> Rows = {
      {1, "V3.000\x80", "OK", {"/dev/ttyUSB0", "answered", "a device answered on /dev/ttyUSB0"}},
      {2,
       "NO Response",
       "NO Response",
       {"/dev/pts/3", "busy", "held by mgetty (pid 4242); it has /dev/pts/3 open"}},
      {3, "a\"b\\\x01", "", {"", "absent", "COM3 has no link"}},
      // A path that is not UTF-8 does not fail the report.
      {4, "", "", {"/tmp/\xff", "not-a-port", "/tmp/\xff is a regular file, not a serial port"}},
  };
  const std::string Text = ReportJson(Rows);
  ASSERT_FALSE(Text.empty());
  EXPECT_EQ(Text.back(), '\n');
  const auto Parsed = nlohmann::ordered_json::parse(Text);
  ASSERT_TRUE(Parsed.is_array());
  ASSERT_EQ(Parsed.size(), Rows.size());
  const std::vector<std::string> Keys = {"port", "ati3", "ath3", "device", "state", "detail"};
  for (const auto& Port : Parsed) {
    std::vector<std::string> Got;
    for (const auto& [Key, Value] : Port.items()) {
      Got.push_back(Key);
      EXPECT_TRUE(Value.is_string()) << Key;
    }
    EXPECT_EQ(Got, Keys);
  }
  EXPECT_EQ(Parsed[0]["port"], "COM1");
  EXPECT_EQ(Parsed[0]["ati3"], "V3.000\xe2\x82\xac");
  EXPECT_EQ(Parsed[1]["state"], "busy");
  EXPECT_EQ(Parsed[1]["detail"], "held by mgetty (pid 4242); it has /dev/pts/3 open");
  EXPECT_EQ(Parsed[2]["ati3"], "a\"b\\\x01");
  EXPECT_EQ(Parsed[2]["device"], "");
  EXPECT_EQ(Parsed[3]["device"], "/tmp/\xef\xbf\xbd");
}

}  // namespace
