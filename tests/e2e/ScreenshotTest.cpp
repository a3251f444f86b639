// quorvant-report --screenshot: the PNG of the window after the scan, and what happens when it
// cannot be written.
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "common/port_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

// Width and height from a PNG's IHDR chunk; {0, 0} when the file is not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened leaves the vector empty.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // 4 each of width and height. The size test must come first, since the two comparisons after it
  // read bytes without checking bounds.
  if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin()) ||
      std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") {
    return {0, 0};
  }
  auto word = [&](std::size_t at) {
    // PNG numbers are big-endian. Each byte is widened before its shift, so the top one cannot
    // overflow a signed int: 00 00 01 D5 gives 256 + 213 = 469.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  };
  return {word(16), word(20)};
}

// The demo's set of modems: the screenshot shows the grid after a scan with answers in it.
TEST(ReportScreenshot, SavesThePngOfTheWindowAtItsClientSize) {
  const std::map<std::string, std::string> demo = {
      {"COM1", "rockwell"}, {"COM3", "hcf"}, {"COM4", "wavecom"}, {"COM6", "silent"}};
  PortMap map({"COM1", "COM3", "COM4", "COM6"});
  ModemSim modems(MODEMSIM, map.folder(), demo);
  const std::string file = map.folder() + "/grid.png";
  ChildProcess report(QUORVANT_REPORT, {"--screenshot", file}, {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(60s, &output);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // COM6 opens but nothing answers, so its cells are empty; the names without a modem read "NO
  // Response".
  EXPECT_EQ(output,
            "COM1\tV3.000-V90_2M_DLS\tERROR\n"
            "COM2\tNO Response\tNO Response\n"
            "COM3\t2.1.2.127\tERROR\n"
            "COM4\t440_09gm.Q2406A 1266500 020503 17:06\tERROR\n"
            "COM5\tNO Response\tNO Response\n"
            "COM6\t\t\n"
            "COM7\tNO Response\tNO Response\n"
            "COM8\tNO Response\tNO Response\n")
      << "the screenshot comes on top of the table, not instead of it";
  // A missing or malformed file fails here too, as {0, 0}.
  EXPECT_EQ(PngSize(file), std::make_pair(std::uint32_t{469}, std::uint32_t{300}));
}

TEST(ReportScreenshot, UnwritableFileFailsAfterPrintingTheTable) {
  PortMap map;
  // A parent folder that does not exist stops the write even for root, which permission bits would
  // not.
  ChildProcess report(QUORVANT_REPORT, {"--screenshot", map.folder() + "/no/such/folder/grid.png"},
                      {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(60s, &output);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  // One newline for each of COM1 to COM8; only the row count is checked here.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 8);
}

}  // namespace
